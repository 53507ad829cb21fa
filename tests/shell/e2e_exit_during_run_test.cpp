// The debugger ended while the target runs on its breakpoint words: the shipped program against the
// stand-alone programmer that zdbsim serves on loopback, whose board outlives the debugger, so a
// second debugger attached to the running target sees what the first one left in memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/common/program_run.h"
#include "tests/common/zdbsim_process.h"

namespace fs = std::filesystem;
using namespace zdb::test;

namespace {

constexpr const char* waiting_line = "Waiting for keystroke or breakpoint ...";

struct E2EExitDuringRun : ::testing::Test {
  fs::path dir;
  std::string port;  // zdbsim's UDP port
  std::unique_ptr<ZdbsimProcess> sim;

  void SetUp() override {
    dir = fresh_program_folder("zxr");
    // A loop that never reaches the nops (0x60000000) at 0x40000008..0x40000018.
    build_program(dir, "prog", "-me500", 0x40000000,
                  "loop:\n  addi 3,3,1\n  b loop\n  nop\n  nop\n  nop\n  nop\n  nop\n");
    start_sim();
  }
  // A programmer of its own (a fresh board) and the desktop file that reaches it.
  void start_sim() {
    sim.reset();
    sim = std::make_unique<ZdbsimProcess>(std::vector<std::string>{"--device", "mpc5554", "--udp", "0"});
    const std::string ready = sim->line();
    ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
    port = ready.substr(14);
    // Ethernet port 61, the programmer at 127.0.0.1, without the connection dialog.
    std::ofstream(dir / "home" / "PPsetup.dsk")
        << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\n[STARTUP]\nPORT=61\n"
           "interface_selection=3\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\nIP=127.0.0.1\n"
           "UDP_LOCAL_PORT=0\nUDP_DEVICE_PORT="
        << port << "\nUDP_BROADCAST=127.255.255.255\n";
  }
  void TearDown() override {
    sim.reset();
    fs::remove_all(dir);
  }

  // Starts the debugger on t.mac: a load, five breakpoints (the first four take the IAC registers, the
  // fifth is a word in the code at 0x40000018) and a GO that waits.
  pid_t start_run(const std::string& name) {
    fs::remove(dir / "home" / "run.log");
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\nbr 40000008\nbr 4000000C\nbr 40000010\n"
                                    "br 40000014\nbr 40000018\ngo\nquit\n";
    const pid_t pid = start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", "t.mac"}, {{"ZDB_SIM", "mpc5554"}}, name);
    EXPECT_TRUE(wait_for_text(dir / "home" / "run.log", waiting_line)) << slurp(dir / (name + ".err"));
    return pid;
  }

  // A second debugger attached to the running target, without a reset: the word at the breakpoint.
  std::string word_left_in_memory() {
    fs::remove(dir / "home" / "look.log");
    std::ofstream(dir / "look.mac") << "logfile look.log\ndump.l 40000018 4000001B\nquit\n";
    const pid_t pid =
        start_program(dir, "ZdbPPCw", {"RUNNING", "-SCRIPTFILE", "look.mac"}, {{"ZDB_SIM", "mpc5554"}}, "look");
    EXPECT_EQ(wait_for_program(pid, 60), 0) << slurp(dir / "look.err");
    const std::string log = slurp(dir / "home" / "look.log");
    const size_t at = log.find("\n40000018 ");
    return at == std::string::npos ? log : log.substr(at + 10, 8);
  }
};

// SIGTERM, SIGINT, SIGHUP (a closed terminal) and SIGQUIT end the program as Quit does: the run stops,
// the word goes back, the exit code says which signal ended it.
TEST_F(E2EExitDuringRun, ASignalPutsTheBreakpointWordBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    start_sim();  // each signal on a board of its own
    const pid_t pid = start_run("run");
    ::kill(pid, sig);
    EXPECT_EQ(wait_for_program(pid, 60), 128 + sig) << slurp(dir / "run.err");
    EXPECT_EQ(word_left_in_memory(), "60000000") << sig;
  }
}

// A link that is lost while the target runs ends the program (nobody answers the connection dialog);
// the word cannot go back over it, and the program says at which address it stays, on stderr and in
// the log.
TEST_F(E2EExitDuringRun, ALostLinkNamesTheWordItCouldNotPutBack) {
  const pid_t pid = start_run("run");
  sim.reset();  // the programmer goes away
  EXPECT_EQ(wait_for_program(pid, 120), 1);
  const std::string said = "Could not restore the instruction under the breakpoint at $40000018.\n";
  EXPECT_NE(slurp(dir / "run.err").find(said), std::string::npos) << slurp(dir / "run.err");
  EXPECT_NE(slurp(dir / "home" / "run.log").find(said), std::string::npos) << slurp(dir / "home" / "run.log");
}

