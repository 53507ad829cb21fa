// Unattended runs of the debugger as a whole program on the simulated board: a remote request that stops
// a script's command is carried out once that command ends and fails the run; a log file that fills its
// disk says so on stderr and fails the run; a script that never touches the board still sees SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/program_run.h"
#include "tests/common/remote_peer.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct E2EUnattendedRuns : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = zdb::test::fresh_program_folder("zn"); }
  void TearDown() override { fs::remove_all(dir); }
  pid_t debugger(const std::string& script) {
    std::ofstream(dir / "t.mac") << script;
    return zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, {{"ZDB_SIM", "mpc5554"}});
  }
  std::string err() const { return slurp(dir / "program.err"); }
  std::string log() const { return slurp(dir / "home" / "run.log"); }
};

// A peer keeps asking for single steps while a script fills memory: each request that stops a FILL is
// said, and its step runs as soon as that FILL has ended, before the script's next command; the run
// ends with exit code 1.
TEST_F(E2EUnattendedRuns, StepRequestsThatStopAFillRunAfterItAndFailTheRun) {
  const uint16_t port = zdb::test::free_udp_port();
  std::string script = "logfile run.log\nsynch " + std::to_string(port) + "\n";
  for (int i = 0; i < 30; ++i) script += "fill 40000000 40001FFF " + std::to_string(i) + "\n";
  script += "quit\n";
  const pid_t pid = debugger(script);
  zdb::test::repeated_remote_request peer(port, 'T', std::chrono::milliseconds(150));
  const int rc = zdb::test::wait_for_program(pid, 120);
  peer.stop();
  EXPECT_EQ(rc, 1) << err();
  const std::string text = log();
  const std::string note = "Remote request \"Step\" stopped the running command; it runs when that command ends.";
  const size_t stopped = count_of(text, note);
  ASSERT_GT(stopped, 0u) << text;
  EXPECT_EQ(count_of(err(), note), stopped) << err();
  // After each note the stopped FILL ends, and the next command that starts is the step.
  for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) {
    const size_t next = text.find("\n>", at);
    ASSERT_NE(next, std::string::npos) << text.substr(at);
    EXPECT_EQ(text.compare(next + 2, 4, "Step"), 0) << text.substr(at, 400);
  }
}

// The log file on a small tmpfs that fills: the failure reaches stderr with the file and the reason, the
// script still runs to its end, and the run ends with exit code 1.
TEST_F(E2EUnattendedRuns, LogFileOnAFullDiskSaysSoAndFailsTheRun) {
  fs::create_directories(dir / "full");
  std::ostringstream script;
  script << "logfile " << (dir / "full" / "run.log").string() << "\n";
  for (int i = 0; i < 200; ++i) script << "rem " << i << " " << std::string(100, 'x') << "\n";
  script << "logfile " << (dir / "after.log").string() << "\nrem the end\nquit\n";
  std::ofstream(dir / "t.mac") << script.str();
  // A private mount namespace (as root of a user namespace) holds the 8 KB tmpfs for this run only.
  const std::string bin = std::string(ZDB_BINARY_DIR) + "/bin/ZdbPPCw";
  const std::string d = dir.string();
  const std::string rc = zdb::test::outside_tool(
      "unshare -rm sh -c 'mount -t tmpfs -o size=8k tmpfs " + d + "/full && cd " + d + " && env ZDB_HOME=" + d +
      "/home XDG_RUNTIME_DIR=" + d + "/run QT_QPA_PLATFORM=offscreen ZDB_SIM=mpc5554 timeout -s KILL 60 " + bin +
      " -SCRIPTFILE " + d + "/t.mac >" + d + "/program.err 2>&1; echo rc=$?'");
  EXPECT_NE(rc.find("rc=1"), std::string::npos) << rc << err();
  EXPECT_NE(err().find("Error in Logfile - Closing: " + d + "/full/run.log: No space left on device"), std::string::npos)
      << err();
  EXPECT_NE(slurp(dir / "after.log").find(">rem the end"), std::string::npos) << slurp(dir / "after.log");
}

// SIGTERM or SIGINT during a long script of REM lines, which never touch the board (whose clock then stands
// still): the program ends within seconds, before the script's last line.
TEST_F(E2EUnattendedRuns, SignalEndsALongRemScriptAtOnce) {
  std::ostringstream script;
  script << "logfile run.log\n";
  for (int i = 0; i < 100000; ++i) script << "rem line " << i << "\n";
  script << "quit\n";
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::remove(dir / "home" / "run.log");
    const pid_t pid = debugger(script.str());
    ASSERT_TRUE(zdb::test::wait_for_text(dir / "home" / "run.log", ">rem line 100\n", 60)) << err();
    ::kill(pid, signal);
    EXPECT_NE(zdb::test::wait_for_program(pid, 5), -1) << "still running 5 s after the signal";
    EXPECT_EQ(log().find(">rem line 99999"), std::string::npos);
  }
}

}  // namespace
