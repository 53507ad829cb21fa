// Unattended exit codes of both programs as a whole, offscreen on the simulated board: every command that
// fails or is stopped makes the run's exit code non-zero, and what the run says names the command and why.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/programmer/program_process.h"
#include "tests/shell/core_test_support.h"
#include "tests/common/remote_peer.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct E2EExitCodes : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zx");
    // Line 2 is damaged: its checksum should be 34.
    std::ofstream(dir / "bad.s19") << "S00600004844521B\nS1134000000102030405060708090A0B0C0D0E0FFF\nS9030000FC\n";
    std::ofstream(dir / "good.s19") << "S3154000000000010203040506070809"
                                       "0A0B0C0D0E0F32\nS70500000000FA\n";
    // Nothing answers at 0x30000000 on the simulated MPC5554.
    std::ofstream(dir / "unmapped.s19") << "S3153000000000010203040506070809"
                                           "0A0B0C0D0E0F42\nS70500000000FA\n";
    std::ofstream(dir / "junk.xyz") << "no reader takes this\n";
    std::ofstream(dir / "self.mac") << "macro " << (dir / "self.mac").string() << "\n";
  }
  void TearDown() override { fs::remove_all(dir); }
  int debugger(const std::string& script) {
    std::ofstream(dir / "t.mac") << script;
    return zdb::test::run_program_in(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()},
                                     {{"ZDB_SIM", "mpc5554"}}, 60);
  }
  std::string err() const { return slurp(dir / "stderr"); }
  std::string out() const { return slurp(dir / "stdout"); }
};

// Each failing command alone, followed by a QUIT that runs: exit code 1, and stderr names the line and
// the cause. The good lines before it do not fail the run.
TEST_F(E2EExitCodes, EveryFailingDebuggerCommandFailsTheRunAndNamesItsCause) {
  const std::string d = dir.string();
  struct row {
    std::string line, cause;
    std::string before = {}, after = {};  // lines around it: what it needs, what it reads as its input
  } rows[] = {
      {"load " + d + "/nosuch.elf", "Load aborted - File not found."},
      {"load " + d + "/bad.s19", "ERROR - Invalid Checksum in S-Record file."},
      {"load " + d + "/unmapped.s19", "Error - target write failed at $30000000."},
      {"load " + d + "/junk.xyz", "Error (" + d + "/junk.xyz) : File not found -or- Unknown file type."},
      {"loadmap " + d + "/junk.xyz", "Error (" + d + "/junk.xyz) : File not found -or- Unknown file type."},
      {"verify " + d + "/bad.s19", "ERROR - Invalid Checksum in S-Record file. (line 2)"},
      {"loadall " + d + "/bad.s19", "ERROR - Invalid Checksum in S-Record file. (line 2)"},
      {"loadv " + d + "/bad.s19", "ERROR - Invalid Checksum in S-Record file. (line 2)"},
      {"load_bin " + d + "/nosuch.bin 40000000", "Load aborted - File not found."},
      {"logfile " + d + "/no/such/folder/x.log", "Error : Invalid Path.(" + d + "/no/such/folder/)"},
      {"macro " + d + "/nosuch.mac", "Macro aborted - File not found."},
      {"macroend", "Error : Macro recording not in progress."},
      {"fload " + d + "/nosuch.elf", "Load aborted - file not found"},
      {"nosuchcommand 1", "Invalid command or parameter."},
      {"verify " + d + "/good.s19", "Verify error at address 40000001: read as 00, should be 01."},  // RAM holds zeros
      {"nobr 40001234", "No such breakpoint at location \"40001234\"."},
      {"br 40000000 0", "Count value must be between 1 and $FFFF."},
      {"lpt4", "LPT4 does not exist, try again"},
      {"fpscr 1", "Command not valid for this device."},
      {"bf.l 30000000 30000010 0", "First address not written: $30000000 (bus error)."},
      {"asm 30000000", "Bus Error occurred during write.", "", "nop\n.\n"},
      {"symbol foo 200", "Cannot change value of pre-existing symbol.", "symbol foo 100\n"},
      {"macro " + d + "/self.mac", "Too many script files nested ... Command ignored"},
      {"mm " + std::string(260, '0'), "Command line too long (263 characters, at most 255); not executed."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(debugger("rem fine\n" + r.before + r.line + "\n" + r.after + "rem after\nquit\n"), 1) << err();
    EXPECT_NE(err().find("Command \"" + r.line + "\" failed: " + r.cause), std::string::npos) << err();
  }
  // The same commands that can fail, doing their job: exit code 0 and no failure said.
  EXPECT_EQ(debugger("load " + d + "/good.s19\nverify " + d + "/good.s19\nloadv " + d + "/good.s19\nlogfile " + d +
                     "/run.log\nlogfile\nquit\n"),
            0)
      << err();
  EXPECT_EQ(err().find("failed:"), std::string::npos) << err();
}

// A GO stopped by a peer's "B" request on the remote channel: the stop fails the run, however long the
// run limit.
TEST_F(E2EExitCodes, AGoStoppedByARemoteRequestFailsTheRun) {
  std::ofstream(dir / "home" / "PPsetup.dsk") << "[SETTINGS]\nUNATTENDED_RUN_LIMIT=600\n";
  const uint16_t port = zdb::test::free_udp_port();
  std::ofstream(dir / "t.mac") << "synch " << port << "\nmm.l 40000000 48000000\npc 40000000\ngo\nquit\n";
  zdb::test::repeated_remote_request peer(port, 'B', std::chrono::milliseconds(200));
  const int rc = zdb::test::run_program_in(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()},
                                           {{"ZDB_SIM", "mpc5554"}}, 120);
  peer.stop();
  EXPECT_EQ(rc, 1) << err();
  EXPECT_NE(err().find("Command \"go\" failed: stopped by the remote request \"Stop\""), std::string::npos) << err();
}

