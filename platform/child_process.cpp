#include "platform/child_process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/clock.h"
#include "platform/events.h"

extern char** environ;

namespace zdb::platform {

namespace {
ChildProcesses* g_service = nullptr;
}

child_result PosixChildProcesses::run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  child_result r;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The instance lock, the port and the sockets stay with this program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    r.code = error;
    return r;
  }
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFSIGNALED(status)) {
        r.how = child_result::ending::signalled;
        r.code = WTERMSIG(status);
      } else {
        r.how = child_result::ending::exited;
        r.code = WEXITSTATUS(status);
      }
      return r;
    }
    if (done < 0 && errno != EINTR) {  // lost: nothing left to reap
      r.how = child_result::ending::exited;
      r.code = -1;
      return r;
    }
    pump_events();
    clock().sleep_ms(100);
  }
}

ChildProcesses& child_processes() {
  static PosixChildProcesses posix;
  return g_service ? *g_service : posix;
}

void set_child_processes(ChildProcesses* service) { g_service = service; }

}  // namespace zdb::platform
