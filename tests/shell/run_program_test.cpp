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
  platform::FakeClock clock;
  platform::set_clock(&clock);
  // A descriptor the debugger holds (as the instance lock or the port) stays behind.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  const std::string long_word(300, 'x');
  const uint64_t before = clock.now_us();
  EXPECT_EQ(shell::run_program(child, {out, "3", "two words", long_word, "$HOME;|*"}, true), 3);
  EXPECT_GE(clock.now_us() - before, 100'000u);  // at least one pause
  EXPECT_EQ(written(), "two words\n" + long_word + "\n$HOME;|*\nfds:\n");
  ::close(held);
}

TEST_F(RunProgram, MissingProgramSignalAndNoZombie) {
  EXPECT_EQ(shell::run_program((dir / "no_such_program").string(), {}, true), 2);
  EXPECT_EQ(shell::run_program(child, {out, "term"}, true), 128 + 15);  // a signal is never success
  // Started without waiting: reaped by the next start, so no zombie stays.
  EXPECT_EQ(shell::run_program(child, {out, "0"}, false), 0);
  usleep(200'000);
  EXPECT_EQ(shell::run_program(child, {out, "0"}, true), 0);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
  EXPECT_EQ(errno, ECHILD);
}

// A program still running when the application ends gives 259.
TEST_F(RunProgram, ApplicationEndWhileWaiting) {
  struct never_ending : platform::Processes {
    int polls = 0;
    int start(const std::string&, const std::vector<std::string>&, int& id) override {
      id = 7;
      return 0;
    }
    std::optional<int> exit_code(int) override {
      if (++polls == 3) shell::console_state.terminating = true;
      return std::nullopt;
    }
    void reap_finished() override {}
  } p;
  platform::FakeClock clock;
  platform::set_clock(&clock);
  platform::set_processes(&p);
  EXPECT_EQ(shell::run_program("flash", {}, true), shell::still_active);
  EXPECT_EQ(p.polls, 3);
}

}  // namespace
