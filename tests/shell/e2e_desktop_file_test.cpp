// The desktop settings file through the shipped debugger, offscreen on the simulated board: a run with
// no real screen keeps the user's layout byte for byte, the file is written once per command that
// changes it, and what a killed save left behind goes at the next start.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/common/program_run.h"

namespace zdb::test {
namespace {

namespace fs = std::filesystem;

struct E2EDesktopFile : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fresh_program_folder("zk");
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path desk() const { return dir / "home" / "PPsetup.dsk"; }

  // Runs the script on the simulated MPC5554; the exit code.
  int run(const std::string& script) {
    std::ofstream(dir / "t.mac") << script;
    return wait_for_program(start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()},
                                          {{"ZDB_SIM", "mpc5554"}}),
                            60);
  }
  std::string err() const { return slurp(dir / "program.err"); }
};

// Counts the times a file of that name was put in place in the folder (a new file renamed over it).
class replacements {
 public:
  explicit replacements(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  }
  ~replacements() { ::close(fd_); }
  int of(const std::string& name) {
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        // A rename over the file, or the file written in place.
        if (e->len > 0 && name == e->name) ++count_;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    const int c = count_;
    count_ = 0;
    return c;
  }

 private:
  int fd_;
  int count_ = 0;
};

// The desktop a user made on a real 1920 x 1080 screen, then used by a script run offscreen.
TEST_F(E2EDesktopFile, AHeadlessRunLeavesTheUsersDesktopByteForByte) {
  ASSERT_EQ(run("savedesk\nquit\n"), 0) << err();  // a desktop with every key a save and a run keep
  std::string made = slurp(desk());
  ASSERT_FALSE(made.empty());
  // Laid out on the big screen by its own default, with a window the user moved.
  made = std::regex_replace(made, std::regex("FILENAME=PP1024.DSK"), "FILENAME=PP1920.DSK");
  made = std::regex_replace(made, std::regex("\nWIDTH=\\d+"), "\nWIDTH=1920");
  made = std::regex_replace(made, std::regex("\nHEIGHT=\\d+"), "\nHEIGHT=1080");
  made = std::regex_replace(made, std::regex("CPU_LEFT=\\d+"), "CPU_LEFT=1333");
  made = std::regex_replace(made, std::regex("BREAKWIN_VISIBLE=\\d"), "BREAKWIN_VISIBLE=1");
  std::ofstream(desk(), std::ios::binary) << made;
  ASSERT_EQ(run("rem\nsavedesk\nloaddesk\nmd 0\nquit\n"), 0) << err();
  EXPECT_EQ(slurp(desk()), made);
  EXPECT_EQ(err().find("Video mode has Changed"), std::string::npos) << err();
  EXPECT_NE(err().find("Window placements are not saved without a screen."), std::string::npos) << err();
}

// Start-up writes the desktop at most once, a command that changes it once, and a quit that changes
// nothing not at all; each write is still a new file put in place by a rename.
TEST_F(E2EDesktopFile, EachChangeOfTheDesktopIsOneWrite) {
  ASSERT_EQ(run("quit\n"), 0) << err();
  replacements writes(dir / "home");
  ASSERT_EQ(run("quit\n"), 0) << err();
  const int quiet = writes.of("PPsetup.dsk");
  EXPECT_LE(quiet, 1);
  ASSERT_EQ(run("asciif3\nsavedesk\nrem\nasciif3\nsavedesk\nsavedesk\nquit\n"), 0) << err();
  EXPECT_EQ(writes.of("PPsetup.dsk"), quiet + 2);
  const std::string saved = slurp(desk());
  EXPECT_NE(saved.find("SHOWASCII1=1"), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir / "home"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A copy killed while it saved left its temporary file; the next start removes it, and only it: the user's
// files that merely end like a temporary file of ours stay.
TEST_F(E2EDesktopFile, TheNextStartRemovesWhatAKilledSaveLeft) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const fs::path left = dir / "home" / (".zdbppc-PPsetup.dsk.tmp" + std::to_string(gone));
  const fs::path living = dir / "home" / (".zdbppc-PPsetup.dsk.tmp" + std::to_string(::getpid()));
  const fs::path users = dir / "home" / ("thesis.tmp" + std::to_string(gone));
  const fs::path users_dsk = dir / "home" / ("PPsetup.dsk.tmp" + std::to_string(gone));
  std::ofstream(left) << "[MAINWIN]\nMAINWIN_LEFT=";
  std::ofstream(living) << "[MAINWIN]\n";
  std::ofstream(users) << "mine";
  std::ofstream(users_dsk) << "mine";
  ASSERT_EQ(run("quit\n"), 0) << err();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(living));  // its writer may still put it in place
  EXPECT_TRUE(fs::exists(users));
  EXPECT_TRUE(fs::exists(users_dsk));
  EXPECT_TRUE(fs::exists(desk()));
}

}  // namespace
}  // namespace zdb::test
