#pragma once
// Child processes on pipes for end-to-end tests: `zdbsim programmer`, or a peer script.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace zdb::test {

// A program whose standard input and output are pipes to the test: it ends when the pipes close, so a
// crashed test leaves nothing behind.
class PipedChild {
 public:
  explicit PipedChild(std::vector<std::string> all) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild() { stop(); }
  // The next line of its output, as its ready line: a busy machine can take seconds to start a program,
  // so this waits up to 30 s; a child that ends gives an empty line at once.
  std::string line() { return line(30000, nullptr); }
  // The same, waiting at most timeout_ms; between() runs every millisecond of the wait.
  std::string line(int timeout_ms, const std::function<void()>& between) {
    std::string s;
    char c;
    for (int waited = 0; s.empty() || s.back() != '\n';) {
      if (between) between();
      pollfd p{stdout_, POLLIN, 0};
      const int slice = between ? 1 : timeout_ms;
      const int ready = poll(&p, 1, slice);
      if (ready < 0 || (ready == 0 && (waited += slice) >= timeout_ms)) return s;
      if (ready > 0 && read(stdout_, &c, 1) != 1) return s;
      if (ready > 0) s += c;
    }
    s.pop_back();
    return s;
  }
  bool write_line(const std::string& text) {
    const std::string l = text + "\n";
    return write(stdin_, l.data(), l.size()) == ssize_t(l.size());
  }
  // Closes its input, as a test that is done with it does; what it says at its end can then be read.
  void close_input() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (stdin_ >= 0) close(stdin_);
    close(stdout_);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
};

class ZdbsimProcess : public PipedChild {
 public:
  explicit ZdbsimProcess(const std::vector<std::string>& args) : PipedChild(command(args)) {}

 private:
  static std::vector<std::string> command(const std::vector<std::string>& args) {
    std::vector<std::string> all{std::string(ZDB_BINARY_DIR) + "/bin/zdbsim", "programmer", "--lifetime", "60"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
};

}  // namespace zdb::test
