// The debugger as a whole program, offscreen, driven by -SCRIPTFILE.
#include "core_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <algorithm>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <array>
#include <map>
#include <set>
#include <cctype>
#include <cstdio>
#include <regex>

#include "apps/ZdbPPCw/wiring.h"
#include "tests/common/seam_checks.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/reader_interface.h"
#include "platform/ini_file.h"
#include "shell/command_window.h"
#include "shell/command_tables.h"
#include "shell/host_commands.h"
#include "ppc/read_cache.h"
#include "ppc/reset_connect.h"
#include "ppc/run_commands.h"
#include "ppc/target_context.h"
#include "readers/load_command.h"
#include "tests/ppc/sim_target.h"
#include "windows/variable_dialogs.h"
#include "windows/variable_examiner.h"
#include "windows/variables_window.h"
#include "tests/common/program_run.h"
#include "tests/common/zdbsim_process.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct E2EShell : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = zdb::test::fresh_program_folder("ze"); }
  void TearDown() override { fs::remove_all(dir); }

  // stderr of the program goes to <dir>/<err_name>.
  pid_t start(const fs::path& script, const std::string& home = "home", const std::string& err_name = "stderr") {
    std::vector<std::string> args;
    if (!script.empty()) args = {"-SCRIPTFILE", script.string()};
    return start_with(args, home, err_name);
  }
  pid_t start_with(const std::vector<std::string>& args, const std::string& home = "home",
                   const std::string& err_name = "stderr") {
    const std::string program = std::string(ZDB_BINARY_DIR) + "/bin/ZdbPPCw";
    fs::create_directories(dir / home);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int err = ::open((dir / err_name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::setenv("ZDB_HOME", (dir / home).c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("ZDB_SIM", "mpc5554", 0);  // the program ends when no port opens
      ::chdir(dir.c_str());
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits until the file holds the text; false after 30 s.
  static bool wait_for_text(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      if (slurp(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Exit status, or -1 when it did not end within the time.
  static int wait_for(pid_t pid, int seconds) { return zdb::test::wait_for_program(pid, seconds); }

  // Runs <dir>/t.mac on the simulated board of that device; the log run.log, empty when the program failed.
  // The link script's log over the parallel cable, the oracle of every other wire.
  std::string parallel_cable_log(const char* device);

  // The script's lines that fail on purpose: each fails the run, and stderr names each, and no other.
  std::vector<std::string> failing_lines;
  std::string run_script_on(const char* device) {
    ::setenv("ZDB_SIM", device, 1);
    const pid_t pid = start(dir / "t.mac");
    ::unsetenv("ZDB_SIM");
    const int rc = wait_for(pid, 60);
    const int expected = failing_lines.empty() ? 0 : 1;
    const std::string err = slurp(dir / "stderr");
    EXPECT_EQ(rc, expected) << err;
    size_t said = 0;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);)
      said += l.rfind("Command \"", 0) == 0 && l.find("\" failed: ") != std::string::npos;
    for (const std::string& line : failing_lines)
      EXPECT_NE(err.find("Command \"" + line + "\" failed: "), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(said, failing_lines.size()) << err;
    return rc == expected ? slurp(dir / "home" / "run.log") : std::string();
  }
};

std::string boxed(const std::string& text) {
  std::string line = "*" + text;
  line.resize(78, ' ');
  return line + "*\n";
}

TEST_F(E2EShell, ScriptRunsHostCommandsKeepsALogAndQuits) {
  std::ofstream(dir / "t.mac") << "rem not yet logged\n"
                                  "logfile run.log\n"
                                  "test\n"
                                  "sysinfo\n"
                                  "nosuchword\n"
                                  "macrostart rec.mac\n"
                                  "macroend\n"
                                  "snapshot\n"
                                  "quit\n";
  const pid_t pid = start(dir / "t.mac");
  ASSERT_EQ(wait_for(pid, 30), 1) << "nosuchword fails the run";
  EXPECT_NE(slurp(dir / "stderr").find("Command \"nosuchword\" failed: Invalid command or parameter."),
            std::string::npos)
      << slurp(dir / "stderr");
  const std::string home = (dir / "home").string();
  // The breakpoint and code windows' snapshots stand between ">snapshot" and the closing frame line.
  std::string log = slurp(dir / "home" / "run.log");
  const size_t shot = log.find(">snapshot\n"), code = log.find("*Code Window 1 : Disassembly - SNAPSHOT");
  ASSERT_NE(shot, std::string::npos);
  ASSERT_NE(code, std::string::npos);
  EXPECT_LT(log.find("*Breakpoint Window - SNAPSHOT"), code);
  EXPECT_NE(log.find("*Code Window 2 : Disassembly - SNAPSHOT"), std::string::npos);
  const size_t last_frame = log.rfind(std::string(79, '*') + "\n>quit");
  ASSERT_NE(last_frame, std::string::npos);
  // Each variables window: its frame, its caption and its one empty row.
  for (const char* caption : {"Variables Window 1 - SNAPSHOT", "Variables Window 2 - SNAPSHOT"})
    EXPECT_NE(log.find(std::string(79, '*') + "\n" + boxed(caption) + boxed("")), std::string::npos) << caption;
  log.erase(shot + 10, last_frame - shot - 10);
  EXPECT_EQ(log,
            "Opening log file " + home + "/run.log\n"
            ">test\n"
            "Source Path = " + home + "\n"
            ">sysinfo\n"
            "Function not available in 32-bit version.\n"
            ">nosuchword\n"
            "Invalid command or parameter.\n"
            ">macrostart rec.mac\n"
            "Macrostart not allowed in a macro file.\n"
            ">macroend\n"
            "Error : Macro recording not in progress.\n"
            ">snapshot\n" + std::string(79, '*') + "\n"
            ">quit\n");
  // The desktop file was prepared at start and keeps the default directory at the end.
  EXPECT_NE(slurp(dir / "home" / "PPsetup.dsk").find("DEFAULT_SOURCE_PATH=" + home), std::string::npos);
}

TEST_F(E2EShell, SecondStartEndsTheFirstAndTakesOver) {
  // The first copy's script runs only once its message loop does; its log says it got there.
  std::ofstream(dir / "first.mac") << "logfile first.log\n";
  const pid_t first = start(dir / "first.mac");
  for (int i = 0; i < 600 && slurp(dir / "home" / "first.log").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (slurp(dir / "home" / "first.log").empty()) {
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    FAIL() << "the first copy never ran its script";
  }
  std::ofstream(dir / "t.mac") << "logfile second.log\ntest\nquit\n";
  const pid_t second = start(dir / "t.mac");
  EXPECT_EQ(wait_for(first, 30), 0);
  EXPECT_EQ(wait_for(second, 30), 0);
  EXPECT_NE(slurp(dir / "home" / "second.log").find(">test\n"), std::string::npos);
}

TEST_F(E2EShell, MissingScriptFileEndsTheProgram) {
  const pid_t pid = start(dir / "none.mac");
  EXPECT_EQ(wait_for(pid, 30), 1);
}

// A script that exists but cannot be read ends the program at once, like a missing one, with a line
// naming the file and the reason.
TEST_F(E2EShell, UnreadableScriptFileEndsTheProgram) {
  struct Case {
    fs::path script;
    std::string reason;
  };
  fs::create_directories(dir / "folder.mac");
  // A file whose every read fails, even for root: reading this process's memory at address 0.
  std::vector<Case> cases = {{dir / "folder.mac", "Is a directory"}, {"/proc/self/mem", "Input/output error"}};
  std::ofstream(dir / "locked.mac") << "quit\n";
  fs::permissions(dir / "locked.mac", fs::perms::none);
  if (::geteuid() != 0) cases.push_back({dir / "locked.mac", "Permission denied"});  // root reads it anyway
  ASSERT_EQ(::mkfifo((dir / "pipe.mac").c_str(), 0600), 0);  // opening it would wait for a writer
  cases.push_back({dir / "pipe.mac", "not a regular file"});
  for (const Case& c : cases) {
    const pid_t pid = start(c.script);
    EXPECT_EQ(wait_for(pid, 30), 1) << c.script;
    const std::string err = slurp(dir / "stderr");
    EXPECT_NE(err.find("Error in -scriptfile parameter."), std::string::npos) << err;
    EXPECT_NE(err.find(c.script.string() + ": " + c.reason), std::string::npos) << err;
  }
}

// An idle copy is taken over quietly; a copy whose script is still running says it was ended and
// fails, so a caller never takes the cut-short script for a success.
TEST_F(E2EShell, CopyEndedDuringItsScriptSaysSoAndFails) {
  // DELAY runs on the simulated board's clock, which a wait moves on at once (a board hour passes in
  // about a second): the first copy waits some three weeks of board time, minutes of ours.
  std::ofstream(dir / "first.mac") << "logfile first.log\nrem started\ndelay 2000000000\nquit\n";
  const pid_t first = start(dir / "first.mac", "home", "first.err");
  ASSERT_TRUE(wait_for_text(dir / "home" / "first.log", ">rem started")) << slurp(dir / "first.err");
  std::ofstream(dir / "t.mac") << "quit\n";
  const pid_t second = start(dir / "t.mac");
  EXPECT_EQ(wait_for(first, 30), 1);
  EXPECT_EQ(wait_for(second, 30), 0);
  EXPECT_NE(slurp(dir / "home" / "first.log").find("Ended by another copy of the program.\n"), std::string::npos);
  EXPECT_NE(slurp(dir / "first.err").find("Ended by another copy of the program.\n"), std::string::npos);
}

// One instance per settings folder: a copy with another ZDB_HOME (same runtime folder) runs beside it.
TEST_F(E2EShell, CopiesWithOtherSettingsFoldersNeverEndEachOther) {
  std::string script = "logfile first.log\nrem started\n";
  for (int i = 0; i < 20; ++i) script += "delay 100\n";
  std::ofstream(dir / "first.mac") << script + "rem done\nquit\n";
  const pid_t first = start(dir / "first.mac", "home", "first.err");
  ASSERT_TRUE(wait_for_text(dir / "home" / "first.log", ">rem started"));
  std::ofstream(dir / "t.mac") << "quit\n";
  const pid_t second = start(dir / "t.mac", "home2");
  EXPECT_EQ(wait_for(second, 30), 0);
  EXPECT_EQ(wait_for(first, 30), 0);
  EXPECT_NE(slurp(dir / "home" / "first.log").find(">rem done\n"), std::string::npos) << "the first copy was ended";
}

// The lines of one section of an INI text, header included.
std::string section_text(const std::string& ini, const std::string& name) {
  const size_t at = ini.find("[" + name + "]");
  if (at == std::string::npos) return "";
  const size_t end = ini.find("\n[", at);
  return ini.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// A damaged desktop (a status window of 100000 x 100000, or the largest numbers there are) starts
// and quits cleanly, saying what it limited; the sections of windows not built yet come back from
// LOADDESK and SAVEDESK byte for byte.
TEST_F(E2EShell, BadDesktopStartsAndWindowsNotBuiltKeepTheirSections) {
  std::ofstream(dir / "q.mac") << "quit\n";
  ASSERT_EQ(wait_for(start(dir / "q.mac"), 30), 0);
  // A shipped desktop made for a larger screen is fitted without a word.
  EXPECT_EQ(slurp(dir / "stderr").find("Desktop placement"), std::string::npos) << slurp(dir / "stderr");
  const fs::path desk = dir / "home" / "PPsetup.dsk";
  {
    zdb::platform::IniFile ini(desk);
    for (const auto& [section, key, value] :
         std::vector<std::array<std::string, 3>>{{"STATUS", "STATUS_WIDTH", "100000"},
                                                 {"STATUS", "STATUS_HEIGHT", "100000"},
                                                 {"MAINWIN", "MAINWIN_LEFT", "2147483647"},
                                                 {"MAINWIN", "MAINWIN_WIDTH", "2147483647"},
                                                 {"CPU", "CPU_LEFT", "777"},
                                                 {"CODE1", "CODE1_VISIBLE", "1"},
                                                 {"CODE1", "CODE1_DATA1", "1"}})
      ini.write_string(section, key, value);
    ini.update_file();
  }
  const std::string before = slurp(desk);
  std::ofstream(dir / "d.mac") << "loaddesk\nsavedesk\nquit\n";
  ASSERT_EQ(wait_for(start(dir / "d.mac"), 30), 0) << slurp(dir / "stderr");
  const std::string err = slurp(dir / "stderr");
  EXPECT_NE(err.find("Desktop placement of STATUS does not fit the screen; limited to it."), std::string::npos) << err;
  EXPECT_NE(err.find("Desktop placement of MAINWIN does not fit the screen; limited to it."), std::string::npos);
  const std::string after = slurp(desk);
  for (const char* section : {"VARIABLES", "VARIABLES2"}) {
    EXPECT_FALSE(section_text(before, section).empty()) << section;
    EXPECT_EQ(section_text(after, section), section_text(before, section)) << section;
  }
  // Limited on this screen; offscreen no placement is saved, so the section stays as the user left it.
  EXPECT_EQ(section_text(after, "STATUS"), section_text(before, "STATUS"));
}

// A desktop the user made read-only is not replaced at quit, and the program says why on stderr.
TEST_F(E2EShell, ReadOnlyDesktopIsKeptAndTheFailedSaveIsReported) {
  std::ofstream(dir / "q.mac") << "quit\n";
  ASSERT_EQ(wait_for(start(dir / "q.mac"), 30), 0);
  const fs::path desk = dir / "home" / "PPsetup.dsk";
  const std::string before = slurp(desk);
  fs::permissions(desk, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The memory window's start is kept at quit: a change the desktop cannot take.
  std::ofstream(dir / "q.mac") << "md 40000000\nquit\n";
  EXPECT_EQ(wait_for(start(dir / "q.mac"), 30), 0);
  EXPECT_NE(slurp(dir / "stderr").find(desk.string() + ": Permission denied"), std::string::npos) << slurp(dir / "stderr");
  EXPECT_EQ(slurp(desk), before);
  EXPECT_EQ(fs::status(desk).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace

namespace {

std::string tool(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(("LC_ALL=C " + cmd + " 2>&1").c_str(), "r");
  if (!p) return "cannot run " + cmd;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << cmd << ": " << out;
  return out;
}

// Assembles one source (Book E unless told) into an SRAM image at 0x40000000.
void build_sram_elf(const fs::path& dir, const std::string& name, const std::string& body,
                    const std::string& as_flags = "-me500") {
  std::ofstream(dir / (name + ".s")) << "  .section .text.start,\"ax\"\n  .globl _start\n_start:\n" << body;
  const std::string base = (dir / name).string();
  tool("powerpc-linux-gnu-as " + as_flags + " -o " + base + ".o " + base + ".s");
  tool("powerpc-linux-gnu-ld --no-warn-rwx-segments -T " + std::string(ZDB_SOURCE_DIR) +
       "/tests/fixtures/sim/link.ld -o " + base + ".elf " + base + ".o");
}

}  // namespace

// Run control on the simulated board: reset, load an assembled program, run to a breakpoint with a
// pass count and to a trap, read LR and CTR back against hand counts, step, and refuse bad input.
TEST_F(E2EShell, RunControlOnTheSimulatedBoard) {
  build_sram_elf(dir, "prog",
                 "  li 3,0\n"
                 "loop:\n  addi 3,3,1\n  addi 3,3,1\n  addi 3,3,1\n  cmpwi 3,30\n  blt loop\n"
                 "  mtlr 3\n  li 4,7\n  mtctr 4\n  tw 31,0,0\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\nbr 40000008 3\ngo\nspr 8\nnobr\n"
                                  "go\nspr 8\nspr 9\nstep 2\npc 40000001\nr5 zz\nspr 1024\nbr 40000010 0\n"
                                  "fill 2000 1000 0\ncounter 40000006\nquit\n";
  failing_lines = {"pc 40000001", "r5 zz", "spr 1024", "br 40000010 0", "fill 2000 1000 0", "counter 40000006"};
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  const char* expected[] = {
      ">reset\n",
      "WARNING - NO RESET SCRIPT FILE HAS BEEN CONFIGURED TO RUN!!!\n",
      "Last RESET caused by external reset.\n",
      ">pc 40000000",
      "Downloading object data ...          \b\b\b\b\b\b\b\b\bDone.\nDownload time was ",
      ">go\nWaiting for keystroke or breakpoint ...\n",
      "Preset breakpoint encountered.\n>spr 8\nSPR8=$00000000\n",
      "A trap taken debug event occured.(DBSR=$01000000)\n",
      ">spr 8\nSPR8=$0000001E\n>spr 9\nSPR9=$00000007\n",
      ">pc 40000001\nInstructions allowed only on even byte boundaries.\n",
      ">r5 zz\nUnrecognizable or improper parameter value.\n",
      ">spr 1024\nUnrecognizable or improper parameter value.\n",
      ">br 40000010 0\nCount value must be between 1 and $FFFF.\n",
      ">fill 2000 1000 0\nFirst address must be less than second address.\n",
      ">counter 40000006\nAttempt to set counter on odd address.\n",
  };
  size_t at = 0;
  for (const char* e : expected) {
    const size_t found = log.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\nlog:\n" << log;
    at = found;
  }
  // Three passes of the breakpoint, each an IAC event.
  size_t iac = 0;
  for (size_t p = log.find("instruction address compare"); p != std::string::npos;
       p = log.find("instruction address compare", p + 1))
    ++iac;
  EXPECT_EQ(iac, 3u);
}

namespace {

// The S-record line with one data byte changed and its checksum repaired; the address and both bytes.
struct ChangedByte {
  std::string line;
  uint32_t address = 0;
  unsigned was = 0, now = 0;
};

ChangedByte change_first_data_byte(const std::string& s3) {
  auto byte_at = [&](size_t i) { return static_cast<unsigned>(std::stoul(s3.substr(i, 2), nullptr, 16)); };
  ChangedByte c;
  c.address = static_cast<uint32_t>(std::stoul(s3.substr(4, 8), nullptr, 16));
  c.was = byte_at(12);
  c.now = c.was ^ 0x5A;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", c.now);
  c.line = s3;
  c.line.replace(12, 2, hex);
  unsigned sum = 0;
  const size_t check = c.line.size() - 2;
  for (size_t i = 2; i < check; i += 2) sum += static_cast<unsigned>(std::stoul(c.line.substr(i, 2), nullptr, 16));
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
  c.line.replace(check, 2, hex);
  return c;
}

}  // namespace

// S-record and binary images of the RAM program against the simulated board: each agrees with what
// was loaded, by either path, and one changed byte is named with what was read and what was expected.
TEST_F(E2EShell, ImagesLoadAndVerifyOnTheSimulatedBoard) {
  const std::string d = dir.string();
  const std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  fs::copy_file(elf, dir / "app.elf");
  tool("powerpc-linux-gnu-objcopy -O srec " + elf + " " + d + "/app.s19");
  tool("powerpc-linux-gnu-objcopy -O binary " + elf + " " + d + "/app.bin");
  std::vector<std::string> lines;
  {
    std::istringstream in(slurp(dir / "app.s19"));
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
  }
  ASSERT_GT(lines.size(), 20u);
  ASSERT_EQ(lines[10].substr(0, 2), "S3");
  const ChangedByte c = change_first_data_byte(lines[10]);
  {
    std::ofstream bad(dir / "bad.s19");
    for (size_t i = 0; i < lines.size(); ++i) bad << (i == 10 ? c.line : lines[i]) << "\n";
  }
  std::ofstream(dir / "t.mac") << "logfile img.log\nreset\nload app.s19\nverify app.s19\nloadv_bin app.bin 40000000\n"
                                  "load app.elf\nverify app.s19\nverify bad.s19\nquit\n";
  ::setenv("ZDB_SIM", "mpc5554", 1);
  const pid_t pid = start(dir / "t.mac");
  ::unsetenv("ZDB_SIM");
  ASSERT_EQ(wait_for(pid, 60), 1) << "the damaged file fails the run";
  EXPECT_NE(slurp(dir / "stderr").find("Command \"verify bad.s19\" failed: Verify error at address "),
            std::string::npos)
      << slurp(dir / "stderr");
  const std::string log = slurp(dir / "home" / "img.log");
  char address[16], was[8], now[8];
  std::snprintf(address, sizeof address, "%08X", c.address);
  std::snprintf(was, sizeof was, "%02X", c.was);
  std::snprintf(now, sizeof now, "%02X", c.now);
  const std::string expected[] = {
      ">load app.s19\n",
      ">verify app.s19\nVerifying ...  verified.\n",
      ">loadv_bin app.bin 40000000\nLoading ...  loaded.\n",
      "Verifying ...  verified.\n",
      ">load app.elf\n",
      ">verify app.s19\nVerifying ...  verified.\n",
      ">verify bad.s19\nVerifying ...  Verify error at address " + std::string(address) + ".\n Data was read as " +
          was + " and should be " + now + ".\n",
  };
  size_t at = 0;
  for (const std::string& e : expected) {
    const size_t found = log.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\nlog:\n" << log;
    at = found;
  }
}

namespace {

// The lines a command wrote to the log: those after its echo up to the next echoed line.
std::vector<std::string> logged_after(const std::string& log, const std::string& command) {
  std::vector<std::string> out;
  size_t at = log.find(">" + command + "\n");
  if (at == std::string::npos) {
    ADD_FAILURE() << "not in the log: " << command;
    return out;
  }
  std::istringstream in(log.substr(at + command.size() + 2));
  for (std::string line; std::getline(in, line) && line.rfind('>', 0) != 0;) out.push_back(line);
  return out;
}

std::vector<uint8_t> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What python3 prints for each EVAL expression: the first operator pair on 32-bit signed values, the
// 16-bit forms for -32768..65535, the character for 32..126.
std::vector<std::string> python_eval_texts(const fs::path& dir, const std::vector<std::string>& expressions) {
  std::ofstream(dir / "eval.py")
      << "import re, sys\n"
         "def s32(v):\n"
         "    v &= 0xFFFFFFFF\n"
         "    return v - (1 << 32) if v & 0x80000000 else v\n"
         "def text(v):\n"
         "    if -32768 <= v <= 65535:\n"
         "        u = v & 0xFFFF; t = f'{u:04X}H {v}T {u:06o}O {u:016b}Q '\n"
         "    else:\n"
         "        u = v & 0xFFFFFFFF; t = f'{u:08X}H {v}T {u:012o}O {u:032b}Q '\n"
         "    return t + (f' \"{chr(v)}\"' if 32 <= v <= 126 else '')\n"
         "def div(a, b):\n"
         "    q = abs(a) // abs(b)\n"
         "    return q if (a < 0) == (b < 0) else -q\n"
         "ops = {'+': lambda a, b: a + b, '-': lambda a, b: a - b, '*': lambda a, b: a * b,\n"
         "       '&': lambda a, b: a & b, '^': lambda a, b: a | b, '/': lambda a, b: div(s32(a), s32(b))}\n"
         "for e in sys.argv[1:]:\n"
         "    m = re.fullmatch(r'(-?[0-9A-F]+)(?:([-+*/&^])(-?[0-9A-F]+))?', e)\n"
         "    a = int(m.group(1), 16) & 0xFFFFFFFF\n"
         "    print(text(s32(ops[m.group(2)](a, int(m.group(3), 16) & 0xFFFFFFFF) if m.group(2) else a)))\n";
  std::string args;
  for (const std::string& e : expressions) args += " '" + e + "'";
  std::istringstream in(tool("/usr/bin/python3 " + (dir / "eval.py").string() + args));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

// The memory and code commands from a macro file through the whole program on the simulated board,
// after a LOAD of the RAM fixture: DUMP in its three widths against objcopy's bytes and over a bus-error
// hole, UPLOAD_SREC read back by srec_cat, DASM against objdump's words and names, MM with its terminators
// and its interactive mode fed by the macro, ASM against the cross assembler, EVAL against python3.
TEST_F(E2EShell, MemoryAndCodeCommandsFromAMacroAgainstTheOutsideTools) {
  const std::string d = dir.string();
  const std::string fixture = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  fs::copy_file(fixture, dir / "app_ram.elf");
  tool("powerpc-linux-gnu-objcopy -O binary " + fixture + " " + d + "/app.bin");
  const std::vector<uint8_t> image = file_bytes(dir / "app.bin");
  ASSERT_GT(image.size(), 0x100u);
  std::ofstream(dir / "asm.s") << "  li 3,7\n  blr\n";
  tool("powerpc-linux-gnu-as -me500 -o " + d + "/asm.o " + d + "/asm.s && powerpc-linux-gnu-objcopy -O binary " + d +
       "/asm.o " + d + "/asm.bin");
  const std::vector<std::string> expressions{"10-3", "3-10",  "-5+3",      "20+21", "12345678", "80000000/-1", "-8000",
                                             "-8001", "F0^0F", "7FFF*2", "FFFF&F0F0", "-7/2",  "7E+0"};
  std::ofstream script(dir / "t.mac");
  script << "logfile run.log\nreset\nload app_ram.elf\n"
            "dump 40000000 4000007F\ndump.w 40000000 4000007F\ndump.l 40000000 4000007F 2\n"
            "mm.l 4000FFFC A1A2A3A4\ndump 4000FFFE 40010001\ndump.w 4000FFFE 40010001\ndump.l 4000FFFC 40010003\n"
            "upload_srec 40000000 400000FF\nupload_srec FFF0 1000F\nupload_srec 4000FFF8 40010003\n"
            "dasm 40000000 40000048\ndasm\ndasm 40000110 40000100\n"
            "mm 40000600 11 22 33\nmm.w 40000604 1234 ABCD\nmm 40000600 55 66. 77\nmm 40000600 100 44\n"
            "dump 40000600 40000607\n"
            "mm 40000612\nAA\n=\nBB\n^\n\nzz\nCC.\ndump 40000610 40000615\n"
            "asm 40000620\nLI R3,7\nBLR\n.\ndump 40000620 40000627\n";
  for (const std::string& e : expressions) script << "eval " << e << "\n";
  script << "eval 7/0\nquit\n";
  script.close();
  failing_lines = {"upload_srec 4000FFF8 40010003", "dasm 40000110 40000100", "mm 40000600 100 44", "mm 40000612",
                   "eval 7/0"};
  const std::string log = run_script_on("mpc5554");
  ASSERT_NE(log.find("File loaded properly."), std::string::npos) << log;

  // Every unit of every DUMP line equals the image's bytes at its address; widths 16, 8 and the given 2.
  const std::string head = "Dumping memory data, Press any key to abort.";
  for (auto [command, per_line] : {std::pair<std::string, size_t>{"dump 40000000 4000007F", 16},
                                   {"dump.w 40000000 4000007F", 8},
                                   {"dump.l 40000000 4000007F 2", 2}}) {
    SCOPED_TRACE(command);
    const auto lines = logged_after(log, command);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], head);
    size_t bytes = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      std::istringstream words(lines[i]);
      std::string word;
      words >> word;
      uint32_t at = uint32_t(std::stoul(word, nullptr, 16)) - 0x40000000;
      size_t units = 0;
      for (; words >> word; ++units) {
        std::string expected;
        for (size_t k = 0; k < word.size() / 2; ++k, ++at, ++bytes) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02X", image.at(at));
          expected += hex;
        }
        EXPECT_EQ(word, expected) << lines[i];
      }
      EXPECT_EQ(units, per_line) << lines[i];
    }
    EXPECT_EQ(bytes, 0x80u);
  }
  // Every unreadable byte past the end of SRAM shows as XX, also inside a word or a long.
  EXPECT_EQ(logged_after(log, "dump 4000FFFE 40010001"), (std::vector<std::string>{head, "4000FFFE A3 A4 XX XX"}));
  EXPECT_EQ(logged_after(log, "dump.w 4000FFFE 40010001"), (std::vector<std::string>{head, "4000FFFE A3A4 XXXX"}));
  EXPECT_EQ(logged_after(log, "dump.l 4000FFFC 40010003"),
            (std::vector<std::string>{head, "4000FFFC A1A2A3A4 XXXXXXXX"}));

  // UPLOAD_SREC: srec_cat reads the records back to the image's bytes; the record type follows its last
  // address; a hole ends the upload with message 47 and no end record.
  auto records = logged_after(log, "upload_srec 40000000 400000FF");
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records.front(), "Uploading S records, Press any key to abort.");
  EXPECT_EQ(records.back(), "done.");
  EXPECT_EQ(records[records.size() - 2], "S9030000FC");
  {
    std::ofstream s19(dir / "up.s19");
    for (size_t i = 1; i + 1 < records.size(); ++i) s19 << records[i] << "\n";
  }
  tool("srec_cat " + d + "/up.s19 -offset -0x40000000 -o " + d + "/up.bin -binary");
  EXPECT_EQ(file_bytes(dir / "up.bin"), std::vector<uint8_t>(image.begin(), image.begin() + 0x100));
  records = logged_after(log, "upload_srec FFF0 1000F");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1].substr(0, 8), "S113FFF0");
  EXPECT_EQ(records[2].substr(0, 10), "S214010000");
  records = logged_after(log, "upload_srec 4000FFF8 40010003");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], "Attempt to use invalid or uninitialized memory.");
  EXPECT_EQ(records[2].substr(0, 28), "S30D4000FFF800000000A1A2A3A4");

  // DASM: each line names the address as objdump does (its symbol, else the address) and shows its word;
  // a DASM without addresses goes on where the last stopped.
  std::map<uint32_t, std::string> word_at, name_at;
  {
    std::istringstream in(tool("powerpc-linux-gnu-objdump -d " + fixture));
    std::smatch m;
    const std::regex label("^([0-9a-f]{8}) <([^>]+)>:$"), insn("^([0-9a-f]{8}):\\s+((?:[0-9a-f]{2} ){4})");
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, m, label)) name_at[uint32_t(std::stoul(m[1], nullptr, 16))] = m[2];
      if (std::regex_search(line, m, insn)) {
        std::string word = m[2];
        word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
        for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
        word_at[uint32_t(std::stoul(m[1], nullptr, 16))] = word;
      }
    }
  }
  ASSERT_EQ(name_at[0x4000003C], "sub");
  auto dasm = logged_after(log, "dasm 40000000 40000048");
  const auto more = logged_after(log, "dasm");
  ASSERT_EQ(more.size(), 1u);
  dasm.push_back(more[0]);
  ASSERT_EQ(dasm.size(), 0x48u / 4 + 1);
  for (size_t i = 0; i < dasm.size(); ++i) {
    const uint32_t at = 0x40000000 + uint32_t(i) * 4;
    std::istringstream words(dasm[i]);
    std::string where, word;
    words >> where >> word;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", at);
    EXPECT_EQ(where, name_at.count(at) ? name_at[at] : std::string(hex)) << dasm[i];
    EXPECT_EQ(word, word_at[at]) << dasm[i];
  }
  EXPECT_EQ(logged_after(log, "dasm 40000110 40000100"),
            std::vector<std::string>{"Second address must be greater than first."});

  // MM: values, the terminator, a refused byte; the interactive mode takes the macro's next lines: AA at
  // 612, "=" stays, BB at 613, "^" back to 613, an empty line on, zz refused, CC at 614 and "." ends.
  EXPECT_EQ(logged_after(log, "mm 40000600 55 66. 77"), std::vector<std::string>{"Parameters ignored after terminator"});
  EXPECT_EQ(logged_after(log, "mm 40000600 100 44"),
            std::vector<std::string>{"Unrecognizable or improper parameter value."});
  EXPECT_EQ(logged_after(log, "dump 40000600 40000607").back(), "40000600 55 44 33 00 12 34 AB CD");
  EXPECT_NE(log.find(">mm 40000612\n>40000612=00>AA\n>40000613=00>=\n>40000613=00>BB\n>40000614=00>^\n"
                     ">40000613=BB>\n>40000614=00>zz\nUNKNOWN INPUT -- \".\" to exit\n>40000614=00>CC.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(logged_after(log, "dump 40000610 40000615").back(), "40000610 00 00 AA BB CC 00");

  // ASM: the macro's lines assemble to the cross assembler's words.
  const std::vector<uint8_t> words = file_bytes(dir / "asm.bin");
  ASSERT_EQ(words.size(), 8u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "40000620 %02X %02X %02X %02X %02X %02X %02X %02X", words[0], words[1],
                words[2], words[3], words[4], words[5], words[6], words[7]);
  EXPECT_EQ(logged_after(log, "dump 40000620 40000627").back(), expected);

  const auto texts = python_eval_texts(dir, expressions);
  ASSERT_EQ(texts.size(), expressions.size()) << "python3 is needed";
  for (size_t i = 0; i < expressions.size(); ++i)
    EXPECT_EQ(logged_after(log, "eval " + expressions[i]), std::vector<std::string>{texts[i]}) << expressions[i];
  EXPECT_EQ(logged_after(log, "eval 7/0"), std::vector<std::string>{"Division by 0 not allowed."});
}

// The symbol commands from a macro file through the whole program: user symbols, WHEREIS and MAP against
// nm, FINDVAR's trace, _VARATADDR against gdb-multiarch, HLOADMAP with breakpoints set, INFO and
// CLEARMAP; on the dual-core device a map loaded for Z0 is cleared by a CLEARMAP on Z1.
TEST_F(E2EShell, SymbolCommandsFromAMacroAgainstNmAndGdb) {
  const std::string fixture = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  fs::copy_file(fixture, dir / "app_ram.elf");
  std::map<std::string, std::set<uint32_t>> nm;  // name -> addresses (statics may share a name)
  {
    std::istringstream in(tool("powerpc-linux-gnu-nm " + fixture));
    std::string address, kind, name;
    while (in >> address >> kind >> name) nm[name.substr(0, name.find('.'))].insert(uint32_t(std::stoul(address, nullptr, 16)));
  }
  ASSERT_EQ(nm["sub"].size(), 1u);
  const uint32_t sub = *nm["sub"].begin(), inside_matrix = *nm["matrix"].begin() + 8;
  const std::string gdb =
      tool("gdb-multiarch -batch -ex 'info symbol " + std::to_string(inside_matrix) + "' " + fixture);
  ASSERT_EQ(gdb.rfind("matrix + 8", 0), 0u) << gdb;
  char sub_hex[9];
  std::snprintf(sub_hex, sizeof sub_hex, "%08X", sub);
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\ninfo\nsymbol\nsymbol ABC 100\nsymbol XYZ 100\n"
                                  "symbol XYZ 200\nwhereis 100\nwhereis 104\nclearsymbol\nwhereis 100\n"
                                  "br 40000000\nhloadmap app_ram.elf\nnobr\nwhereis "
                               << sub_hex << "\nmap\npc main\nfindvar counter\nfindvar no_such_name\n_varataddr "
                               << inside_matrix << "\ninfo\nclearmap\ninfo\nwhereis " << sub_hex << "\nquit\n";
  failing_lines = {"symbol ABC 100", "symbol XYZ 200"};
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  using lines = std::vector<std::string>;
  EXPECT_EQ(logged_after(log, "symbol"), lines{"No symbols currently defined."});
  EXPECT_EQ(logged_after(log, "symbol ABC 100"), lines{"Symbol name illegal - may be interpreted as a hex number."});
  EXPECT_EQ(logged_after(log, "symbol XYZ 100"), lines{});
  EXPECT_EQ(logged_after(log, "symbol XYZ 200"), lines{"Cannot change value of pre-existing symbol."});
  EXPECT_EQ(logged_after(log, "whereis 100"), lines{"00000100 = XYZ"});
  EXPECT_EQ(logged_after(log, "whereis 104"), lines{"00000104 = 00000104"});
  EXPECT_NE(log.find(">clearsymbol\n>whereis 100\n00000100 = 00000100\n"), std::string::npos) << log;
  EXPECT_NE(log.find("0 object bytes loaded.\nFile loaded properly.\n"
                     "Warning - Breakpoints set before load. Use NOBR to clear.\n>nobr\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(">whereis " + std::string(sub_hex) + "\n" + sub_hex + " = sub\n"), std::string::npos) << log;

  // MAP lists every symbol nm knows at nm's address.
  const auto map = logged_after(log, "map");
  for (const auto& [name, addresses] : nm)
    for (uint32_t address : addresses) {
      char entry[16];
      std::snprintf(entry, sizeof entry, "$%08X", address);
      const std::string head = name + " ";
      EXPECT_TRUE(std::any_of(map.begin(), map.end(),
                              [&](const std::string& l) {
                                return l.rfind(head, 0) == 0 && l.find(entry) != std::string::npos;
                              }))
          << name << " " << entry;
    }

  // FINDVAR traces the lookup and says whether it evaluated; the trace is off again for what follows.
  const auto found = logged_after(log, "findvar counter");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), "TRUE. Symbol has evaluated.");
  EXPECT_NE(std::find(found.begin(), found.end(), "primary symbol : counter"), found.end());
  EXPECT_EQ(logged_after(log, "findvar no_such_name").back(), "FALSE. Failure evaluating symbol.");
  const auto at = logged_after(log, "_varataddr " + std::to_string(inside_matrix));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0], "matrix");
  EXPECT_EQ(at[1].rfind("BASE TYPE: ", 0), 0u) << at[1];
  EXPECT_EQ(logged_after(log, "info").front(), "No mapfile currently loaded.");
  EXPECT_NE(log.find(">clearmap\n>info\nNo mapfile currently loaded.\n>whereis " + std::string(sub_hex) + "\n" + sub_hex +
                     " = " + sub_hex + "\n"),
            std::string::npos)
      << log;

  // Both cores of the MPC5516: a CLEARMAP on Z1 clears the map loaded for Z0.
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nz0 hloadmap app_ram.elf\nz0 whereis " << sub_hex
                               << "\nclearmap\nz0 whereis " << sub_hex << "\nz0 info\nquit\n";
  failing_lines = {};
  const std::string dual = run_script_on("mpc5516");
  EXPECT_NE(dual.find(">z0 whereis " + std::string(sub_hex) + "\n" + sub_hex + " = sub\n>clearmap\n>z0 whereis " +
                      sub_hex + "\n" + sub_hex + " = " + sub_hex + "\n>z0 info\nNo mapfile currently loaded.\n"),
            std::string::npos)
      << dual;
}

// The command-line options on the simulated board: the good ones take effect and the script runs; each
// bad one ends the program with its text and exit code 1.
TEST_F(E2EShell, CommandLineOptions) {
  std::ofstream(dir / "t.mac") << "logfile opt.log\nspr 11f\nquit\n";
  std::ofstream(dir / "home" / "reset.mac") << "rem in reset script\n";
  const std::string t = (dir / "t.mac").string();
  ASSERT_EQ(wait_for(start_with({"reset_delay", "500", "QUIET", "LPT1", "-RESETFILE", "reset.mac", "IO_DELAY_CNT",
                                 "2", "-SCRIPTFILE", t}),
                     30),
            0)
      << slurp(dir / "stderr");
  EXPECT_NE(slurp(dir / "home" / "opt.log").find(">spr 11f\nSPR287=$8"), std::string::npos);
  // RUNNING attaches to the board's running core; offscreen the key is taken at once.
  ASSERT_EQ(wait_for(start_with({"RUNNING", "-SCRIPTFILE", t}), 30), 0) << slurp(dir / "stderr");
  EXPECT_NE(slurp(dir / "stderr").find("RUNNING: nobody to press a key; the core was halted at once."),
            std::string::npos);

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"IO_DELAY_CNT", "0"}, "Error in io_delay_cnt number on command line."},
      {{"RESET_DELAY", "70000"}, "Error in reset_delay number on command line."},
      {{"PCI_DELAY", "zz"}, "Error in PCI_DELAY number on command line."},
      // The box: the parameter upper-cased, then the reason on a line of its own.
      {{"go"}, "Error - invalid command line parameter.(GO)\ngo: a command word, not an option of the command line"},
      {{"nofile.elf"}, "Error - invalid command line parameter.(NOFILE.ELF)\nnofile.elf: No such file or directory"},
      {{"-RESETFILE", "missing.mac"}, "Error in -resetfile parameter. File not found."},
      {{"FALGORITHM"}, "Error in FALGORITHM parameter."},
      {{"LPTADDR", "2BC"}, "No parallel port device has the address $02BC."},
      {{"FBASEADDR"}, "Error in FBASEADDR parameter."},
      {{"-SCRIPTFILE"}, "Error in -scriptfile parameter."},
      {{"BDM_SPEED"}, "Error in PCI_DELAY number on command line."},
      {{"t.mac"}, "Error - command line load file specified, but not load type (RAM / FLASH)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wait_for(start_with(c.args), 30), 1) << c.err;
    EXPECT_NE(slurp(dir / "stderr").find(c.err), std::string::npos) << slurp(dir / "stderr");
  }
}

