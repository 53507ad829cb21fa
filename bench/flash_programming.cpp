// Flash programming: the host's own share. A 1 MB S-record file through the range check, the sorted
// reader, the staging and the block writes against a target that answers at once; a 64 KB algorithm
// file read, parsed and CRC-checked; and 1 MB programmed on the simulated MPC5554, where the process's
// CPU time is set against the board's simulated time (cable, routines, flash busy).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "apps/Flshw/wiring.h"
#include "platform/paths.h"
#include "shell/srecord_writer.h"
#include "programmer/algorithm.h"
#include "programmer/block_cache.h"
#include "programmer/module_commands.h"
#include "programmer/program_commands.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/desktop_file.h"
#include "shell/messages.h"
#include "shell/startup.h"
#include "sim/board.h"
#include "sim/sim_cable.h"
#include "tests/programmer/flash_fake.h"

using namespace zdb;
namespace fs = std::filesystem;

namespace {

// Gives each process its own settings home under the temp folder through ZDB_HOME; the destructor
// deletes the whole folder, including the image and job files written into it.
struct bench_folder {
  fs::path dir = fs::temp_directory_path() / ("zdb_bench_flash_" + std::to_string(::getpid()));
  bench_folder() {
    fs::create_directories(dir / "home");
    ::setenv("ZDB_HOME", (dir / "home").c_str(), 1);
  }
  ~bench_folder() { fs::remove_all(dir); }
};

// 1 MB of S3 records of 32 bytes from address 0.
std::string write_image(const fs::path& path) {
  std::ofstream f(path, std::ios::binary);
  std::vector<uint8_t> data(32);
  // 0x100000 / 32 = 32768 lines; the data byte for a = 0x200, k = 1 is (513 × 13 + 1) & 0xFF =
  // 6670 & 0xFF = 0x0E.
  for (uint32_t a = 0; a < 0x100000; a += 32) {
    for (uint32_t k = 0; k < 32; ++k) data[k] = uint8_t((a + k) * 13 + (a >> 9));
    f << shell::srecord_file_line(a, data);
  }
  return path.string();
}

// Makes the fake's routines take no time: programming copies the buffer into the array.
void make_quick(test::flash_fake& f) {
  // Copies gpr[5] elements from the fake RAM at address gpr[6] into the fake flash at address
  // gpr[4], subtracting each region's base to get an index, then writes 0 into gpr[0].
  f.routines[test::fake_program_words] = [](test::flash_fake& t) {
    std::copy_n(&t.ram[t.gpr[6] - test::fake_ram], t.gpr[5], &t.flash[t.gpr[4] - test::fake_flash]);
    t.gpr[0] = 0;
  };
}

void BM_HostSideOfOneMegabyte(benchmark::State& state) {
  bench_folder folder;
  const std::string image = write_image(folder.dir / "big.s19");
  shell::init_app_state(platform::settings_folder().string());
  // The wired target is kept so it can be put back after the loop, once the per-iteration fakes
  // are gone.
  programmer::ProgrammingTarget* wired = &programmer::programming_target();
  platform::FakeClock clock;
  platform::set_clock(&clock);
  shell::reset_output_state();
  // Everything the programming reads, including a fresh 1 MB fake, reset programmer state, the
  // module table and the staged image, is rebuilt with timing paused, so each timed PM starts from
  // the same state.
  for (auto _ : state) {
    state.PauseTiming();
    test::flash_fake fake(0x100000);
    make_quick(fake);
    programmer::reset_programmer_state();
    programmer::programming_target.install(fake);
    test::fake_module_setup m;
    m.table = {0x0030FFF0, test::fake_buffer,       0x4000, test::fake_flash, 0x100000, 0, 0, 0, 0, 0,
               0,          test::fake_program_words};
    m.block_mask = 7;
    test::stage_fake_module(m);
    test::stage_object_file(image, true);
    state.ResumeTiming();
    try {
      programmer::program_module(programmer::script_line("PM"), false);
    } catch (...) {
      state.SkipWithError("PM failed");
    }
    // Keeps the writes into the fake flash from being treated as unused.
    benchmark::DoNotOptimize(fake.flash.data());
  }
  programmer::programming_target.install(*wired);
  platform::set_clock(nullptr);
}
BENCHMARK(BM_HostSideOfOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_AlgorithmFileOf64KB(benchmark::State& state) {
  bench_folder folder;
  const fs::path path = folder.dir / "big.QAL";
  std::string text = "COMMENT1=a large algorithm file/\r\nADDRESS_PAGING=00000000/30000000/\r\nBLOCKING_MASK=00000007/\r\n";
  std::vector<uint8_t> data(32);
  // Records are added until the text reaches 64 KB, so the last line can go a little past 65536
  // bytes.
  for (uint32_t a = 0x00300100; text.size() < 65536; a += 32) {
    for (uint32_t k = 0; k < 32; ++k) data[k] = uint8_t(a + k);
    text += shell::srecord_file_line(a, data);
  }
  text += '\x1a';
  // The CRC covers everything before the 0x1A end mark; the two CRC bytes follow it, low byte
  // first.
  const uint16_t crc = programmer::crc16(text.substr(0, text.size() - 1));
  text += char(crc & 0xFF);
  text += char(crc >> 8);
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) {
    // Module state is reset so each iteration parses the keywords into an empty state.
    programmer::reset_module_state();
    bool opened = false;
    const auto lines = programmer::read_algorithm_lines(path.string(), opened);
    std::string bad;
    const bool ok = programmer::parse_algorithm_keywords(lines, bad);
    uint16_t got = 0;
    const bool crc_ok = programmer::check_algorithm_crc16(path.string(), got);
    if (!opened || !ok || !crc_ok) state.SkipWithError("the file did not read");
  }
}
BENCHMARK(BM_AlgorithmFileOf64KB)->Unit(benchmark::kMicrosecond);

double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One Flshw run in this process on a fresh simulated MPC5554: process CPU and board time.
std::pair<double, double> flshw_run(const bench_folder& folder, const std::string& script) {
  // One board for every run (the port stays with it); its time before and after the run.
  auto board = sim::sim_board("mpc5554");
  // Board time is read before the run; with no board the start is 0 and the run is reported as
  // failed below.
  const uint64_t start_ns = board ? board->now_ns() : 0;
  const fs::path job = folder.dir / "job.cfg";
  std::ofstream(job) << script;
  shell::init_app_state(platform::settings_folder().string());
  shell::reset_desktop_state();
  programmer::programmer_environment env;
  env.offscreen = true;
  std::string transcript;
  env.transcript = [&](std::string_view t) { transcript += t; };
  const double cpu = process_cpu_seconds();
  // Runs the programmer in this process on LPT1 with the job file as its script, collecting its
  // text in `transcript` so a failing run can print it.
  const int code = programmer::programmer_main({"LPT1", job.string()}, env);
  const double used = process_cpu_seconds() - cpu;
  if (code != 0 || !board) {
    std::fprintf(stderr, "exit code %d\n%s", code, transcript.c_str());
    // The -1 pair is the failure mark checked by the caller.
    return {-1, -1};
  }
  return {used, double(board->now_ns() - start_ns) / 1e9};
}

void BM_OneMegabyteOnTheSimulatedBoard(benchmark::State& state) {
  bench_folder folder;
  const std::string image = write_image(folder.dir / "big.s19");
  ::setenv("ZDB_SIM", "mpc5554", 1);
  const std::string cm = "CM " + std::string(ZDB_SOURCE_DIR) + "/data/Algorithms/Freescale_MPC5554_1x32x512k_Freescale_H7F_32_Driver.QAL 0\nEM\n";
  double host = 0, board = 0;
  for (auto _ : state) {
    // The base run does only the CM and EM lines; the full run adds SS of the image and PM.
    // Subtracting the base removes the start-up and algorithm load, leaving the cost of
    // programming 1 MB.
    const auto base = flshw_run(folder, cm);
    const auto full = flshw_run(folder, cm + "SS " + image + "\nPM\n");
    if (base.first < 0 || full.first < 0) {
      state.SkipWithError("the run failed");
      break;
    }
    host = full.first - base.first;
    board = full.second - base.second;
  }
  state.counters["host_cpu_s"] = host;
  state.counters["board_s"] = board;
  // Guards against dividing by zero when the two runs report the same board time.
  state.counters["host_share_pct"] = board > 0 ? 100 * host / board : 0;
  std::printf("1 MB PM: process CPU %.3f s, board time %.3f s, host share %.1f %%\n", host, board,
              board > 0 ? 100 * host / board : 0.0);
  ::unsetenv("ZDB_SIM");
}
BENCHMARK(BM_OneMegabyteOnTheSimulatedBoard)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Programmer modules are started before any benchmark runs and ended only after all have
  // finished.
  wiring::start_programmer_modules();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wiring::end_programmer_modules();
  return 0;
}
