#include "platform/process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace zdb::platform {
namespace {

struct process_state_record {
  PosixProcesses posix;
  Processes* installed = nullptr;
};
process_state_record g_processes;

child_result ending_of(int status) {
  if (WIFSIGNALED(status)) return {child_result::ending::signalled, WTERMSIG(status)};
  return {child_result::ending::exited, WIFEXITED(status) ? WEXITSTATUS(status) : 255};
}

// Sleeps until the child ends or the time is up, without holding the processor.
void sleep_on_child(int pid, unsigned wait_ms) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) {  // a kernel without process descriptors: a plain sleep
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return;
  }
  pollfd p{int(fd), POLLIN, 0};
  while (::poll(&p, 1, int(wait_ms)) < 0 && errno == EINTR) {
  }
  ::close(int(fd));
}

}  // namespace

int PosixProcesses::start(const std::string& program, const std::vector<std::string>& args, int& id) {
  return start_with_environment(program, args, {}, id);
}

int PosixProcesses::start_with_environment(const std::string& program, const std::vector<std::string>& args,
                                           const std::vector<std::string>& environment, int& id) {
  reap_finished();
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& n) {
      const size_t eq = n.find('=');
      return entry.substr(0, entry.find('=')) == std::string_view(n).substr(0, eq);
    });
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& n : environment) envp.push_back(const_cast<char*>(n.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The instance lock, the port and the sockets stay with this program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  id = pid;
  unwaited_.push_back(pid);
  return 0;
}

std::optional<child_result> PosixProcesses::wait(int id, unsigned wait_ms) {
  auto reaped = [&]() -> std::optional<child_result> {
    int status = 0;
    pid_t r;
    do r = ::waitpid(id, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    unwaited_.erase(std::remove(unwaited_.begin(), unwaited_.end(), id), unwaited_.end());
    if (r != id) return child_result{child_result::ending::exited, 255};  // gone: nothing left to reap
    return ending_of(status);
  };
  if (auto r = reaped()) return r;
  if (wait_ms == 0) return std::nullopt;
  sleep_on_child(id, wait_ms);
  return reaped();
}

void PosixProcesses::reap_finished() {
  std::vector<int> still;
  for (int pid : unwaited_) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) still.push_back(pid);
  }
  unwaited_ = still;
}

Processes& processes() { return g_processes.installed ? *g_processes.installed : g_processes.posix; }
void set_processes(Processes* p) { g_processes.installed = p; }

void PosixProcesses::interrupt(int id) {
  if (std::find(unwaited_.begin(), unwaited_.end(), id) != unwaited_.end()) ::kill(id, SIGINT);
}

}  // namespace zdb::platform