// TIME runs to a trap and gives the board time; BGND_TIME records the runs between stops; a script
// with SHOWTRACE ends (offscreen the trace window does not wait).
TEST_F(E2EShell, TimedRunsAndTheTraceWindowThroughTheProgram) {
  build_sram_elf(dir, "prog",
                 "  li 3,0\n"
                 "loop:\n  addi 3,3,1\n  cmpwi 3,100\n  blt loop\n  tw 31,0,0\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\ntime\ntrace 40000000 4000000C\n"
                                  "showtrace\nbgnd_time 2\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  const char* expected[] = {
      ">time\nWaiting for keystroke or breakpoint ...\n",
      "A trap taken debug event occured.(DBSR=$01000000)\n",
      "Total time > ",
      ">trace 40000000 4000000C\n",
      "Press F7 to view trace buffer.\n",
      ">showtrace\n",
      ">bgnd_time 2\nRecording time between BGND instructions, Press any key to stop.\n",
      "First and last times may not be accurate!\nPC=40000010 DELTA_TIME=",
  };
  size_t at = 0;
  for (const char* e : expected) {
    const size_t found = log.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\nlog:\n" << log;
    at = found;
  }
}

// A VLE program (SRAM page switched to VLE through MAS0/MAS2 and tlbre/tlbwe) stops at a software
// breakpoint (entry 5, after four hardware ones) on its own address: one step then runs the
// instruction under the restored opcode, se_mtlr, and LR holds the count.
TEST_F(E2EShell, VleSoftwareBreakpointThroughTheProgram) {
  build_sram_elf(dir, "v",
                 "  se_li 3,1\n"
                 "  se_addi 3,1\n  se_addi 3,1\n  se_mtlr 3\n  se_b .\n", "-mvle");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nspr 270 10030000\nexecute_opcode 7C000764\n"
                                  "spr 272 40000028\nexecute_opcode 7C0007A4\nload v.elf\nbr 40001000\n"
                                  "br 40001004\nbr 40001008\nbr 4000100C\nbr 40000006\ngo\nspr 8\nstep\n"
                                  "spr 8\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  const std::string expected =
      ">go\nWaiting for keystroke or breakpoint ...\nPreset breakpoint encountered.\n>spr 8\nSPR8=$00000000\n"
      ">step\n>spr 8\nSPR8=$00000003\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  EXPECT_EQ(log.find("instruction address compare"), std::string::npos) << log;
}