// Flshw: each script command that fails ends the run with its own code and says why in the transcript.
TEST_F(E2EExitCodes, EveryFailingProgrammerCommandEndsTheRunWithItsCode) {
  const std::string d = dir.string();
  const std::string cm = "CM " + zdb::test::shipped_algorithm("mpc5554") + " 0\n";
  struct row {
    std::string job;
    int code;
    std::string cause;
  } rows[] = {
      {"CM " + d + "/nosuch.QAL 0\n", 41, ".QAL file does not exist."},
      {cm + "SS " + d + "/bad.s19\nPM\n", 2, "Line 2 of " + d + "/bad.s19 is no valid record."},
      {cm + "SS " + d + "/bad.s19\nVM\n", 2, "Line 2 of " + d + "/bad.s19 is no valid record."},
      {cm + "SS " + d + "/nosuch.s19\n", 16, "Object file " + d + "/nosuch.s19 not found."},
      {cm + "PM\n", 5, "Error - S record file is not selected."},
      {cm + "UR 0 1F " + d + "/no/such/up.s19\n", 8, "Unable to open file " + d + "/no/such/up.s19 for uploading."},
      {cm + "UM " + d + "/no/such/up.s19\n", 8, "Unable to open file " + d + "/no/such/up.s19 for uploading."},
      {cm + "DE\n", 44, "Error specifying decimal delay in milliseconds."},
      {cm + "PR 0 x\n", 39, "Error converting hexadecimal command number."},
      {cm + "EB 0 x\n", 39, "Error converting hexadecimal command number."},
      {"EM\n", 33, "Command is inactive for this .QAL file"},
      {cm + "VR 0 10\n", 5, "Error - S record file is not selected."},
      {cm + "CS " + d + "/nosuch.ser\n", 16, ".SER file " + d + "/nosuch.ser not found."},
      {cm + "PS\n", 53, "Error - no serial file chosen (CS)."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.job);
    std::ofstream(dir / "job.cfg") << r.job << "REM never reached\n";
    EXPECT_EQ(zdb::test::run_program_in(dir, "Flshw", {"LPT1", "job.cfg"}, {{"ZDB_SIM", "mpc5554"}}, 60), r.code)
        << out();
    EXPECT_NE(out().find(r.cause), std::string::npos) << out();
    EXPECT_NE(out().find("ERROR " + std::to_string(r.code) + " during script!"), std::string::npos) << out();
    EXPECT_EQ(out().find("REM>REM never reached"), std::string::npos) << out();
  }
}

}  // namespace
