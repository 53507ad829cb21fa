// Starting other programs: an argument vector, no shell, no search of PATH; the child keeps only
// stdin, stdout and stderr. Every child is reaped, also those nobody waited for to the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zdb::platform {

// How a child ended. A start failure and a death by a signal are never taken for an exit code.
struct child_result {
  enum class ending { exited, signalled, not_started, still_running };
  ending how = ending::not_started;
  int code = 0;  // the exit code, the signal number, or the errno of the failed start
};

class Processes {
 public:
  virtual ~Processes() = default;
  // 0 with the process id, or the system's error number when the program cannot start.
  virtual int start(const std::string& program, const std::vector<std::string>& args, int& id) = 0;
  // The same with "NAME=value" entries added to the child's environment (each replacing its name).
  virtual int start_with_environment(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment, int& id) {
    (void)environment;
    return start(program, args, id);
  }
  // How the process ended, waiting at most wait_ms of real time for it (a child runs on the wall
  // clock, whatever clock the program keeps); nothing while it still runs. Reaped once it has ended.
  virtual std::optional<child_result> wait(int id, unsigned wait_ms) = 0;
  // Reaps children that ended without anybody waiting for them.
  virtual void reap_finished() = 0;
  // Asks a running child to stop as Ctrl-C in its terminal would (SIGINT).
  virtual void interrupt(int id) { (void)id; }
};

// posix_spawn and waitpid; the wait sleeps on the child's process descriptor.
class PosixProcesses : public Processes {
 public:
  int start(const std::string& program, const std::vector<std::string>& args, int& id) override;
  int start_with_environment(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, int& id) override;
  std::optional<child_result> wait(int id, unsigned wait_ms) override;
  void reap_finished() override;
  void interrupt(int id) override;

 private:
  std::vector<int> unwaited_;
};

// The processes in use; PosixProcesses unless one was installed. The caller keeps ownership.
Processes& processes();
void set_processes(Processes* p);  // nullptr: back to posix_spawn

}  // namespace zdb::platform