namespace {

// Each text found in the log after the one before it; the position of the last.
size_t expect_in_order(const std::string& log, std::initializer_list<const char*> texts) {
  size_t at = 0;
  for (const char* e : texts) {
    const size_t found = log.find(e, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << "missing in order: " << e << "\nlog:\n" << log;
      return std::string::npos;
    }
    at = found;
  }
  return at;
}

}  // namespace

// Both cores of the dual-core device: RESET leaves Z0 released and in debug mode; the "Z0" prefix sets its PC.
// Z1 runs li 3,7 / mtlr 3 / tw at 0x40000000, Z0 the VLE se_li 3,9 / se_mtlr 3 / tw at 0x40000100. The first
// STEPALL moves each core by one instruction (LR still 0 on both), the second by one more (both mtlr done);
// GOALL then runs both to their own traps.
TEST_F(E2EShell, GoAllAndStepAllOnBothCores) {
  build_sram_elf(dir, "prog",
                 "  li 3,7\n  mtlr 3\n  tw 31,0,0\n  .org 0x100\n  .short 0x4893, 0x0093\n  .long 0x7FE00008\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\nz0 pc 40000100\nstepall\nspr 8\nz0 spr 8\n"
                                  "stepall\nspr 8\nz0 spr 8\ngoall\nquit\n";
  const std::string log = run_script_on("mpc5516");
  const size_t at = expect_in_order(
      log, {"MPC5516 Device detected.\n",
            ">z0 pc 40000100\n>stepall\n>spr 8\nSPR8=$00000000\n>z0 spr 8\nSPR8=$00000000\n",
            ">stepall\n>spr 8\nSPR8=$00000007\n>z0 spr 8\nSPR8=$00000009\n",
            ">goall\nWaiting for keystroke or breakpoint ...\n"});
  ASSERT_NE(at, std::string::npos);
  const std::string rest = log.substr(at);
  EXPECT_NE(rest.find("Z0 Core : A trap taken debug event occured.(DBSR=$01000000)\n"), std::string::npos) << log;
  EXPECT_NE(rest.find("Z1 Core : A trap taken debug event occured.(DBSR=$01000000)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("checkstop"), std::string::npos) << log;
}

// TIME and BGND_TIME against a hand count. The board runs 100 instructions per microsecond, so a
// bdnz loop of 1,000,000 passes plus its three set-up instructions takes 10.000 ms of board time. Each
// printed time also holds the cable traffic that notices and saves the stop, measured here by a TIME of a
// lone tw; stops are seen once per status poll, so the loop's share matches within one poll (0.2 ms).
// BGND_TIME times the same loop between software-breakpoint words.
TEST_F(E2EShell, TimeAndBgndTimeMatchAHandCount) {
  build_sram_elf(dir, "prog",
                 "  lis 4,0xF\n  ori 4,4,0x4240\n  mtctr 4\nl1:\n  bdnz l1\n  tw 31,0,0\n  tw 31,0,0\n"
                 "bg:\n  lis 4,0xF\n  ori 4,4,0x4240\n  mtctr 4\nl2:\n  bdnz l2\n  .long 0\n  b bg\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\ntime\npc 40000014\ntime\npc 40000018\n"
                                  "bgnd_time 2\nquit\n";
  const std::string log = run_script_on("mpc5554");
  // The numbers after each marker, in order.
  auto values = [&](const std::string& marker) {
    std::vector<double> v;
    for (size_t p = log.find(marker); p != std::string::npos; p = log.find(marker, p + 1))
      v.push_back(std::stod(log.substr(p + marker.size())));
    return v;
  };
  const std::vector<double> total = values("Total time > ");
  const std::vector<double> delta = values("DELTA_TIME=");
  ASSERT_EQ(total.size(), 2u) << log;
  ASSERT_EQ(delta.size(), 2u) << log;
  const double loop_ms = 1000003 / 100000.0, poll_ms = 0.2;
  EXPECT_NEAR(total[0] - total[1], loop_ms, poll_ms) << log;
  EXPECT_GT(total[1], 0.0) << log;
  for (double d : delta) EXPECT_NEAR(d - total[1], loop_ms, poll_ms) << log;
  EXPECT_NE(log.find("PC=4000002C DELTA_TIME="), std::string::npos) << log;  // after the breakpoint word
}

namespace {

// The debugger's link settings: the port, the interface choice and the [PORT] entries, without the
// connection dialog; the screen type is the offscreen screen's, so the desktop is not replaced.
void write_link_desktop(const fs::path& home, int port, int interface_selection, const std::string& port_section = "") {
  std::ofstream(home / "PPsetup.dsk") << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\n[STARTUP]\nPORT="
                                      << port
                                      << "\ninterface_selection=" << interface_selection
                                      << "\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\n"
                                      << port_section;
}

// Ethernet port 61: the programmer at 127.0.0.1 on zdbsim's port, found by a discovery on loopback.
void write_ethernet_desktop(const fs::path& home, const std::string& device_port) {
  write_link_desktop(home, 61, 3,
                     "IP=127.0.0.1\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + device_port + "\nUDP_BROADCAST=127.255.255.255\n");
}

// The log without its download times, which differ from run to run.
std::string without_times(const std::string& log) {
  std::istringstream in(log);
  std::string out, line;
  while (std::getline(in, line))
    if (line.find("time was") == std::string::npos) out += line + "\n";
  return out;
}

// A small program, memory, registers, SPRs, stepping and a Nexus register round trip; on the dual-core
// device the same on the second core.
void write_link_script(const fs::path& dir, bool dual_core) {
  build_sram_elf(dir, "prog", "  li 3,0\n  addi 3,3,1\n  addi 3,3,1\n  mtlr 3\n  tw 31,0,0\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\nr5 C0DE0005\nr5\nspr 110 A5A5F00D\nspr 110\n"
                                  "step 4\npc\nspr 8\nfill 40000200 4000021F 5A\nwritenexusreg 9 40000300\n"
                                  "readnexusreg 9\n"
                               << (dual_core ? "z0 r5 12345678\nz0 r5\nz0 spr 110 0BADF00D\nz0 spr 110\n" : "")
                               << "quit\n";
}

// Texts that must appear in the log in this order.
void expect_in_order(const std::string& log, std::initializer_list<std::string> texts) {
  size_t at = 0;
  for (const std::string& e : texts) {
    const size_t found = log.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\nlog:\n" << log;
    at = found + e.size();
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

std::string E2EShell::parallel_cable_log(const char* device) {
  // The link script names registers without a value: the program refuses those lines.
  failing_lines = {"r5", "pc"};
  if (std::string(device) == "mpc5516") failing_lines.push_back("z0 r5");
  write_link_script(dir, std::string(device) == "mpc5516");
  write_link_desktop(dir / "home", 1, 0);
  return without_times(run_script_on(device));
}

// Every wire carries the same script to the same answers: the parallel cable is the oracle for the USB
// cable (the in-process libusb device and the D2XX library) and the programmer unit on USB.
TEST_F(E2EShell, UsbCableAndProgrammerRunTheScriptAsTheParallelCableDoes) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    const std::string lpt = parallel_cable_log(device);
    ASSERT_NE(lpt.find("SPR8=$00000002"), std::string::npos) << lpt;
    struct Wire {
      int port, selection;
      const char* d2xx;
    } wires[] = {{21, 1, nullptr}, {21, 1, "/bin/libzdbsim_d2xx.so"}, {101, 4, nullptr}};
    for (const Wire& w : wires) {
      write_link_desktop(dir / "home", w.port, w.selection);
      if (w.d2xx) ::setenv("ZDB_D2XX", (std::string(ZDB_BINARY_DIR) + w.d2xx).c_str(), 1);
      const std::string log = without_times(run_script_on(device));
      ::unsetenv("ZDB_D2XX");
      EXPECT_EQ(log, lpt) << device << " port " << w.port << (w.d2xx ? " through the D2XX library" : "");
      // The port that opened is the one saved at the end.
      EXPECT_NE(slurp(dir / "home" / "PPsetup.dsk").find("PORT=" + std::to_string(w.port) + "\n"), std::string::npos);
    }
  }
}

// A fault on the wire ends the command whose packet it hit, with that command's message, and no other:
// a reply the cable corrupted fails the SPR write while the link holds, and the next commands run as
// before; a packet the cable never acknowledged loses the link, which nobody can recover offscreen, so
// the run ends there with exit code 1. Both devices, the USB cable through libusb and through D2XX.
TEST_F(E2EShell, AFaultOnTheWireEndsTheCommandItHitWithItsMessage) {
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nspr 110 C0DE5A5A\nspr 110 600DF00D\nspr 110\nquit\n";
  for (const char* device : {"mpc5554", "mpc5516"}) {
    for (const char* d2xx : {static_cast<const char*>(nullptr), "/bin/libzdbsim_d2xx.so"}) {
      SCOPED_TRACE(std::string(device) + (d2xx ? " through the D2XX library" : " through libusb"));
      if (d2xx) ::setenv("ZDB_D2XX", (std::string(ZDB_BINARY_DIR) + d2xx).c_str(), 1);
      write_link_desktop(dir / "home", 21, 1);
      ::setenv("ZDB_SIM_OPTIONS", "cablecorrupt:0xC0DE5A5A", 1);
      failing_lines = {"spr 110 C0DE5A5A"};
      expect_in_order(run_script_on(device), {">spr 110 C0DE5A5A\n", "Bus Error occurred during write.\n",
                                              ">spr 110 600DF00D\n>spr 110\nSPR272=$600DF00D\n>quit\n"});

      write_link_desktop(dir / "home", 21, 1);
      fs::remove(dir / "home" / "run.log");
      ::setenv("ZDB_SIM_OPTIONS", "cabledrop:0xC0DE5A5A", 1);
      ::setenv("ZDB_SIM", device, 1);
      const pid_t pid = start(dir / "t.mac");
      ::unsetenv("ZDB_SIM");
      EXPECT_EQ(wait_for(pid, 60), 1);
      EXPECT_NE(slurp(dir / "stderr").find("QVN Connection Manager: nobody to answer; Abort."), std::string::npos)
          << slurp(dir / "stderr");
      const std::string log = slurp(dir / "home" / "run.log");
      EXPECT_NE(log.find(">spr 110 C0DE5A5A\n"), std::string::npos) << log;
      EXPECT_EQ(log.find(">spr 110 600DF00D"), std::string::npos) << log;
      ::unsetenv("ZDB_SIM_OPTIONS");
      ::unsetenv("ZDB_D2XX");
    }
  }
}

// A line the assembler cannot write is said, never passed over as written: ASM into the boot ROM, which
// reads but refuses writes, says "Bus Error occurred during write." and keeps its address, so the line
// after it is tried at the same place; the same line into SRAM reads back. Both devices.
TEST_F(E2EShell, AsmIntoMemoryThatRefusesWritesSaysSo) {
  failing_lines = {"asm FFFFC000"};
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nmm.l 40000700 0\n"
                                  "asm FFFFC000\nLI R3,7\nNOP\n.\n"
                                  "asm 40000700\nLI R3,7\n.\ndump.l 40000700 40000703\nquit\n";
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    const std::string log = run_script_on(device);
    const std::string refused = "\nBus Error occurred during write.\n";
    // Each refused line is said once, at the address the ASM named; nothing follows as written.
    const size_t first = expect_in_order(log, {">asm FFFFC000\n>FFFFC000 ", ">LI R3,7", refused.c_str(), ">FFFFC000 ",
                                               ">NOP", refused.c_str(), ">FFFFC000 ", ">.\n>asm 40000700\n"});
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("UNKNOWN INPUT"), std::string::npos) << log;
    EXPECT_EQ(logged_after(log, "dump.l 40000700 40000703").back(), "40000700 38600007");
  }
}

// The stand-alone programmer as zdbsim serves it on the LAN, found by discovery (Ethernet port 61): same
// script, same log as the parallel cable.
TEST_F(E2EShell, ProgrammerOverEthernetRunsTheScriptAsTheParallelCableDoes) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    const std::string lpt = parallel_cable_log(device);
    ASSERT_NE(lpt.find("SPR8=$00000002"), std::string::npos) << lpt;
    zdb::test::ZdbsimProcess sim({"--device", device, "--udp", "0"});
    const std::string ready = sim.line();
    ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
    write_ethernet_desktop(dir / "home", ready.substr(14));
    EXPECT_EQ(without_times(run_script_on(device)), lpt) << device << " over Ethernet";
    EXPECT_NE(slurp(dir / "home" / "PPsetup.dsk").find("PORT=61\n"), std::string::npos);
  }
}

// The stand-alone programmer on a serial line, COM1 being zdbsim's pseudo-terminal (port 41): same
// script, same log as the parallel cable. The script moves about 200 KB of frames, 27 s when paced at
// 115,200 baud; a pseudo-terminal has no rate to keep, so the frames go whole (SERIAL_PACING=0).
TEST_F(E2EShell, ProgrammerOverSerialRunsTheScriptAsTheParallelCableDoes) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    const std::string lpt = parallel_cable_log(device);
    ASSERT_NE(lpt.find("SPR8=$00000002"), std::string::npos) << lpt;
    const std::string link = (dir / "com1").string();
    zdb::test::ZdbsimProcess sim({"--device", device, "--pty", link});
    ASSERT_EQ(sim.line(), "pty " + link);
    write_link_desktop(dir / "home", 41, 2, "COM1=" + link + "\nSERIAL_PACING=0\n");
    EXPECT_EQ(without_times(run_script_on(device)), lpt) << device << " over the serial line";
    EXPECT_NE(slurp(dir / "home" / "PPsetup.dsk").find("PORT=41\n"), std::string::npos);
  }
}

// A newer update file for the simulated USB cable: offscreen nobody can watch an update, so the
// program only notes it, sends the cable nothing of the update and ends normally. An empty file with a
// higher number is no update and hides nothing.
TEST_F(E2EShell, AnUpdateFileForTheCableIsOnlyNotedOffscreen) {
  const fs::path data = dir / "data";
  fs::copy(fs::path(ZDB_SOURCE_DIR) / "data", data, fs::copy_options::recursive);
  std::ofstream(data / "USBTBPPCJTAG20_ENS.399") << "S107000001020304EE\nS9030000FC\n";
  std::ofstream(data / "USBTBPPCJTAG20_ENS.998");
  std::ofstream(dir / "quit.mac") << "quit\n";
  ASSERT_EQ(wait_for(start(dir / "quit.mac"), 30), 0) << slurp(dir / "stderr");
  {
    zdb::platform::IniFile desk((dir / "home" / "PPsetup.dsk").string());
    desk.write_integer("STARTUP", "PORT", 21);
  }
  std::ofstream(dir / "t.mac") << "logfile run.log\nspr 11f\nquit\n";
  ::setenv("ZDB_DATA", data.c_str(), 1);
  const pid_t pid = start(dir / "t.mac");
  ::unsetenv("ZDB_DATA");
  ASSERT_EQ(wait_for(pid, 60), 0) << slurp(dir / "stderr");
  const std::string err = slurp(dir / "stderr");
  EXPECT_NE(err.find("Note - Firmware update 3.99 found for this interface; not started in an unattended run."),
            std::string::npos) << err;
  EXPECT_EQ(err.find("9.98"), std::string::npos) << err;
  EXPECT_EQ(err.find("Erasing"), std::string::npos);
  EXPECT_NE(slurp(dir / "home" / "run.log").find("SPR287=$"), std::string::npos);
}

// Every simulated device connects from a new settings folder, runs the script and quits with 0; the
// settings are saved on the way out.
TEST_F(E2EShell, EveryDeviceConnectsRunsTheScriptAndQuits) {
  std::ofstream(dir / "t.mac") << "logfile run.log\nspr 11f\nquit\n";
  const char* devices[] = {"mpc5554", "mpc5553", "mpc5534", "mpc5565", "mpc5566", "mpc5567", "mpc5516"};
  std::vector<pid_t> pids;
  for (const char* device : devices) {
    ::setenv("ZDB_SIM", device, 1);
    pids.push_back(start(dir / "t.mac", device, std::string("err_") + device));
  }
  ::unsetenv("ZDB_SIM");
  for (size_t i = 0; i < pids.size(); ++i) {
    SCOPED_TRACE(devices[i]);
    EXPECT_EQ(wait_for(pids[i], 60), 0) << slurp(dir / (std::string("err_") + devices[i]));
    EXPECT_NE(slurp(dir / devices[i] / "run.log").find("SPR287=$"), std::string::npos);
    zdb::platform::IniFile desk((dir / devices[i] / "PPsetup.dsk").string());
    EXPECT_EQ(desk.read_integer("STARTUP", "PORT", 0), 1);
    EXPECT_EQ(desk.read_integer("STARTUP", "SHOWDIALOG", 7), 0);
    EXPECT_TRUE(desk.value_exists("SCRIPTFILE", "RESET_SCRIPT_FILE"));
  }
}

// -RESETFILE: the script runs after every reset in the mode the settings give, GO in it is refused
// and GOTIL runs, a RESET inside it does not run it again; -RESETFILEOFF and a missing configured
// script say so. The command line's script is not kept in the settings.
TEST_F(E2EShell, ResetScriptModesAndWhatTheScriptMayRun) {
  std::ofstream(dir / "quit.mac") << "quit\n";
  ASSERT_EQ(wait_for(start(dir / "quit.mac"), 30), 0) << slurp(dir / "stderr");
  const fs::path desktop = dir / "home" / "PPsetup.dsk";
  const std::string reset = (dir / "home" / "reset.mac").string();
  std::ofstream(reset) << "rem in reset\ngo\npc 40000000\ngotil 40000008\nreset\n";
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nquit\n";
  // A refused command and a missing script are failures: the run says which and ends with 1.
  auto run = [&](int mode, std::vector<std::string> args, const std::string& failure) {
    {
      zdb::platform::IniFile desk(desktop.string());
      desk.write_integer("SCRIPTFILE", "RESET_SCRIPT_FILE_RUN_MODE", mode);
      desk.save();
    }
    args.insert(args.end(), {"-SCRIPTFILE", (dir / "t.mac").string()});
    EXPECT_EQ(wait_for(start_with(args), 30), failure.empty() ? 0 : 1) << slurp(dir / "stderr");
    if (!failure.empty()) EXPECT_NE(slurp(dir / "stderr").find(failure), std::string::npos) << slurp(dir / "stderr");
    return slurp(dir / "home" / "run.log");
  };
  const std::string go_refused = "Command \"go\" failed: Command (GO) not supported in reset scriptfile";

  std::string log = run(0, {"-RESETFILE", "reset.mac"}, go_refused);
  expect_in_order(log, {">reset\n", "Starting reset script (" + reset + ") ... \n", ">go\n",
                        "Command (GO) not supported in reset scriptfile\n", ">gotil 40000008\n",
                        "Waiting for keystroke or gotil location reached ...\n", ">reset\n",
                        "Reset script (" + reset + ") completed.\n"});
  // The cleared SRAM's first word stops the core before 40000008: that is not the location reached.
  EXPECT_EQ(log.find("Preset breakpoint encountered."), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "Starting reset script"), 1u);

  log = run(5, {"-RESETFILE", "reset.mac"}, go_refused);  // 5 is silent
  expect_in_order(log, {">reset\n", "Running reset script silently (" + reset + ") ... Done.\n"});
  EXPECT_EQ(log.find(">go"), std::string::npos);

  log = run(1, {"-RESETFILE", "reset.mac", "-RESETFILEOFF"}, "");
  expect_in_order(log, {">reset\n", "WARNING - NO RESET SCRIPT FILE HAS BEEN CONFIGURED TO RUN!!!\n",
                        "CONFIGURATION -> AUTOMATED SCRIPT OPTIONS\n"});

  {
    zdb::platform::IniFile desk(desktop.string());
    EXPECT_NE(desk.read_string("SCRIPTFILE", "RESET_SCRIPT_FILE", ""), reset);
    desk.write_bool("SCRIPTFILE", "RUN_RESET_SCRIPT_FILE", true);
    desk.write_string("SCRIPTFILE", "RESET_SCRIPT_FILE", "init.mac");
    desk.save();
  }
  log = run(1, {}, "Command \"reset\" failed: Reset script file not found(");
  EXPECT_NE(log.find("Reset script file not found(" + (dir / "home" / "init.mac").string() + ")."),
            std::string::npos)
      << log;

  EXPECT_EQ(wait_for(start_with({"-RESETFILE", "missing.mac"}), 30), 1);
  EXPECT_NE(slurp(dir / "stderr").find((dir / "home" / "missing.mac").string()), std::string::npos);
}

