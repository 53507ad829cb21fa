#pragma once
// Runs one of the build's programs (Flshw, ZdbPPCw) as a child in a test folder: its settings in
// <dir>/home, output in <dir>/stdout and <dir>/stderr, offscreen; the exit code, or -1 when it did not
// end in time (it is killed then).
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/common/program_run.h"

namespace zdb::test {

// Starts the program as run_program_in does; its pid.
inline pid_t start_program_in(const std::filesystem::path& dir, const std::string& program,
                              const std::vector<std::string>& params,
                              const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string path = std::string(ZDB_BINARY_DIR) + "/bin/" + program;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("ZDB_HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::chdir(dir.c_str());
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& p : params) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

inline int run_program_in(const std::filesystem::path& dir, const std::string& program,
                          const std::vector<std::string>& params,
                          const std::vector<std::pair<std::string, std::string>>& env, int timeout_s) {
  return wait_for_program(start_program_in(dir, program, params, env), timeout_s);
}

}  // namespace zdb::test
