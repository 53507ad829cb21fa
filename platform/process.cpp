#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace zdb::platform {
namespace {

struct process_state_record {
  PosixProcesses posix;
  Processes* installed = nullptr;
};
process_state_record g_processes;

int code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

int PosixProcesses::start(const std::string& program, const std::vector<std::string>& args, int& id) {
  reap_finished();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The instance lock, the port and the sockets stay with the debugger.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  id = pid;
  unwaited_.push_back(pid);
  return 0;
}

std::optional<int> PosixProcesses::exit_code(int id) {
  int status = 0;
  pid_t r;
  do r = ::waitpid(id, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  unwaited_.erase(std::remove(unwaited_.begin(), unwaited_.end(), id), unwaited_.end());
  return r == id ? code_of(status) : 255;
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

}  // namespace zdb::platform