// A port that does not open shows the dialog; offscreen it answers Abort with its reason and the
// program ends with 1. A settings file naming no port does the same.
TEST_F(E2EShell, APortThatDoesNotOpenEndsInTheDialog) {
  std::ofstream(dir / "quit.mac") << "quit\n";
  ASSERT_EQ(wait_for(start(dir / "quit.mac"), 30), 0) << slurp(dir / "stderr");
  {
    zdb::platform::IniFile desk((dir / "home" / "PPsetup.dsk").string());
    desk.write_string("STARTUP", "PORT", "500");
    desk.save();
  }
  EXPECT_EQ(wait_for(start(dir / "quit.mac"), 30), 1);
  const std::string err = slurp(dir / "stderr");
  expect_in_order(err, {"No port to open: the settings name none (PORT outside 1..119).",
                        "QVN Connection Manager: Can't communicate with the target processor!",
                        "QVN Connection Manager: nobody to answer; Abort."});
  // A start-up that never connected leaves the settings as they were.
  zdb::platform::IniFile desk((dir / "home" / "PPsetup.dsk").string());
  EXPECT_EQ(desk.read_string("STARTUP", "PORT", ""), "500");
  EXPECT_EQ(desk.read_integer("STARTUP", "SHOWDIALOG", 7), 0);
}