// A FIFO at path, open for reading without waiting for its writer.
int open_pipe(const fs::path& path) {
  ::mkfifo(path.c_str(), 0600);
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Reads the pipe until the text has come (at most 30 s).
bool read_until(int fd, const std::string& text) {
  std::string got;
  for (int i = 0; i < 300 && got.find(text) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    if (::poll(&p, 1, 100) > 0) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
    }
  }
  return got.find(text) != std::string::npos;
}

// A log into a pipe whose reader has quit: the next log line (the run limit's) no longer ends the
// program on the spot, and a SIGTERM once the log is dead, also with stderr a dead pipe, ends it as
// SIGTERM does. Each time the word goes back.
TEST_F(E2EExitDuringRun, ADeadPipeForTheLogOrStderrLeavesNoWordBehind) {
  struct case_ {
    const char* name;
    bool sigterm, dead_stderr;
    int code;
  } cases[] = {{"the run limit's line", false, false, 1},
               {"SIGTERM", true, false, 128 + SIGTERM},
               {"SIGTERM with stderr dead too", true, true, 128 + SIGTERM}};
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim();
    std::string desk = slurp(dir / "home" / "PPsetup.dsk");
    desk.insert(desk.find("INIFILEVERSION"), "UNATTENDED_RUN_LIMIT=3\n");
    std::ofstream(dir / "home" / "PPsetup.dsk") << desk;
    fs::remove(dir / "home" / "run.log");
    fs::remove(dir / "run.err");
    const int log = open_pipe(dir / "home" / "run.log");
    const int err = c.dead_stderr ? open_pipe(dir / "run.err") : -1;
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\nbr 40000008\nbr 4000000C\nbr 40000010\n"
                                    "br 40000014\nbr 40000018\ngo\nquit\n";
    const pid_t pid = start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", "t.mac"}, {{"ZDB_SIM", "mpc5554"}}, "run");
    ASSERT_TRUE(read_until(log, waiting_line));
    ::close(log);
    if (err >= 0) ::close(err);
    if (c.sigterm) ::kill(pid, SIGTERM);
    // The program ends by itself, never killed by SIGPIPE: with the dead log's failure (1), the signal's
    // code, or SIGPIPE's (128 + 13) when the write's signal came before its failure was seen.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 60 * 20 && !(ended = ::waitpid(pid, &status, WNOHANG) == pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "still running after 60 s";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 1 || code == c.code || code == 128 + SIGPIPE) << code;
    fs::remove(dir / "home" / "run.log");
    fs::remove(dir / "run.err");
    EXPECT_EQ(word_left_in_memory(), "60000000");
  }
}

// QUIT leaves every core of the board running, the one the user did not switch back to as well; a
// RUNNING attach afterwards halts each where its program runs, with its own PC and MSR (never the
// debugger's scratch state). On both devices: on the MPC5516 the Z0 core runs the loop while Z1 is
// the current core at the end.
TEST_F(E2EExitDuringRun, QuitLeavesEveryCoreRunningAndRunningKeepsTheirState) {
  struct case_ {
    const char* device;
    std::string prepare, look;
    const char* pc;
  } cases[] = {{"mpc5554", "load prog.elf\ngo\n", "reg\n", "PC "},
               {"mpc5516", "mm.l 40000200 1C630001 E8FEE800\nz0 pc 40000200\nz0 go\n", "z0 reg\n", "Z0PC "}};
  for (const case_& c : cases) {
    SCOPED_TRACE(c.device);
    sim = std::make_unique<ZdbsimProcess>(std::vector<std::string>{"--device", c.device, "--udp", "0"});
    const std::string ready = sim->line();
    ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
    auto desktop = [&] {
      std::ofstream(dir / "home" / "PPsetup.dsk")
          << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\nUNATTENDED_RUN_LIMIT=2\n[STARTUP]\n"
             "PORT=61\ninterface_selection=3\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\nIP=127.0.0.1\n"
             "UDP_LOCAL_PORT=0\nUDP_DEVICE_PORT="
          << ready.substr(14) << "\nUDP_BROADCAST=127.255.255.255\n";
    };
    desktop();
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\n" << c.prepare << c.look << "quit\n";
    EXPECT_EQ(
        wait_for_program(start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", "t.mac"}, {{"ZDB_SIM", c.device}}, "run"), 60),
        1)  // the run limit
        << slurp(dir / "run.err");
    desktop();
    fs::remove(dir / "home" / "look.log");
    std::ofstream(dir / "look.mac") << "logfile look.log\n" << c.look << "quit\n";
    EXPECT_EQ(
        wait_for_program(
            start_program(dir, "ZdbPPCw", {"RUNNING", "-SCRIPTFILE", "look.mac"}, {{"ZDB_SIM", c.device}}, "look"), 60),
        0)
        << slurp(dir / "look.err");
    const std::string log = slurp(dir / "home" / "look.log");
    const size_t at = log.find(c.pc);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string pc = log.substr(at + std::string(c.pc).size(), 8);
    EXPECT_TRUE(pc == "40000000" || pc == "40000004" || pc == "40000200" || pc == "40000204") << log;
    EXPECT_NE(log.find("MSR 00000000"), std::string::npos) << log;
  }
}

}  // namespace
