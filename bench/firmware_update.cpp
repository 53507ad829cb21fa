// Firmware updates: reading a 512 KB update file, a whole cable update against the simulated cable,
// and a 512 KB programmer update against a simulated unit on the in-process network. Every wait of the
// runs is on simulated time; what is measured is host time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "debuginfo/debug_store.h"
#include "links/firmware_update.h"
#include "links/port_link.h"
#include "readers/update_file.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"
#include "tests/links/cable_stream_io.h"
#include "tests/links/sap_fixture.h"

using namespace zdb;
namespace fs = std::filesystem;

namespace {

// Collects what an update run reports: `n` counts status and refresh calls, `last` keeps the
// latest status text, which a failed run passes to SkipWithError, and `failed` records an
// update_failed call.
struct Sink : links::UpdateStatusSink {
  void update_status(const std::string& t) override {
    ++n;
    last = t;
  }
  void update_status_refresh(const std::string&) override { ++n; }
  void update_busy() override {}
  void update_failed() override { failed = true; }
  void update_succeeded(const std::string&) override {}
  size_t n = 0;
  bool failed = false;
  std::string last;
};

// The folder is named after the process id, so parallel bench processes do not share files;
// create_directories is a no-op when the folder already exists, so every caller gets the same
// path, and a call after remove_all makes the folder again.
fs::path bench_dir() {
  const auto d = fs::temp_directory_path() / ("zdb-bench-fw-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// S3 lines of 32 bytes from base over size random bytes; version text at offset 0x20 or 0x58.
fs::path write_file(const std::string& name, uint32_t base, size_t size, size_t version_at, const char* version) {
  // The fixed seed gives the same image bytes on every run, so the timed work does not vary
  // between runs.
  std::mt19937 rng(5);
  std::vector<uint8_t> image(size);
  for (auto& b : image) b = uint8_t(rng());
  // Exactly four characters of `version` are copied, so `version_at + 4` must not exceed `size`.
  std::copy_n(version, 4, image.begin() + long(version_at));
  if (size == 0x4000) image[0x3FFE] = image[0x3FFF] = 0xFF;
  const auto path = bench_dir() / name;
  std::ofstream f(path);
  char line[128];
  // Each Motorola S3 line carries 32 data bytes, so `size` is expected to be a multiple of 32; 512
  // KB gives 16384 lines.
  for (size_t at = 0; at < size; at += 32) {
    const uint32_t a = uint32_t(base + at);
    // The S-record checksum covers the count byte (0x25 = 37: four address bytes, 32 data bytes
    // and the checksum byte) and the four address bytes; for a = 0x000F8000 this starts at 37 +
    // 0x0F + 0x80 = 180 before the data bytes are added.
    unsigned sum = 37 + (a >> 24) + (a >> 16 & 0xFF) + (a >> 8 & 0xFF) + (a & 0xFF);
    int k = std::snprintf(line, sizeof line, "S325%08X", a);
    for (size_t i = 0; i < 32; ++i) {
      sum += image[at + i];
      k += std::snprintf(line + k, sizeof line - size_t(k), "%02X", image[at + i]);
    }
    // The checksum is the ones' complement of the sum's low byte; a line is 12 + 64 + 2 characters
    // plus the newline, well inside the 128-byte buffer.
    std::snprintf(line + k, sizeof line - size_t(k), "%02X\n", ~sum & 0xFF);
    f << line;
  }
  return path;
}

void BM_Read512KUpdateFile(benchmark::State& state) {
  debuginfo::reset_debug_stores();
  const auto path = write_file("big.srec", 0, 512 * 1024, 0x20, "6.07").string();
  // Only the parse of the file is timed; the file is written once, before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(readers::read_update_file(path));
  fs::remove_all(bench_dir());
}
BENCHMARK(BM_Read512KUpdateFile)->Unit(benchmark::kMillisecond);


void BM_WholeCableUpdate(benchmark::State& state) {
  debuginfo::reset_debug_stores();
  links::update_file_reader.install(readers::update_file_records());
  links::set_firmware_check_pending(false);
  // Every wait is driven by this board's clock, so the clock is installed before any cable or
  // update object is built and removed before the local `clock` goes out of scope.
  std::shared_ptr<sim::Board> board = sim::Board::create("mpc5554");
  sim::SimBoardClock clock{board};
  platform::set_clock(&clock);
  saptest::NullWindow window;
  auto* previous_output = shell::command_output.replace(window);
  const auto file = write_file("USBTBPPCJTAG_ENS.313", 0xF8000, 0x4000, 0x58, "3.13");
  links::update_offer offer{
      (bench_dir() / "USBTBPPCJTAG_ENS.???").string(), links::update_kind_cable, 310, {}, {}, 0, {}};
  links::choose_update_file(offer);
  // A fresh simulated cable, stream and packet layer are built each iteration with timing paused,
  // so each timed run starts against an unused cable and only firmware_update_run is measured.
  for (auto _ : state) {
    state.PauseTiming();
    sim::SimUsbCable cable{board, "310", "312"};
    saptest::StreamIo io{cable};
    links::usb_cable_packets packets{links::family_usb_cable, &io};
    packets.detect_interface_hardware(0);
    Sink sink;
    state.ResumeTiming();
    if (links::firmware_update_run(offer, sink, &packets).run() != links::update_result::succeeded)
      state.SkipWithError(("the cable update failed: " + sink.last).c_str());
  }
  shell::command_output.restore(previous_output);
  platform::set_clock(nullptr);
  links::update_file_reader.uninstall();
  fs::remove_all(bench_dir());
}
BENCHMARK(BM_WholeCableUpdate)->Unit(benchmark::kMillisecond);

void BM_Programmer512KUpdate(benchmark::State& state) {
  debuginfo::reset_debug_stores();
  links::update_file_reader.install(readers::update_file_records());
  platform::FakeClock clock{1'000'000};
  platform::set_clock(&clock);
  saptest::NullWindow window;
  auto* previous_output = shell::command_output.replace(window);
  // The fake network runs on the fake clock and has to be the UDP stack before
  // ethernet_start_with; the unit is added before sap_open_ip so the open finds it.
  saptest::FakeNetwork net{clock};
  platform::set_udp_stack(&net);
  links::reset_sap_state();
  links::reset_ethernet_state();
  links::ethernet_start_with(0, 8738, "127.255.255.255");
  std::shared_ptr<sim::Board> board = sim::Board::create("mpc5554");
  net.add_unit("127.0.0.1", board);
  links::sap_open_ip("127.0.0.1", 8738);
  write_file("VORTEXAMAXENS.607", 0, 0x7FFE0, 0x20, "6.07");  // 512 KB less one line, below the trailer
  links::update_offer offer{
      (bench_dir() / "VORTEXAMAXENS.???").string(), links::update_kind_programmer, 605, {}, {}, 0, {}};
  links::choose_update_file(offer);
  for (auto _ : state) {
    Sink sink;
    // No cable packets are passed: this update goes over the fake network to the unit.
    if (links::firmware_update_run(offer, sink, nullptr).run() != links::update_result::succeeded)
      state.SkipWithError(("the programmer update failed: " + sink.last).c_str());
  }
  // Teardown runs in reverse order of setup: the SAP and ethernet users go before the stack they
  // use is removed.
  links::sap_close();
  links::ethernet_stop();  // the endpoint belongs to `net`, which ends here
  platform::set_udp_stack(nullptr);
  shell::command_output.restore(previous_output);
  platform::set_clock(nullptr);
  links::update_file_reader.uninstall();
  fs::remove_all(bench_dir());
}
BENCHMARK(BM_Programmer512KUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