// The programmer goes away in the middle of a script: the next command's exchanges fail, the connection
// dialog takes over and, with nobody to answer, ends the run with exit code 1 and a clear line; no value
// is printed as read.
TEST_F(E2EShell, AProgrammerThatGoesAwayMidScriptEndsTheRunClearly) {
  zdb::test::ZdbsimProcess sim({"--device", "mpc5554", "--udp", "0"});
  const std::string ready = sim.line();
  ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
  write_ethernet_desktop(dir / "home", ready.substr(14));
  std::string script = "logfile run.log\nrem gone\n";
  for (int i = 0; i < 20; ++i) script += "delay 100\n";
  std::ofstream(dir / "t.mac") << script << "step\nspr 8\nquit\n";
  const pid_t pid = start(dir / "t.mac");
  ASSERT_TRUE(wait_for_text(dir / "home" / "run.log", ">rem gone")) << slurp(dir / "stderr");
  sim.stop();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for(pid, 60), 1) << slurp(dir / "stderr");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(45));
  EXPECT_NE(slurp(dir / "stderr").find("nobody to answer; Abort."), std::string::npos) << slurp(dir / "stderr");
  EXPECT_EQ(slurp(dir / "home" / "run.log").find("SPR8="), std::string::npos) << slurp(dir / "home" / "run.log");
}

// C designators as command parameters on the stopped board, through the program: the RAM fixture
// loaded into SRAM with R1 set, stopped at the entry of several functions; each designator goes into
// SPRG0 (SPR $110, which the program never uses) and is read back. Globals, members, indexes, `&`, `*`, `->` (pointers set by FILL.L, itself
// given designators) and function statics equal gdb's addresses; the file static of the unit at
// the PC is the one found; frame locals follow gdb's frame-base rule on the stopped R1 (R1 as set,
// less the frames _start and main push, from objdump). FINDVAR's type string names the sign and size
// of ptype and sizeof, and fails on a static out of scope.
TEST_F(E2EShell, DesignatorsOnTheStoppedBoardGiveGdbsAddresses) {
  const std::string elf = (dir / "app_ram.elf").string();
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf", elf);
  struct Stop {
    std::string function;
    std::vector<std::pair<std::string, std::string>> globals;  // ours, gdb's
    std::vector<std::string> locals;
  };
  const std::vector<Stop> stops = {
      {"add",
       {{"&records[1].path[2].y", "&records[1].path[2].y"}, {"records[1].grid[2][3]", "&records[1].grid[2][3]"},
        {"points[3].y", "&points[3].y"}, {"uv.bytes[2]", "&uv.bytes[2]"}, {"table3[1][2][3]", "&table3[1][2][3]"},
        {"matrix[2][1]", "&matrix[2][1]"}, {"*records", "&records[0]"}, {"&counter", "&counter"},
        {"hidden", "&hidden"}, {"rec_ptr->next", "&records[1].next"}, {"rec_ptr->path[1].x", "&records[1].path[1].x"},
        {"*int_ptr", "&matrix[1][2]"}},
       {"a", "b", "s"}},
      {"twice", {{"calls", "&twice::calls"}, {"corners[2].y", "&corners[2].y"}}, {"v"}},
      {"sum_matrix", {{"&matrix[1][0]", "&matrix[1][0]"}}, {"i", "j", "total"}},
      {"apply", {{"hidden", "&hidden"}, {"op_table[1]", "&op_table[1]"}}, {}},
  };
  // What gdb says: addresses (the unit of the function listed first, for file statics) and frame offsets.
  std::string gdb = "gdb-multiarch -batch -nx -iex 'set width 0' -iex 'set debuginfod enabled off'";
  for (const Stop& s : stops) {
    gdb += " -ex 'list " + s.function + "' -ex 'info scope " + s.function + "'";
    for (const auto& g : s.globals) gdb += " -ex 'print " + g.second + "'";
  }
  // FINDVAR's type string names a built-in type by sign and size: those of ptype and sizeof.
  const std::vector<std::string> typed = {"ushort_val", "fval", "counter", "bigval", "ubig", "vcounter", "bytes8[1]"};
  for (const std::string& v : typed) gdb += " -ex 'ptype " + v + "' -ex 'print sizeof(" + v + ")'";
  std::istringstream answers(tool(gdb + " " + elf));
  std::vector<uint32_t> addresses;
  std::map<std::string, int32_t> offsets;  // "function.local"
  std::string function;
  const std::regex scope(R"(^Scope for (\w+):)"), print(R"(^\$\d+ = .*(0x[0-9a-f]+))"),
      frame(R"(^Symbol (\w+) is a variable at frame base reg \$r1 offset 0\+(-?\d+))");
  const std::regex ptype(R"(^type = (.*))"), size(R"(^\$\d+ = (\d+)$)");
  std::smatch m;
  std::vector<std::string> kinds;  // "u4", "s2", "f8" ... per typed variable
  for (std::string l; std::getline(answers, l);) {
    if (std::regex_search(l, m, scope)) function = m[1];
    else if (std::regex_search(l, m, size)) kinds.back() += m[1].str();
    else if (std::regex_search(l, m, print)) addresses.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
    else if (std::regex_search(l, m, frame)) offsets[function + "." + m[1].str()] = std::stoi(m[2]);
    else if (std::regex_search(l, m, ptype)) {
      const std::string t = m[1];
      kinds.push_back(t.find("float") != std::string::npos || t.find("double") != std::string::npos ? "f"
                      : t.find("unsigned") != std::string::npos || t == "u8"                        ? "u"
                                                                                                     : "s");
    }
  }
  ASSERT_EQ(kinds.size(), typed.size());
  const std::map<std::string, std::string> builtin = {
      {"signed char", "s1"},   {"unsigned char", "u1"},      {"signed short int", "s2"}, {"unsigned short int", "u2"},
      {"signed long", "s4"},   {"unsigned long", "u4"},      {"signed long long", "s8"}, {"unsigned long long", "u8"},
      {"float", "f4"},         {"double", "f8"}};
  // Both callers push one frame each before the stops ("stwu r1,-N(r1)").
  uint32_t r1 = 0x40007F00;
  const std::string code = tool("powerpc-linux-gnu-objdump -d " + elf);
  for (const char* caller : {"<_start>:", "<main>:"}) {
    const std::string from_caller = code.substr(code.find(caller));
    ASSERT_TRUE(std::regex_search(from_caller, m, std::regex(R"(stwu\s+r1,-(\d+)\(r1\))")));
    r1 -= static_cast<uint32_t>(std::stoul(m[1]));
  }

  std::ostringstream script;
  script << "logfile run.log\nreset\nload app_ram.elf\nr1 40007F00\n"
         << "fill.l rec_ptr rec_ptr &records[1]\nfill.l int_ptr int_ptr &matrix[1][2]\n";
  std::vector<std::pair<std::string, uint32_t>> expected;
  size_t next_address = 0;
  for (const Stop& s : stops) {
    script << "br " << s.function << "\ngo\nnobr\n";
    for (const auto& g : s.globals) expected.emplace_back(g.first, addresses.at(next_address++));
    for (const std::string& l : s.locals)
      expected.emplace_back(l, r1 + static_cast<uint32_t>(offsets.at(s.function + "." + l)));
    for (size_t i = expected.size() - s.globals.size() - s.locals.size(); i < expected.size(); ++i)
      script << "spr 110 " << expected[i].first << "\nspr 110\n";
  }
  for (const std::string& v : typed) script << "findvar " << v << "\n";
  script << "findvar calls\nquit\n";  // twice's static, out of scope in apply
  ASSERT_EQ(next_address, addresses.size());
  std::ofstream(dir / "t.mac") << script.str();
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  size_t at = 0;
  for (const auto& [designator, address] : expected) {
    char want[64];
    std::snprintf(want, sizeof want, "\n>spr 110\nSPR272=$%08X\n", address);
    const std::string text = ">spr 110 " + designator + want;
    const size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << text << "\nlog:\n" << log;
    at = found;
  }
  for (size_t i = 0; i < typed.size(); ++i) {
    const size_t found = log.find(">findvar " + typed[i] + "\n", at);
    ASSERT_NE(found, std::string::npos) << typed[i] << "\nlog:\n" << log;
    at = found;
    const std::string rest = log.substr(at, log.find(">findvar", at + 1) - at);
    ASSERT_TRUE(std::regex_search(rest, m, std::regex("type string = (.*)\n"))) << rest;
    EXPECT_EQ(builtin.count(m[1]) ? builtin.at(m[1]) : m[1].str(), kinds[i]) << typed[i] << ": " << rest;
    EXPECT_NE(rest.find("TRUE. Symbol has evaluated."), std::string::npos) << rest;
  }
  EXPECT_NE(log.find(">findvar calls\n", at), std::string::npos);
  EXPECT_NE(log.find("FALSE. Failure evaluating symbol.", log.find(">findvar calls\n", at)), std::string::npos) << log;
}

// The variables windows on the loaded RAM program: VAR, VAR.B/.W/.L/.S and VAR2 lines as SNAPSHOT logs
// them, each value as gdb prints it from the same file.
TEST_F(E2EShell, VariablesWindowsShowTheLoadedProgramsValues) {
  const std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
  fs::copy_file(elf, dir / "app.elf");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app.elf\n"
                                  "var initialised\nvar.b initialised\nvar.w answer\nvar.l bigval\n"
                                  "var.s message 5\nvar2 favourite\nvar2 &counter\nvar2 no_such_name\n"
                                  "var2 dvals[2]\nsnapshot\nquit\n";
  const std::string log = run_script_on("mpc5554");
  const std::string gdb = tool("gdb-multiarch -batch -nx -ex 'print/x initialised' -ex 'print/x answer' "
                               "-ex 'print favourite' -ex 'print &counter' -ex 'print/x bigval' "
                               "-ex 'print dvals[2]' " + elf);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex(
      R"(\$1 = 0x(\w+)\n\$2 = 0x(\w+)\n\$3 = (\w+)\n\$4 = \(int \*\) 0x(\w+) <counter>\n\$5 = 0x(\w+)\n\$6 = (\S+))")))
      << gdb;
  auto hex = [](const std::string& digits, size_t width) {
    std::string u = digits;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::string(width > u.size() ? width - u.size() : 0, '0') + u;
  };
  const uint64_t big = std::stoull(m[5], nullptr, 16);
  const std::string rows[] = {
      "Variables Window 1 - SNAPSHOT",
      "initialised : $" + hex(m[1], 8),
      "initialised : $00",  // the first byte of the int
      "answer : $0000",
      "bigval : $" + hex(std::to_string(big >> 32), 8),
      "message : 'hello'",
      "",
      "Variables Window 2 - SNAPSHOT",
      "favourite : " + m[3].str(),
      "&counter : $" + hex(m[4], 8),
      "no_such_name : [Unknown]",
      "dvals[2] : -3.0000000000000000E+00",
      "",
  };
  size_t at = 0;
  for (const std::string& r : rows) {
    const size_t found = log.find(boxed(r), at);
    EXPECT_NE(found, std::string::npos) << r << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(m[6].str(), "-3");
}

namespace {

// gdb-multiarch on the ELF running under qemu-ppc, stopped at its label "checkpoint": what each command
// prints, in order.
std::vector<std::string> gdb_at_checkpoint(const fs::path& dir, const std::string& elf,
                                           const std::vector<std::string>& commands) {
  const std::string sock = (dir / "qemu.sock").string();
  const pid_t qemu = ::fork();
  if (qemu == 0) {
    ::execlp("qemu-ppc", "qemu-ppc", "-g", sock.c_str(), elf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 100 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string gdb = "timeout -k 5 60 gdb-multiarch -batch -nx -iex 'set width 0' -iex 'set confirm off' "
                    "-iex 'set debuginfod enabled off' -ex 'target remote " + sock +
                    "' -ex 'break *checkpoint' -ex continue";
  for (const std::string& c : commands) gdb += " -ex 'echo @@\\n' -ex '" + c + "'";
  const std::string out = tool(gdb + " -ex 'echo @@\\n' -ex kill " + elf);
  ::kill(qemu, SIGKILL);
  ::waitpid(qemu, nullptr, 0);
  std::vector<std::string> answers;
  for (size_t at = out.find("@@\n"); at != std::string::npos;) {
    const size_t next = out.find("@@\n", at + 3);
    if (next == std::string::npos) break;
    answers.push_back(out.substr(at + 3, next - at - 3));
    at = next;
  }
  EXPECT_EQ(answers.size(), commands.size()) << "qemu-ppc and gdb-multiarch are needed\n" << out;
  answers.resize(commands.size());
  return answers;
}

// The value gdb printed last on its answer: "$1 = 0x1f" -> 31, "$2 = -20" -> -20.
int64_t gdb_number(const std::string& answer) {
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex(R"((-?)(0x[0-9a-f]+|\d+)\s*(<[^>]*>)?\s*$)"))) return 0x7EADBEEF;
  const int64_t v = static_cast<int64_t>(std::stoull(m[2], nullptr, 0));
  return m[1].length() ? -v : v;
}

std::string hex_digits(uint64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", width, static_cast<unsigned long long>(v));
  return buf;
}

// The bytes an "x/Nxb" printed, in order.
std::vector<unsigned> gdb_bytes(const std::string& answer) {
  std::vector<unsigned> bytes;
  std::istringstream rows(answer);
  for (std::string row; std::getline(rows, row);) {
    const size_t colon = row.find(":\t");
    if (colon == std::string::npos) continue;
    std::istringstream words(row.substr(colon + 2));
    for (std::string w; words >> w;) bytes.push_back(static_cast<unsigned>(std::stoul(w, nullptr, 16)));
  }
  return bytes;
}

}  // namespace

