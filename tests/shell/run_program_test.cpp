// Starting programs: a child program of the tests' own, and a scripted process table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/hr_timer.h"
#include "shell/run_program.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace zdb;

namespace {

const std::string child = std::string(ZDB_BINARY_DIR) + "/tests/zdb_child_program";

class RunProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zdb_run_" + std::to_string(getpid()));
    fs::create_directories(dir);
    out = (dir / "out.txt").string();
  }
  void TearDown() override {
    platform::set_clock(nullptr);
    platform::set_processes(nullptr);
    shell::console_state.terminating = false;
    fs::remove_all(dir);
  }
  std::string written() {
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path dir;
  std::string out;
};

TEST_F(RunProgram, ExitCodeWordsIntactAndOnlyTheStandardDescriptors) {
  // A descriptor the debugger holds (as the instance lock or the port) stays behind.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  const std::string long_word(300, 'x');
  EXPECT_EQ(shell::run_program(child, {out, "3", "two words", long_word, "$HOME;|*"}, true), 3);
  EXPECT_EQ(written(), "two words\n" + long_word + "\n$HOME;|*\nfds:\n");
  ::close(held);
}

TEST_F(RunProgram, MissingProgramSignalAndNoZombie) {
  using ending = platform::child_result::ending;
  EXPECT_EQ(shell::run_program((dir / "no_such_program").string(), {}, true), 2);
  EXPECT_EQ(shell::run_program(child, {out, "term"}, true), 128 + 15);  // a signal is never success
  // The ending itself tells a start failure, a signal and an exit code apart.
  const auto missing = shell::run_to_end((dir / "no_such_program").string(), {});
  EXPECT_EQ(missing.how, ending::not_started);
  EXPECT_EQ(missing.code, ENOENT);
  const auto killed = shell::run_to_end(child, {out, "term"});
  EXPECT_EQ(killed.how, ending::signalled);
  EXPECT_EQ(killed.code, 15);
  const auto exited = shell::run_to_end(child, {out, "143"});
  EXPECT_EQ(exited.how, ending::exited);
  EXPECT_EQ(exited.code, 143);
  // Started without waiting: reaped by the next start, so no zombie stays.
  EXPECT_EQ(shell::run_program(child, {out, "0"}, false), 0);
  siginfo_t ended{};  // wait for it to end, leaving it to be reaped
  ASSERT_EQ(::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(shell::run_program(child, {out, "0"}, true), 0);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
  EXPECT_EQ(errno, ECHILD);
}

// Events are processed between the 100 ms looks. When the application ends while the program runs, the
// program is asked once to stop (a flash job then puts back or saves what it erased) and waited for;
// one that goes on past the grace is left to run: 259.
TEST_F(RunProgram, EventsPumpWhileWaitingAndApplicationEnd) {
  struct child : platform::Processes {
    int polls = 0;
    int stops_after = -1;  // polls after the interrupt; -1: never
    std::vector<unsigned> waits;
    std::vector<int> interrupts;
    int start(const std::string&, const std::vector<std::string>&, int& id) override {
      id = 7;
      return 0;
    }
    std::optional<platform::child_result> wait(int, unsigned ms) override {
      waits.push_back(ms);
      if (++polls == 3) shell::console_state.terminating = true;
      if (!interrupts.empty() && stops_after >= 0 && stops_after-- == 0)
        return platform::child_result{platform::child_result::ending::exited, 1};
      return std::nullopt;
    }
    void reap_finished() override {}
    void interrupt(int id) override { interrupts.push_back(id); }
  };
  int pumps = 0;
  platform::set_pump_events_hook([&] { ++pumps; });
  {
    child p;
    platform::set_processes(&p);
    EXPECT_EQ(shell::run_program("flash", {}, true), shell::still_active);
    EXPECT_EQ(p.interrupts, std::vector<int>{7});
    EXPECT_EQ(p.waits.size(), 3 + shell::child_stop_grace_ms / shell::child_poll_ms);
    EXPECT_EQ(pumps, 2) << "no events once the application ends";
  }
  {
    shell::console_state.terminating = false;
    child p;
    p.stops_after = 2;
    platform::set_processes(&p);
    EXPECT_EQ(shell::run_program("flash", {}, true), 1) << "the program's own ending";
    EXPECT_EQ(p.interrupts, std::vector<int>{7});
    EXPECT_EQ(p.waits.size(), 6u);
  }
  platform::reset_event_hooks();
}

}  // namespace
