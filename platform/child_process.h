// Starting another program and waiting for it: an argument vector, no shell and no PATH search; the
// exit is polled every 100 ms while events are processed, and the child is always reaped.
#pragma once

#include <string>
#include <vector>

namespace zdb::platform {

struct child_result {
  enum class ending { exited, signalled, not_started };
  ending how = ending::not_started;
  int code = 0;  // the exit code, the signal number, or the errno of the failed start
};

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  virtual child_result run_and_wait(const std::string& program, const std::vector<std::string>& args) = 0;
};

// posix_spawn; the child keeps only stdin, stdout and stderr.
class PosixChildProcesses : public ChildProcesses {
 public:
  child_result run_and_wait(const std::string& program, const std::vector<std::string>& args) override;
};

// The service in use (PosixChildProcesses unless a test installs its own).
ChildProcesses& child_processes();
void set_child_processes(ChildProcesses* service);

}  // namespace zdb::platform