// The variables program stopped at its checkpoint on the simulated MPC5554: every VAR, VAR.B/.W/.L/.S and VAR2
// line of the snapshot as gdb prints the same ELF stopped at the same PC under qemu-ppc (values set at run
// time, nested members, pointer steps, both lists, enums, NaNs, _Bool, char[], a register variable).
TEST_F(E2EShell, VariablesWindowsAgreeWithGdbAtTheSameStop) {
  const std::string elf = (dir / "app_vars.elf").string();
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_vars.elf", elf);
  using Show = std::function<std::string(const std::string&)>;
  const auto sig = [](int width) {
    return Show([width](const std::string& a) {
      const int64_t v = gdb_number(a);
      return std::string(v < 0 ? "-$" : "$") + hex_digits(static_cast<uint64_t>(v < 0 ? -v : v), width);
    });
  };
  const auto uns = [](int width) {
    return Show([width](const std::string& a) {
      return "$" + hex_digits(static_cast<uint64_t>(gdb_number(a)) & ((1ull << (4 * width)) - 1), width);
    });
  };
  const auto bytes = [](const std::string& prefix) {
    return Show([prefix](const std::string& a) {
      std::string t = prefix + "$";
      for (unsigned b : gdb_bytes(a)) t += hex_digits(b, 2) + " ";
      return t.substr(0, t.size() - 1);
    });
  };
  const auto real = [](const char* format) {
    return Show([format](const std::string& a) {
      const std::string v = a.substr(a.find(" = ") + 3);
      if (v.find("nan") != std::string::npos) return std::string("[Not a Number]");
      char buf[64];
      std::snprintf(buf, sizeof buf, format, std::strtod(v.c_str(), nullptr));
      return std::string(buf);
    });
  };
  const Show word = [](const std::string& a) {  // an enumerator's name, or its value when none matches
    const std::string v = a.substr(a.find(" = ") + 3, a.find('\n') - a.find(" = ") - 3);
    if (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-')
      return "[Unknown Enum Value] $" + hex_digits(static_cast<uint32_t>(std::stoll(v)), 8);
    return v == "true" ? std::string("True") : v == "false" ? std::string("False") : v;
  };
  const Show chars = [](const std::string& a) {
    std::string t = "'";
    for (unsigned b : gdb_bytes(a)) t += b >= 32 && b < 128 ? static_cast<char>(b) : '.';
    return t + "'";
  };
  const Show reg = [](const std::string& a) {  // "Symbol kept is a variable in $r30." then its value
    std::smatch m;
    std::regex_search(a, m, std::regex(R"(in \$r(\d+))"));
    return "Register GPR" + m[1].str() + " : $" + hex_digits(static_cast<uint32_t>(gdb_number(a)), 8);
  };
  struct Row {
    std::string command, gdb;
    Show show;
  };
  const std::vector<Row> rows = {
      {"var nest", "x/8xb &nest", bytes("[Structure] : ")},
      {"var nest.id", "print nest.id", sig(8)},
      {"var nest.in.tag[2]", "print/x nest.in.tag[2]", uns(2)},
      {"var nest.u.word", "print/x nest.u.word", uns(8)},
      {"var nest.pair[1].s", "print nest.pair[1].s", sig(4)},
      {"var nest.flags", "print nest.flags", uns(8)},
      {"var nest.mode", "print nest.mode", uns(8)},
      {"var nest.delta", "print nest.delta", sig(8)},
      {"var grid2[2][1]", "print grid2[2][1]", sig(8)},
      {"var cube[1][2][3]", "print cube[1][2][3]", sig(4)},
      {"var cube[0][1][2]", "print cube[0][1][2]", sig(4)},
      {"var po", "print/x po", uns(8)},
      {"var *po", "x/8xb po", bytes("[Structure] : ")},
      {"var po->in.s", "print po->in.s", sig(4)},
      {"var **ppo", "x/8xb *ppo", bytes("[Structure] : ")},
      {"var (*ppo)->u.b[3]", "print/x (*ppo)->u.b[3]", uns(2)},
      {"var head->next->next", "print/x head->next->next", uns(8)},
      {"var head->next->next->value", "print head->next->next->value", sig(8)},
      {"var head->next->next->next", "print/x head->next->next->next", uns(8)},
      {"var ring->next->next", "print/x ring->next->next", uns(8)},
      {"var lvl_neg", "print lvl_neg", word},
      {"var lvl_unknown", "print/d lvl_unknown", word},
      {"var fval", "print fval", real("%.8E")},
      {"var fnan", "print fnan", real("%.8E")},
      {"var dval", "print dval", real("%.16E")},
      {"var dnan", "print dnan", real("%.16E")},
      {"var yes", "print yes", word},
      {"var no", "print no", word},
      {"var text", "print &text", uns(8)},  // an array stands for its address
      {"var big", "print/x big", uns(8)},
      {"var sbyte", "print/d sbyte", sig(2)},
      {"var &nest.pair[1]", "print &nest.pair[1]", uns(8)},
      {"var kept", "info address kept\nprint kept", reg},
      {"var ticks", "print ticks", sig(8)},
      {"var.b big", "x/1xb &big", bytes("")},
      {"var.w big", "print/x *(unsigned short *)&big", uns(4)},
      {"var.l big", "print/x big", uns(8)},
      {"var.s text 4", "x/4xb &text", chars},
      {"var2 list3.value", "print list3.value", sig(8)},
      {"var2 &ring_b", "print &ring_b", uns(8)},
      {"var2 *head->next", "x/8xb head->next", bytes("[Structure] : ")},
  };
  std::vector<std::string> commands;
  for (const Row& r : rows) {
    std::istringstream lines(r.gdb);
    for (std::string l; std::getline(lines, l);) commands.push_back(l);
  }
  const std::vector<std::string> printed = gdb_at_checkpoint(dir, elf, commands);
  const std::string checkpoint = tool("powerpc-linux-gnu-nm " + elf + " | grep ' checkpoint$'").substr(0, 8);
  std::ostringstream script;
  script << "logfile run.log\nreset\nload app_vars.elf\nr1 40007F00\ngotil " << checkpoint << "\n";
  for (const Row& r : rows) script << r.command << "\n";
  std::ofstream(dir / "t.mac") << script.str() << "snapshot\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  size_t at = log.find("*Variables Window 1 - SNAPSHOT");
  size_t next_answer = 0;
  bool window2 = false;
  for (const Row& r : rows) {
    if (r.command.rfind("var2", 0) == 0 && !window2) {
      window2 = true;
      at = log.find("*Variables Window 2 - SNAPSHOT", at);
    }
    std::string answer;
    for (size_t n = std::count(r.gdb.begin(), r.gdb.end(), '\n') + 1; n > 0; --n) answer += printed[next_answer++];
    std::string name = r.command.substr(r.command.find(' ') + 1);
    if (r.command.rfind("var.s", 0) == 0) name = name.substr(0, name.rfind(' '));
    std::string line = name + " : " + r.show(answer);
    const size_t found = log.find(boxed(line), at);
    EXPECT_NE(found, std::string::npos) << line << "\ngdb: " << answer << "\n" << log.substr(std::min(at, log.size()));
    if (found != std::string::npos) at = found;
  }
}

// The dual-core MPC5516 with Z1 stopped at the checkpoint and Z0 put back into reset (CRP_Z0VEC): window 1
// reads Z1's values, as gdb prints them at the same stop, and window 2 (Z0) says the core is in reset.
TEST_F(E2EShell, DualCoreVariablesWindowsReadZ1AndSayZ0IsInReset) {
  const std::string elf = (dir / "app_vars.elf").string();
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_vars.elf", elf);
  const std::vector<std::string> printed = gdb_at_checkpoint(dir, elf, {"print/x nest.id", "print/x kept"});
  const std::string checkpoint = tool("powerpc-linux-gnu-nm " + elf + " | grep ' checkpoint$'").substr(0, 8);
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app_vars.elf\nr1 40007F00\ngotil " << checkpoint
                               << "\nmm.l FFFEC054 FFFFFFFF\nvar nest.id\nvar kept\nvar2 nest.id\nvar2 ticks\n"
                                  "snapshot\nquit\n";
  const std::string log = run_script_on("mpc5516");
  ASSERT_FALSE(log.empty());
  const auto hex8 = [](const std::string& answer) { return hex_digits(static_cast<uint32_t>(gdb_number(answer)), 8); };
  const std::string rows[] = {
      "Variables Window 1 - SNAPSHOT",
      "nest.id : $" + hex8(printed[0]),
      "kept : Register GPR30 : $" + hex8(printed[1]),
      "Variables Window 2 - SNAPSHOT",
      "nest.id : [Core in Reset]",
      "ticks : [Core in Reset]",
  };
  size_t at = 0;
  for (const std::string& r : rows) {
    const size_t found = log.find(boxed(r), at);
    EXPECT_NE(found, std::string::npos) << r << "\n" << log;
    if (found != std::string::npos) at = found;
  }
}

// FINDVAR on members of the variables program ends its trace with the bit field a member occupies, at the
// bit gdb places it (counted from the first byte of the storage unit the fields share); "*&head" is head
// itself: its address as a parameter, as gdb gives &head, and its value in the variables window.
TEST_F(E2EShell, FindvarShowsElfBitFieldsAndStarAmpersandGivesTheVariable) {
  const std::string elf = (dir / "app_vars.elf").string();
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_vars.elf", elf);
  const std::string gdb = tool(
      "gdb-multiarch -batch -nx -iex 'set debuginfod enabled off' -ex 'ptype/o struct outer' "
      "-ex 'print &head' " +
      elf);
  std::smatch m;
  std::map<std::string, std::pair<int, int>> at;  // member: byte offset, bit
  for (const std::string member : {"flags", "mode", "delta"}) {
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(R"(/\*\s+(\d+):\s*(\d+)\s*\|.* )" + member + R"( : \d+;)")))
        << member << "\n"
        << gdb;
    at[member] = {std::stoi(m[1]), std::stoi(m[2])};
  }
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex(R"(\) 0x([0-9a-f]+) <head>)"))) << gdb;
  const std::string head = zdb::shell::hex_long(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  const auto bit = [&](const char* member) { return (at[member].first - at["flags"].first) * 8 + at[member].second; };
  const std::string checkpoint = tool("powerpc-linux-gnu-nm " + elf + " | grep ' checkpoint$'").substr(0, 8);
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app_vars.elf\nr1 40007F00\ngotil " << checkpoint
                               << "\nfindvar nest.mode\nfindvar nest.delta\nwhereis *&head\nvar *&head\nvar head\n"
                                  "snapshot\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  const auto mode = logged_after(log, "findvar nest.mode");
  const auto delta = logged_after(log, "findvar nest.delta");
  ASSERT_GE(mode.size(), 2u);
  ASSERT_GE(delta.size(), 2u);
  EXPECT_EQ(mode[mode.size() - 2], "bit field = 5 bits from bit " + std::to_string(bit("mode")));
  EXPECT_EQ(delta[delta.size() - 2], "bit field = 6 bits from bit " + std::to_string(bit("delta")));
  EXPECT_EQ(mode.back(), "TRUE. Symbol has evaluated.");
  EXPECT_EQ(logged_after(log, "whereis *&head"), std::vector<std::string>{head + " = head"});
  const size_t vars = log.find("*Variables Window 1 - SNAPSHOT");
  ASSERT_NE(vars, std::string::npos);
  const size_t star = log.find("**&head : $", vars);
  const size_t plain = log.find("*head : $", vars);
  ASSERT_NE(star, std::string::npos) << log.substr(vars);
  ASSERT_NE(plain, std::string::npos) << log.substr(vars);
  EXPECT_EQ(log.substr(star + 11, 8), log.substr(plain + 9, 8));
}

// Modify Variable on the stopped variables program, in process on the simulated MPC5554 with the
// debugger's own wiring: what each accepted value leaves in the board's memory is what gdb prints once
// that memory is put into the same program stopped at the same PC under qemu-ppc; a refused value
// leaves the memory as it was; the register variable is written through its register command, which the
// program then uses (ticks = kept + 5).
using namespace zdb;

namespace {

// The variables program loaded on the simulated MPC5554 and stopped at its checkpoint, in process with the
// debugger's own wiring; a variables window over it.
struct E2EVariables : ::testing::Test {
  fs::path dir;
  std::string elf;
  testing_fakes::SimTarget t;
  platform::ScriptedDialogs boxes;
  struct quiet_view : windows::variables_window_view {
    bool window_visible() override { return true; }
    void show_window() override {}
    void lines_changed() override {}
  } view;
  windows::variables_window_record* window = nullptr;

  uint32_t nm(const std::string& name) {
    return static_cast<uint32_t>(std::stoul(tool("powerpc-linux-gnu-nm " + elf + " | grep ' " + name + "$'"), nullptr, 16));
  }
  void SetUp() override { start_on("mpc5554"); }
  void start_on(const char* device) {
    dir = zdb::test::fresh_program_folder("zv");
    elf = (dir / "app_vars.elf").string();
    fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_vars.elf", elf);
    debuginfo::reset_debug_stores();
    debuginfo::reset_debug_context();
    debuginfo::reset_registered_debug_readers();
    t.connect(device);
    ASSERT_FALSE(HasFatalFailure());
    zdb::test::forget_registered_seams();  // a seam the wiring leaves out fails
    wiring::start_debugger_modules();
    shell::load_target_command_table();
    shell::load_gui_command_table();
    platform::set_dialogs(&boxes);
    testing_fakes::capture_output();
    for (const std::string& c : {"load " + elf, std::string("r1 40007F00"), "gotil " + shell::hex_long(nm("checkpoint"))})
      shell::execute_command(c);
    ASSERT_EQ(ppc::target().target_pc, nm("checkpoint")) << ::testing::PrintToString(testing_fakes::output_lines());
    window = &windows::create_variables_window(&view, "");
  }
  void TearDown() override {
    platform::set_dialogs(nullptr);
    wiring::end_debugger_modules();
    windows::reset_variables_windows();
    shell::reset_command_table_state();
    shell::reset_host_commands();
    ppc::reset_reset_connect_state();
    debuginfo::reset_debug_stores();
    debuginfo::reset_debug_context();
    debuginfo::reset_registered_debug_readers();
    t.close();
    fs::remove_all(dir);
  }
};

}  // namespace

