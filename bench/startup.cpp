// The debugger's start-up on the simulated MPC5554: the whole program, offscreen, from a new settings
// folder through the connection (port table, settings, reset, identification) to the first prompt,
// where its script quits. Goal: a median under 1 s over 20 runs. The figure includes Qt's offscreen
// platform start and the shutdown, so it is an upper bound of the start-up alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void BM_StartupToFirstPrompt(benchmark::State& state) {
  const std::string program = std::string(ZDB_BINARY_DIR) + "/bin/ZdbPPCw";
  const fs::path dir = fs::temp_directory_path() / ("zdb_bench_startup_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "quit.mac") << "quit\n";
  const std::string script = (dir / "quit.mac").string();
  int run = 0;
  for (auto _ : state) {
    const fs::path home = dir / ("home" + std::to_string(run++));
    fs::create_directories(home);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::setenv("ZDB_HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("ZDB_SIM", "mpc5554", 1);
      ::execl(program.c_str(), program.c_str(), "-SCRIPTFILE", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the debugger did not start and quit cleanly");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartupToFirstPrompt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(20);

}  // namespace

BENCHMARK_MAIN();
