// The port scan and the connection dialog's port list: a scan of five LPT slots (three system ports,
// two from the registry), six PCI probes and 39 user IPs (goal: under 20 ms), and the list of 119
// entries (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "links/port_table.h"
#include "links/virtual_ip_list.h"
#include "platform/ini_file.h"
#include "shell/command_services.h"
#include "shell/desktop_file.h"
#include "shell/startup.h"
#include "tests/links/port_fixture.h"

using namespace zdb;

namespace {

// A private settings folder: the registry lists are written there, never into the real HOME.
struct private_settings {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zdb_bench_ports_" + std::to_string(getpid()));
  private_settings() {
    std::filesystem::create_directories(dir);
    setenv("ZDB_HOME", dir.c_str(), 1);
    unsetenv("ZDB_SIM");
    shell::install_text_layer_alone();  // no window: the scan's lines reach the log
    platform::reset_ini_cache();
    links::set_parport_source([] {
      return std::vector<links::parport_device>{{"/dev/parport0", 0x378}, {"/dev/parport1", 0x278}, {"/dev/parport2", 0x3BC}};
    });
    links::write_virtual_lpt(4, 0x2BC);
    links::write_virtual_lpt(5, 0x3E8);
    for (int i = 1; i <= 39; ++i) links::store_virtual_ip("10.0.0." + std::to_string(i));
  }
  ~private_settings() {
    platform::reset_ini_cache();
    std::filesystem::remove_all(dir);
  }
};

private_settings& settings() {
  static private_settings s;
  return s;
}

void BM_EnumeratePorts(benchmark::State& state) {
  settings();
  for (auto _ : state) {
    links::forget_enumerated_ports();
    links::enumerate_ports();
    benchmark::DoNotOptimize(links::port_table().ethernet_count);
  }
  if (links::port_table().ethernet_count != 39 || links::port_table().lpt_count != 5)
    state.SkipWithError("the scan did not find every port");
}
BENCHMARK(BM_EnumeratePorts)->Unit(benchmark::kMillisecond);

// Every range filled: 5 LPT, 6 PCI, 19 USB cables, 4 COM, 39 Ethernet, 19 USB programmers, all listed.
void BM_FillPortList119(benchmark::State& state) {
  settings();
  test::fill_every_port_range();
  links::set_interface_selection(-1);
  size_t lines = 0;
  for (auto _ : state) {
    for (int sel : {0, 1, 2, 3, 4}) {
      links::set_interface_selection(sel);
      links::fill_port_list();
      lines += links::port_table().port_list.size();
    }
  }
  benchmark::DoNotOptimize(lines);
  state.counters["lines_per_pass"] = double(lines) / double(state.iterations());
}
BENCHMARK(BM_FillPortList119)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