TEST_F(E2EVariables, ModifyWritesReachTheBoard) {
  auto& w = *window;
  using namespace zdb::windows;
  struct Case {
    std::string expression;
    uint8_t type, base, length;
    std::string typed, gdb, printed;  // gdb's command and what it prints after "= "
  };
  const std::vector<Case> cases = {
      {"nest.id", vt_default, base_hex, 1, "+1F", "print nest.id", "31"},
      {"po->in.s", vt_default, base_decimal, 1, "-300", "print nest.in.s", "-300"},
      {"nest.mode", vt_default, base_hex, 1, "A", "print nest.mode", "10"},  // its neighbours keep their bits
      {"nest.flags", vt_default, base_hex, 1, "", "print nest.flags", "5"},
      {"nest.delta", vt_default, base_decimal, 1, "-20", "print nest.delta", "-20"},
      {"cube[1][2][3]", vt_signed_word, base_binary, 2, "-101", "print cube[1][2][3]", "-5"},
      {"grid2[1][0]", vt_signed_long, base_octal, 4, "-17", "print grid2[1][0]", "-15"},
      {"fval", vt_float, base_decimal, 4, "3.25", "print fval", "3.25"},
      {"dval", vt_double, base_decimal, 8, "-1.5E+10", "print dval", "-15000000000"},
      {"yes", vt_boolean, base_hex, 1, "f", "print yes", "false"},
      {"no", vt_boolean, base_hex, 1, "t", "print no", "true"},
      {"text", vt_string, base_hex, 4, "wxyz", "print text", "\"wxyz\\000\\000\\000\""},
      {"big", vt_unsigned_long, base_decimal, 4, "4294967295", "print big", "4294967295"},
      {"lvl_neg", vt_unsigned_long, base_hex, 4, "5", "print lvl_neg", "HIGH"},
      {"(*ppo)->u.b[0]", vt_unsigned_byte, base_hex, 1, "EE", "print/x nest.u.word", "0xee223399"},
  };
  // Watches the expression alone and types the value into Modify; true when accepted.
  const auto modify = [&](const std::string& expression, uint8_t type, uint8_t base, uint8_t length,
                          const std::string& typed) {
    clear_all_variables(w);
    TVariable v;
    v.expression = expression;
    v.display_type = type;
    v.base = base;
    v.string_length = length;
    add_watch_variable(w, v);
    EXPECT_TRUE(prepare_modify_variable(w, w.variables[0].get())) << expression;
    modify_value_box_click(true);
    modify_variable_dialog.value_text = typed;
    return apply_variable_changes();
  };
  for (const Case& c : cases)
    EXPECT_TRUE(modify(c.expression, c.type, c.base, c.length, c.typed)) << c.expression << ": "
                                                                        << modify_variable_dialog.error_text;
  // Refused values write nothing.
  const uint32_t end = nm("ticks") + 4;
  const std::vector<uint8_t> image = t.peek(0x40000000, end - 0x40000000);
  for (const auto& [expression, type, typed] : std::vector<std::tuple<std::string, uint8_t, std::string>>{
           {"nest.id", vt_unsigned_long, "0x1F"}, {"yes", vt_boolean, "yes"}, {"text", vt_string, "abc"},
           {"nest.id", vt_unsigned_long, "123456789"}, {"fval", vt_float, "1,5"}})
    EXPECT_FALSE(modify(expression, type, base_hex, 4, typed)) << expression << " " << typed;
  EXPECT_EQ(t.peek(0x40000000, end - 0x40000000), image);

  // gdb reads the board's memory in the program stopped at the same place.
  {
    std::ofstream dump(dir / "board.bin", std::ios::binary);
    dump.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  // Only the data: qemu keeps the code it runs from read-only.
  std::vector<std::string> commands = {"restore " + (dir / "board.bin").string() + " binary 0x40000000 " +
                                       std::to_string(nm("nest") - 0x40000000) + " " + std::to_string(end - 0x40000000)};
  for (const Case& c : cases) commands.push_back(c.gdb);
  const std::vector<std::string> printed = gdb_at_checkpoint(dir, elf, commands);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string& p = printed[i + 1];
    EXPECT_EQ(p.substr(p.find(" = ") + 3), cases[i].printed + "\n") << cases[i].expression << "\n" << printed[0];
  }

  // The register variable: its line, its DWARF-name command, and the program's use of it.
  testing_fakes::capture_output();
  EXPECT_TRUE(modify("kept", vt_default, base_hex, 1, "2B"));
  EXPECT_EQ(testing_fakes::output_lines(), std::vector<std::string>{">\x01R30 0000002B"});
  refresh_variable_line(w, *w.variables[0], false);
  EXPECT_EQ(w.variables[0]->display_line, "kept : Register GPR30 : $0000002B");
  const std::string loop = tool("powerpc-linux-gnu-objdump -d " + elf + " | grep -A100 '<_start>:' | grep -m1 '\\bb \\+[0-9a-f]\\+ <_start'");
  shell::execute_command("gotil " + loop.substr(loop.find_first_not_of(' '), 8));
  EXPECT_EQ(t.peek(nm("ticks"), 4), (std::vector<uint8_t>{0, 0, 0, 0x2B + 5}));

}

// A value the board does not take is refused as a wrong value is: the error box says "Bus Error occurred
// during write." and the dialog stays open. Here the pointer a variable goes through is pointed into the
// boot ROM, which reads but refuses writes; the same value through the pointer put back is written. Both
// devices.
TEST_F(E2EVariables, AValueTheBoardRefusesIsSaid) {
  using namespace zdb::windows;
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    if (std::string(device) != "mpc5554") {  // the program's wiring started again, on the other board
      TearDown();
      zdb::test::install_test_wiring();
      start_on(device);
    }
    auto& w = *window;
    const uint32_t po = nm("po"), nest = nm("nest");
    const auto point_at = [&](uint32_t a) {
      const uint8_t bytes[4] = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
      ASSERT_TRUE(t.board->load_bytes(po, bytes, 4));
      ppc::invalidate_read_cache();
    };
    for (const auto& [target, taken] : {std::pair{0xFFFFC000u, false}, std::pair{nest, true}}) {
      point_at(target);
      clear_all_variables(w);
      TVariable v;
      v.expression = "po->id";
      v.display_type = vt_unsigned_long;
      add_watch_variable(w, v);
      ASSERT_TRUE(prepare_modify_variable(w, w.variables[0].get()));
      modify_value_box_click(true);
      modify_variable_dialog.value_text = "1234";
      EXPECT_EQ(apply_variable_changes(), taken) << std::hex << target;
      EXPECT_EQ(modify_variable_dialog.error_text, taken ? "" : "Bus Error occurred during write.");
    }
    EXPECT_EQ(t.peek(nest, 4), (std::vector<uint8_t>{0, 0, 0x12, 0x34}));
  }
}

// Stopped in the RAM fixture with a stack set up: code window 1 shows our disassembly of the ELF's words,
// "--->" at the PC after the step, "<B->" at the breakpoint and "S" exactly at the line-table addresses
// (the DWARF names another folder: the sources are found beside the ELF); MD shows the ELF's bytes.
// A core that checkstops (here: the stack store of a program started with R1 = 0) is reported and the
// run ends, instead of waiting for a stop that never comes; it is no preset breakpoint. Stepping the
// faulting store says it failed, and the step loops end instead of stepping it for ever.
TEST_F(E2EShell, ACheckstoppedCoreEndsTheRunAndSaysSo) {
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf", dir / "app_ram.elf");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app_ram.elf\nr1 0\ngotil add\nstep 3\nreg\n"
                                  "steptil add\nstepfor\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  const std::string failed =
      "Step failed : the instruction at 400003C8 raised an exception (a run stops in Checkstop Mode here).\n";
  expect_in_order(log, {">gotil add\nWaiting for keystroke or gotil location reached ...\n",
                        "The core stopped in Checkstop Mode.\n>step 3\n" + failed + ">reg\nPC 400003C8 ",
                        ">steptil add\n" + failed + ">stepfor\n" + failed + ">quit\n"});
  EXPECT_EQ(log.find("Preset breakpoint encountered."), std::string::npos) << log;
  const std::string err = slurp(dir / "stderr");
  EXPECT_NE(err.find(failed), std::string::npos) << err;
}

// A script's GO on a program that never stops ends at the desktop's run limit on the host's own time,
// though the board's clock (a core of 10^10 instructions a second) has hardly moved, and the exit code says
// the run was cut short.
TEST_F(E2EShell, UnattendedGoThatNeverStopsEndsAtTheLimitOnHostTime) {
  for (const std::string body : {"  b .\n", "l:\n  addi 3,3,1\n  b l\n"}) {
    SCOPED_TRACE(body);
    build_sram_elf(dir, "prog", body);
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "PPsetup.dsk")
        << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\nUNATTENDED_RUN_LIMIT=1\n";
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\ngo\nquit\n";
    ::setenv("ZDB_SIM_OPTIONS", "corehz:10000000000", 1);
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = start(dir / "t.mac");
    ::unsetenv("ZDB_SIM_OPTIONS");
    EXPECT_EQ(wait_for(pid, 60), 1) << slurp(dir / "stderr");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    const std::string said = "Nobody can press a key here: the run is stopped after 1 seconds.\n";
    expect_in_order(slurp(dir / "home" / "run.log"), {">go\nWaiting for keystroke or breakpoint ...\n" + said,
                                                       "Aborted by user.\n>quit\n"});
    EXPECT_NE(slurp(dir / "stderr").find(said), std::string::npos);
  }
}

TEST_F(E2EShell, CodeWindowMarksTheStoppedFixture) {
  const std::string fixtures = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/";
  for (const char* f : {"app_ram.elf", "main.c", "util.c", "types.c", "opt.c", "inline.c"})
    fs::copy_file(fixtures + f, dir / f);
  const std::string elf = (dir / "app_ram.elf").string();
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app_ram.elf\nr1 40007F00\nbr 40000010\n"
                                  "gotil add\nstep\nshowcode1 40000000\nmd dvals\nsnapshot\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  expect_in_order(log, {">gotil add\n", "Waiting for keystroke or gotil location reached ...\n", ">step\n",
                        "*CPU - SNAPSHOT", "*PC 40000004 "});

  std::set<uint32_t> lines;  // addresses with a line record
  std::istringstream decoded(tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf));
  std::smatch m;
  for (std::string l; std::getline(decoded, l);)
    if (std::regex_search(l, m, std::regex(R"(^\S+\.c\s+\d+\s+0x([0-9a-f]+))")))
      lines.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  ASSERT_TRUE(lines.count(0x40000000) && lines.count(0x40000014));
  std::map<uint32_t, std::string> words;  // address -> the ELF's instruction word
  std::istringstream code(tool("powerpc-linux-gnu-objdump -d " + elf));
  for (std::string l; std::getline(code, l);)
    if (std::regex_search(l, m, std::regex(R"(^([0-9a-f]{8}):\s+(\w\w) (\w\w) (\w\w) (\w\w)\s)")))
      words[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = m[2].str() + m[3].str() + m[4].str() + m[5].str();

  const size_t from = log.find("*Code Window 1 : Disassembly - SNAPSHOT");
  ASSERT_NE(from, std::string::npos) << log;
  std::istringstream window(log.substr(from, log.find("*****", from) - from));
  std::string row;
  std::getline(window, row);
  uint32_t address = 0x40000000;
  int rows = 0;
  for (; std::getline(window, row); address += 4, ++rows) {
    ASSERT_GE(row.size(), 30u) << row;
    const std::string mark = row.substr(1, 4), label = row.substr(6, 13), word = row.substr(19, 8);
    EXPECT_EQ(mark, address == 0x40000004 ? "--->" : address == 0x40000010 ? "<B->" : "    ") << row;
    EXPECT_EQ(row[5] == 'S', lines.count(address) == 1) << row;
    if (std::isdigit(static_cast<unsigned char>(label[0]))) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", address);
      EXPECT_EQ(label.substr(0, 8), hex) << row;
    }
    std::string want = words[address];
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(word, want) << row;
  }
  EXPECT_GE(rows, 20);

  // MD: the first row of the initialised array, as objdump -s prints the section.
  std::istringstream data(tool("powerpc-linux-gnu-objdump -s -j .data " + elf));
  std::string bytes;
  for (std::string l; std::getline(data, l);)
    if (l.rfind(" 40000510 ", 0) == 0) bytes = l.substr(10, 35);
  ASSERT_EQ(bytes.size(), 35u);
  std::string want = "40000510:";
  for (char c : bytes)
    if (c != ' ') want += c;
  std::string got;
  const size_t md = log.find(">md dvals\n");
  ASSERT_NE(md, std::string::npos);
  std::istringstream shown(log.substr(md + 10, log.find('\n', md + 10) - md - 10));
  for (std::string t; shown >> t;) got += t;
  for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : got) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(got, want) << log;
}

// The source-level run and step commands on the RAM fixture (sources beside it): each stops where the
// line table that objdump decodes says, in add's straight-line code; without debug information they refuse.
TEST_F(E2EShell, SourceLevelStepsStopOnTheLinesObjdumpGives) {
  const std::string fixtures = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/";
  for (const char* f : {"app_ram.elf", "main.c", "util.c", "types.c"}) fs::copy_file(fixtures + f, dir / f);
  const std::string elf = (dir / "app_ram.elf").string();
  std::smatch m;
  std::set<uint32_t> rows;
  std::istringstream decoded(tool("powerpc-linux-gnu-objdump --dwarf=decodedline " + elf));
  for (std::string l; std::getline(decoded, l);)
    if (std::regex_search(l, m, std::regex(R"(^\S+\.c\s+\d+\s+0x([0-9a-f]+))")))
      rows.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  std::map<uint32_t, std::string> mnemonics;
  std::istringstream code(tool("powerpc-linux-gnu-objdump -d " + elf));
  for (std::string l; std::getline(code, l);)
    if (std::regex_search(l, m, std::regex(R"(^([0-9a-f]{8}):\s+(?:\w\w ){4}\s*(\S+))")))
      mnemonics[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] = m[2];
  const uint32_t add = static_cast<uint32_t>(std::stoul(tool("powerpc-linux-gnu-nm " + elf + " | grep ' T add$'"), nullptr, 16));
  auto row_from = [&](uint32_t a) { return *rows.lower_bound(a); };
  auto nth_row_after = [&](uint32_t a, int n) {
    auto it = rows.upper_bound(a);
    std::advance(it, n - 1);
    return *it;
  };
  struct step_case {
    std::vector<std::string> commands;
    uint32_t pc;
    std::string says;
  };
  const std::string hex_add = zdb::shell::hex_long(add);
  const std::vector<step_case> cases = {
      {{"pc " + hex_add, "hstep"}, row_from(add + 4), ""},  // one instruction, then on to the next line
      {{"hstep 3"}, row_from(row_from(add + 4) + 12), ""},
      {{"pc " + hex_add, "ss 3"}, nth_row_after(add, 3), ""},  // only steps that land on a line count
      {{"hgo " + hex_add + " " + zdb::shell::hex_long(add + 0x18)}, row_from(add + 0x18), "Preset breakpoint encountered."},
      {{"br " + zdb::shell::hex_long(add + 0x20), "pc " + hex_add, "hstepfor", "nobr"}, add + 0x20, "Preset breakpoint reached."},
  };
  // The oracle holds for straight-line code only.
  ASSERT_FALSE(rows.count(add + 0x18) || rows.count(add + 0x20));
  for (uint32_t a = add; a <= nth_row_after(add, 3); a += 4) ASSERT_NE(mnemonics[a].substr(0, 1), "b") << std::hex << a;

  std::ostringstream script;
  script << "logfile run.log\nss\nhstep\nreset\nload app_ram.elf\nr1 40007F00\n";
  for (const step_case& c : cases) {
    for (const std::string& command : c.commands) script << command << "\n";
    script << "reg\n";
  }
  std::ofstream(dir / "t.mac") << script.str() << "quit\n";
  failing_lines = {"ss", "hstep"};  // before any load
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(logged_after(log, "ss"), std::vector<std::string>{"Source not showing for SS command."});
  EXPECT_EQ(logged_after(log, "hstep"),
            std::vector<std::string>{"Error: No debug information loaded. Use the HLOAD or LOAD command."});
  size_t at = log.find(">r1 40007F00\n");
  ASSERT_NE(at, std::string::npos) << log;
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.commands.back());
    const size_t from = at;
    at = log.find(">reg\n", at);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string run = log.substr(from, at - from);
    EXPECT_EQ(run.find("Command not available"), std::string::npos) << run;
    if (!c.says.empty()) {
      EXPECT_NE(run.find(c.says), std::string::npos) << run;
    }
    at += 5;
    EXPECT_EQ(log.substr(at, 12), "PC " + zdb::shell::hex_long(c.pc) + " ") << run;
  }

  // HSTEPALL on the MPC5516 steps both cores together until the Z1 core reaches the next line; the Z0 core
  // (VLE only, no debug information) runs stores to successive words meanwhile, one per step.
  std::ofstream vle(dir / "z0.s");
  for (int k = 0; k < 8; ++k) vle << "  se_stw 6," << 4 * k << "(7)\n";
  vle << "  se_b .\n";
  vle.close();
  const std::string d = dir.string();
  tool("powerpc-linux-gnu-as -mvle -o " + d + "/z0.o " + d + "/z0.s && powerpc-linux-gnu-objcopy -O binary " + d +
       "/z0.o " + d + "/z0.bin");
  std::ifstream bin(dir / "z0.bin", std::ios::binary);
  const std::vector<uint8_t> z0_code{std::istreambuf_iterator<char>(bin), {}};
  ASSERT_EQ(z0_code.size(), 18u);
  std::ostringstream words;
  for (size_t i = 0; i < z0_code.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < z0_code.size() ? z0_code[i + k] : 0);
    words << " " << zdb::shell::hex_long(w);
  }
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app_ram.elf\nr1 40007F00\npc " << hex_add
                               << "\nmm.l 40001000" << words.str()
                               << "\nz0 pc 40001000\nz0 r6 11111111\nz0 r7 40002000\nhstepall\nreg\n"
                                  "dump.l 40002000 4000201F\nquit\n";
  failing_lines = {};
  const std::string dual = run_script_on("mpc5516");
  ASSERT_FALSE(dual.empty());
  const uint32_t next = row_from(add + 4);
  EXPECT_EQ(logged_after(dual, "reg").at(0).substr(0, 14), "Z1PC " + zdb::shell::hex_long(next) + " ") << dual;
  std::string stored;
  for (const std::string& l : logged_after(dual, "dump.l 40002000 4000201F"))
    if (l.rfind("4000", 0) == 0) stored += l.substr(8);
  std::string expected;
  for (uint32_t k = 0; k < 8; ++k) expected += k < (next - add) / 4 ? " 11111111" : " 00000000";
  EXPECT_EQ(stored, expected) << dual;
}

