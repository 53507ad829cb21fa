#pragma once
// Whole programs (ZdbPPCw, Flshw) as children of an end-to-end test, offscreen, with a settings
// folder and instance-lock folder of the test's own; and the outside tools that judge their output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/core_test_support.h"

namespace zdb::test {

// Starts bin/<program> in dir with ZDB_HOME=dir/home, its stderr (and stdout) in dir/<name>.err;
// env entries are set in the child only.
inline pid_t start_program(const std::filesystem::path& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::string& name = "program") {
  const std::string path = std::string(ZDB_BINARY_DIR) + "/bin/" + program;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open((dir / (name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) {
      ::dup2(err, 1);
      ::dup2(err, 2);
    }
    // As a shell starts it: a SIGPIPE the test process ignores or blocks must not be inherited.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    ::setenv("ZDB_HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// The exit code; 128 + the signal; -1 (and the program killed) when it did not end within the time.
inline int wait_for_program(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Waits until the file holds the text; false after the time.
inline bool wait_for_text(const std::filesystem::path& file, const std::string& text, int seconds = 30) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (slurp(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Runs an outside tool through the shell; its output, with a failure when it does not end with 0
// (a missing tool fails the test: setup installs every one).
inline std::string outside_tool(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(("LC_ALL=C " + cmd + " 2>&1").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return {};
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd << ": " << out;
  return out;
}

// The value of a symbol as nm lists it; 0 when it is not listed.
inline uint32_t nm_address(const std::filesystem::path& elf, const std::string& symbol) {
  const std::string out = outside_tool("powerpc-linux-gnu-nm " + elf.string());
  const std::string tail = " " + symbol + "\n";
  for (size_t at = out.find(tail); at != std::string::npos; at = out.find(tail, at + 1)) {
    const size_t line = out.rfind('\n', at) + 1;  // npos + 1 == 0 for the first line
    if (at - line == 10) return uint32_t(std::stoul(out.substr(line, 8), nullptr, 16));
  }
  return 0;
}

// One PT_LOAD segment at the address: the assembled body linked there without page alignment;
// <name>.bin is objcopy's binary of it.
inline std::filesystem::path build_program(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& as_flags, uint32_t address, const std::string& body) {
  std::ofstream(dir / (name + ".s")) << "  .globl _start\n_start:\n" << body;
  const std::string base = (dir / name).string();
  outside_tool("powerpc-linux-gnu-as " + as_flags + " -o " + base + ".o " + base + ".s");
  char at[16];
  std::snprintf(at, sizeof at, "0x%08X", address);
  outside_tool("powerpc-linux-gnu-ld -N --no-warn-rwx-segments --build-id=none -e _start -Ttext=" + std::string(at) +
               " -o " + base + ".elf " + base + ".o");
  outside_tool("powerpc-linux-gnu-objcopy -O binary " + base + ".elf " + base + ".bin");
  return dir / (name + ".elf");
}

}  // namespace zdb::test
