// Starting other programs: an argument vector, no shell, no search of PATH; the child keeps only
// stdin, stdout and stderr. Every child is reaped, also those nobody waits for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zdb::platform {

class Processes {
 public:
  virtual ~Processes() = default;
  // 0 with the process id, or the system's error number when the program cannot start.
  virtual int start(const std::string& program, const std::vector<std::string>& args, int& id) = 0;
  // The exit code once the process has ended (128 + the signal number when a signal ended it);
  // nothing while it runs. A process that is gone gives its code once.
  virtual std::optional<int> exit_code(int id) = 0;
  // Reaps children that ended without anybody waiting for them.
  virtual void reap_finished() = 0;
};

// posix_spawn and waitpid.
class PosixProcesses : public Processes {
 public:
  int start(const std::string& program, const std::vector<std::string>& args, int& id) override;
  std::optional<int> exit_code(int id) override;
  void reap_finished() override;

 private:
  std::vector<int> unwaited_;
};

// The processes in use; PosixProcesses unless one was installed. The caller keeps ownership.
Processes& processes();
void set_processes(Processes* p);  // nullptr: back to posix_spawn

}  // namespace zdb::platform