// Step loops that nobody can stop by a key (no breakpoint, an address never reached, a huge count) end at
// the same limit, each with its own abort line, and the exit code says so.
TEST_F(E2EShell, UnattendedStepLoopsEndAtTheLimit) {
  build_sram_elf(dir, "prog", "  b .\n");
  fs::create_directories(dir / "home");
  std::ofstream(dir / "home" / "PPsetup.dsk")
      << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\nUNATTENDED_RUN_LIMIT=1\n";
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload prog.elf\nstepfor\nsteptil 0\nstep FFFFFFFF\nquit\n";
  const pid_t pid = start(dir / "t.mac");
  EXPECT_EQ(wait_for(pid, 60), 1) << slurp(dir / "stderr");
  const std::string said = "Nobody can press a key here: the run is stopped after 1 seconds.\n";
  expect_in_order(slurp(dir / "home" / "run.log"), {">stepfor\n" + said + "Stepfor command aborted by user.\n",
                                                     ">steptil 0\n" + said + "Step command aborted by user.\n",
                                                     ">step FFFFFFFF\n" + said + "Step command aborted by user.\n"});
}

// The nth (0-based) snapshot of a window whose caption starts with the prefix: its caption and its rows,
// boxes removed, each padded to 77 characters.
struct window_snapshot {
  std::string caption;
  std::vector<std::string> rows;
};
window_snapshot snapshot_of(const std::string& log, const std::string& prefix, int nth = 0) {
  window_snapshot shot;
  std::istringstream in(log);
  int seen = -1;
  for (std::string l; std::getline(in, l);) {
    const size_t end = l.find(" - SNAPSHOT");
    if (l.rfind("*" + prefix, 0) != 0 || end == std::string::npos || ++seen < nth) continue;
    shot.caption = l.substr(1, end - 1);
    while (std::getline(in, l) && l.rfind("****", 0) != 0) shot.rows.push_back(l.size() >= 2 ? l.substr(1, l.size() - 2) : "");
    break;
  }
  return shot;
}

// Code window 2 in source mode on the stopped fixture (tabs in the source beside the ELF): the file's
// lines as expand(1) gives them, "--->" on the line objdump -d -l gives the PC, disassembly while the PC
// starts no line; the stack window equals DUMP.L at R1; the CPU window equals REG and the registers the
// program must have at that point.
TEST_F(E2EShell, CodeWindowTwoShowsTheSourceLineOfThePC) {
  const std::string fixtures = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/";
  for (const char* f : {"app_ram.elf", "util.c", "types.c", "opt.c", "inline.c"}) fs::copy_file(fixtures + f, dir / f);
  {
    std::istringstream in(slurp(fixtures + "main.c"));
    std::ofstream out(dir / "main.c");
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("  ", 0) == 0) l = "\t" + l.substr(2);
      if (l.find("return a - b;") != std::string::npos) l.replace(l.find("- b"), 3, "-\tb");
      out << l << "\n";
    }
  }
  const std::string elf = (dir / "app_ram.elf").string();
  std::istringstream expanded(tool("expand -t 8 " + (dir / "main.c").string()));
  std::vector<std::string> file_lines;
  for (std::string l; std::getline(expanded, l);) file_lines.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
  std::map<uint32_t, int> line_of;  // address -> line, as objdump -d -l prints it
  {
    std::istringstream code(tool("powerpc-linux-gnu-objdump -d -l " + elf));
    std::smatch m;
    int line = 0;
    for (std::string l; std::getline(code, l);)
      if (std::regex_search(l, m, std::regex(R"(main\.c:(\d+))"))) line = std::stoi(m[1]);
      else if (std::regex_search(l, m, std::regex(R"(^([0-9a-f]{8}):\s)"))) line_of[uint32_t(std::stoul(m[1], nullptr, 16))] = line;
  }
  // The desktop: window 2 shown in source mode, the stack window shown.
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/data/PP1024.DSK", dir / "home" / "PPsetup.dsk");
  {
    zdb::platform::IniFile desk((dir / "home" / "PPsetup.dsk").string());
    desk.write_string("CODE2", "CODE2_VISIBLE", "1");
    desk.write_string("CODE2", "CODE2_DATA1", "1");
    desk.write_string("STACKZDBWIN", "STACKZDBWIN_VISIBLE", "1");
    desk.update_file();
  }
  // The stack pointer inside add: the frames of _start, main and add below the initial one.
  uint32_t r1 = 0x40007F00;
  const std::string code = tool("powerpc-linux-gnu-objdump -d " + elf);
  std::smatch m;
  for (const char* function : {"<_start>:", "<main>:", "<add>:"}) {
    const std::string from = code.substr(code.find(function));
    ASSERT_TRUE(std::regex_search(from, m, std::regex(R"(stwu\s+r1,-(\d+)\(r1\))")));
    r1 -= static_cast<uint32_t>(std::stoul(m[1]));
  }
  ASSERT_TRUE(std::regex_search(code, m, std::regex(R"(\n([0-9a-f]{8}):\s+\w\w \w\w \w\w \w\w\s+bl\s+40000000 <add>)")));
  const uint32_t return_address = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)) + 4;
  char dump[64];
  std::snprintf(dump, sizeof dump, "dump.l %08X %08X\n", r1, r1 + 0x3F);
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nload app_ram.elf\nr1 40007F00\nbr 40000010\n"
                                  "gotil add\nsnapshot\ngo\nsnapshot\nstep\nreg\n" << dump << "snapshot\nquit\n";
  const std::string log = run_script_on("mpc5554");
  ASSERT_FALSE(log.empty());

  // Window 2 at each stop: PC 40000000 starts line 11, 40000010 starts none, 40000014 starts line 12.
  const uint32_t pcs[] = {0x40000000, 0x40000010, 0x40000014};
  for (int stop = 0; stop < 3; ++stop) {
    const uint32_t pc = pcs[stop];
    char pc_text[16];
    std::snprintf(pc_text, sizeof pc_text, "%08X", pc);
    const std::vector<std::string> cpu = snapshot_of(log, "CPU", stop).rows;
    ASSERT_FALSE(cpu.empty()) << log;
    EXPECT_EQ(cpu[0].substr(0, 26), "PC " + std::string(pc_text) + "   CR 00000000 ") << stop;
    const window_snapshot window = snapshot_of(log, "Code Window 2 : ", stop);
    const std::vector<std::string>& rows = window.rows;
    ASSERT_GE(rows.size(), 10u) << log;
    if (stop == 1) {
      EXPECT_EQ(window.caption, "Code Window 2 : Source");
      EXPECT_EQ(rows[0].substr(0, 18), "-B-> 40000010     ") << rows[0];
      continue;
    }
    EXPECT_EQ(window.caption, "Code Window 2 : Source (main.c)");
    ASSERT_TRUE(line_of.count(pc));
    const int pc_line = line_of[pc];
    auto text_of = [](const std::string& row) {
      std::string t = row.substr(5);
      return t.erase(t.find_last_not_of(' ') + 1);
    };
    // The top row's line: the row texts are consecutive lines of the file, the first one found.
    int top = -1;
    for (size_t i = 0; i + rows.size() <= file_lines.size() && top < 0; ++i) {
      bool all = true;
      for (size_t r = 0; r < rows.size() && all; ++r) all = text_of(rows[r]) == file_lines[i + r];
      if (all) top = static_cast<int>(i) + 1;
    }
    ASSERT_GT(top, 0) << "rows are not the file's expanded lines:\n" << log;
    for (size_t r = 0; r < rows.size(); ++r)
      EXPECT_EQ(rows[r].substr(0, 5), top + static_cast<int>(r) == pc_line ? "---> " : "     ") << rows[r];
    EXPECT_LE(top, pc_line);
  }
  EXPECT_NE(log.find("*Code Window 2 : Source (main.c) - SNAPSHOT"), std::string::npos);

  // CPU window after the step: REG's values, and the registers the program must hold.
  const std::vector<std::string> cpu = snapshot_of(log, "CPU", 2).rows;
  ASSERT_GE(cpu.size(), 19u);
  const size_t reg = log.find(">reg\n");
  ASSERT_NE(reg, std::string::npos);
  std::istringstream reg_lines(log.substr(reg + 5));
  std::string line1, line2;
  std::getline(reg_lines, line1);
  std::getline(reg_lines, line2);
  std::map<std::string, std::string> reg_values, cpu_values;
  for (const std::string& l : {line1, line2}) {
    std::istringstream words(l);
    for (std::string name, value; words >> name >> value;) reg_values[name] = value;
  }
  for (const std::string& l : cpu) {
    std::istringstream words(l);
    for (std::string name, value; words >> name >> value;) cpu_values[name] = value;
  }
  for (const char* name : {"PC", "CR", "MSR", "XER", "LR", "CTR"})
    EXPECT_EQ(cpu_values[name], reg_values[name]) << name << "\n" << log;
  auto hex = [](uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return std::string(t);
  };
  EXPECT_EQ(cpu_values["PC"], "40000014");
  EXPECT_EQ(cpu_values["R1"], hex(r1));
  EXPECT_EQ(cpu_values["R31"], hex(r1));  // mr r31,r1
  EXPECT_EQ(cpu_values["LR"], hex(return_address));

  // Stack window: SP-> and the words DUMP.L lists from R1 on.
  std::vector<std::string> words;
  std::istringstream dumped(log.substr(log.find(">dump.l ")));
  std::string l;
  std::getline(dumped, l);
  std::getline(dumped, l);  // "Dumping memory data, ..."
  while (std::getline(dumped, l) && l[0] != '>') {
    std::istringstream ws(l);
    std::string w;
    ws >> w;  // the address
    while (ws >> w) words.push_back(w);
  }
  ASSERT_EQ(words.size(), 16u) << log;
  const std::vector<std::string> stack = snapshot_of(log, "Stack", 2).rows;
  ASSERT_GE(stack.size(), 8u) << log;
  for (size_t i = 0; i < stack.size() && i < words.size(); ++i)
    EXPECT_EQ(stack[i].substr(0, 13), (i == 0 ? "SP-> " : "     ") + words[i]) << i;
}

// The examiner on the stopped board: every node of a nested structure, of a pointer to pointer and of a
// NULL-terminated list has the value gdb prints for the node's expression at the same PC under qemu-ppc;
// the list ends at its NULL.
TEST_F(E2EVariables, ExaminerNodesAgreeWithGdb) {
  struct Node {
    std::string expression, value;
    bool array;  // stands for its address
  };
  std::vector<Node> nodes;
  size_t list_nodes = 0;
  for (const char* root : {"nest", "ppo", "head", "grid2"}) {
    windows::examination_record e;
    ASSERT_TRUE(windows::build_examination(root, e)) << root << " " << e.error;
    for (size_t i = 1; i < e.nodes.size(); ++i) {
      const auto& c = e.nodes[i].children;
      nodes.push_back({windows::node_expression(e, static_cast<int>(i)), e.nodes[i].value,
                       !c.empty() && e.nodes[static_cast<size_t>(c[0])].step[0] == '['});
    }
    if (std::string(root) == "head") list_nodes = e.nodes.size();
  }
  // head, *head and its two members per element of the three, the last next a leaf.
  EXPECT_EQ(list_nodes, 1 + 3 * 3u);
  EXPECT_EQ(nodes[nodes.size() - 7].expression, "(*(*(*head).next).next).next");
  EXPECT_EQ(nodes[nodes.size() - 7].value, "$00000000");
  // Numbers by value, structures and unions by their first bytes, arrays by address.
  std::vector<std::string> commands;
  for (const Node& n : nodes) {
    if (n.value.find("[Structure]") == 0 || n.value.find("[Union]") == 0) commands.push_back("x/8xb &(" + n.expression + ")");
    else commands.push_back((n.array ? "print/x &" : "print/d ") + n.expression);
  }
  const std::vector<std::string> printed = gdb_at_checkpoint(dir, elf, commands);
  ASSERT_EQ(printed.size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string& v = nodes[i].value;
    if (v[0] == '[') {
      std::string bytes = "$";
      for (unsigned b : gdb_bytes(printed[i])) bytes += hex_digits(b, 2) + " ";
      EXPECT_EQ(v.substr(v.find(" : ") + 3), bytes) << nodes[i].expression;
    } else {
      const bool negative = v[0] == '-';
      const int64_t ours = static_cast<int64_t>(std::stoull(v.substr(negative ? 2 : 1), nullptr, 16));
      EXPECT_EQ(negative ? -ours : ours, gdb_number(printed[i])) << nodes[i].expression << " " << printed[i];
    }
  }
  EXPECT_GT(nodes.size(), 40u);
}
