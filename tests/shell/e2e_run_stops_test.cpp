// Runs through the debugger itself on the simulated MPC5554 (and MPC5516), stop by stop against
// gdb-multiarch running the same programs under qemu-ppc with the same breakpoints: stop PCs and R3 agree,
// whatever stopped the core next to a breakpoint word, over every link the debugger drives. Also the
// smaller run and step rules a script meets.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/zdbsim_process.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct stop {
  uint32_t pc = 0, r3 = 0;
  bool operator==(const stop&) const = default;
};
std::ostream& operator<<(std::ostream& o, const stop& s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "{pc %08X r3 %u}", s.pc, s.r3);
  return o << buf;
}

// The links the debugger drives: the parallel cable, the USB cable through libusb and through the D2XX
// library, and the stand-alone programmer on USB, UDP and a serial line (the last two served by zdbsim).
struct link_kind {
  const char* name;
  int port, selection;
  bool d2xx = false;
  const char* served = nullptr;  // zdbsim's option for the programmer it serves
};

const link_kind links[] = {
    {"parallel cable", 1, 0},
    {"USB cable (libusb)", 21, 1},
    {"USB cable (D2XX)", 21, 1, true},
    {"programmer on USB", 101, 4},
    {"programmer on UDP", 61, 3, false, "--udp"},
    {"programmer on a serial line", 41, 2, false, "--pty"},
};

struct E2ERunStops : ::testing::Test {
  fs::path dir;
  std::map<std::string, std::string> extra_env;  // more of the debugger's environment (a flash image)
  void SetUp() override { dir = zdb::test::fresh_program_folder("zr"); }
  void TearDown() override { fs::remove_all(dir); }

  // The body assembled (Book E) into the SRAM image the simulated board and qemu-ppc both load.
  std::string program(const std::string& name, const std::string& body) {
    std::ofstream(dir / (name + ".s")) << "  .section .text.start,\"ax\"\n  .globl _start\n_start:\n" << body;
    const std::string base = (dir / name).string();
    zdb::test::outside_tool("powerpc-linux-gnu-as -me500 -o " + base + ".o " + base + ".s");
    zdb::test::outside_tool("powerpc-linux-gnu-ld --no-warn-rwx-segments -T " + std::string(ZDB_SOURCE_DIR) +
                            "/tests/fixtures/sim/link.ld -o " + base + ".elf " + base + ".o");
    return name + ".elf";
  }

  // Runs the script lines in the debugger (run limit in seconds) over the link; the log from the load on.
  std::string debugger(const std::string& lines, int limit = 30, int want_exit = 0,
                       const std::string& device = "mpc5554", const link_kind& link = links[0]) {
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    std::unique_ptr<zdb::test::ZdbsimProcess> sim;
    std::string port_keys;
    if (link.served) {
      const std::string pty = (dir / "com1").string();
      const bool udp = std::string(link.served) == "--udp";
      sim = std::make_unique<zdb::test::ZdbsimProcess>(
          std::vector<std::string>{"--device", device, link.served, udp ? "0" : pty});
      const std::string ready = sim->line();
      port_keys = udp ? "IP=127.0.0.1\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(14) +
                            "\nUDP_BROADCAST=127.255.255.255\n"
                      : "COM1=" + pty + "\nSERIAL_PACING=0\n";
    }
    std::ofstream(dir / "home" / "PPsetup.dsk")
        << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\nUNATTENDED_RUN_LIMIT=" << limit
        << "\n[STARTUP]\nPORT=" << link.port << "\ninterface_selection=" << link.selection
        << "\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\n"
        << port_keys;
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\n" << lines << "quit\n";
    std::map<std::string, std::string> env{{"ZDB_SIM", device}};
    env.insert(extra_env.begin(), extra_env.end());
    if (link.d2xx) env["ZDB_D2XX"] = std::string(ZDB_BINARY_DIR) + "/bin/libzdbsim_d2xx.so";
    const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, env, "zdb");
    EXPECT_EQ(zdb::test::wait_for_program(pid, 90), want_exit) << slurp(dir / "zdb.err");
    const std::string log = slurp(dir / "home" / "run.log");
    const size_t load = log.find(">load");
    return load == std::string::npos ? log : log.substr(load);
  }

  // PC and R3 of every CPU window snapshot in the log, in order.
  // With "LR" the link register stands beside the PC in place of R3; on the MPC5516 Z1's registers are
  // the ones read there.
  static std::vector<stop> snapshots(const std::string& log, const std::string& paired = "R3") {
    std::vector<stop> stops;
    const std::regex pc(R"(\*(?:Z1)?PC ([0-9A-F]{8}) )"), r3("(?:Z1)?" + paired + " ([0-9A-F]{8}) ");
    for (size_t at = log.find("*CPU - SNAPSHOT"); at != std::string::npos; at = log.find("*CPU - SNAPSHOT", at + 1)) {
      const std::string shot = log.substr(at, 2000);
      std::smatch m, n;
      if (!std::regex_search(shot, m, pc) || !std::regex_search(shot, n, r3)) break;
      stops.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(n[1], nullptr, 16))});
    }
    return stops;
  }

  // The desktop of a debugger that talks to zdbsim's programmer over UDP at the port.
  void udp_desktop(const std::string& port) {
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "PPsetup.dsk")
        << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\nUNATTENDED_RUN_LIMIT=60\n[STARTUP]\n"
           "PORT=61\ninterface_selection=3\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\nIP=127.0.0.1\n"
           "UDP_LOCAL_PORT=0\nUDP_DEVICE_PORT="
        << port << "\nUDP_BROADCAST=127.255.255.255\n";
  }

  // A session running the script lines on zdbsim's programmer over UDP (port), killed (SIGKILL: no way out
  // runs) once its log shows `started`; then a second one attached with RUNNING runs `look`. Its log.
  std::string killed_then_attached(const std::string& device, const std::string& port, const std::string& lines,
                                   const std::string& started, const std::string& look) {
    fs::remove_all(dir / "home");
    udp_desktop(port);
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\n" << lines << "quit\n";
    const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()},
                                               {{"ZDB_SIM", device}}, "zdb");
    EXPECT_TRUE(zdb::test::wait_for_text(dir / "home" / "run.log", started)) << slurp(dir / "zdb.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(slurp(dir / "home" / "run.log").find(">quit"), std::string::npos) << "the script ran to its end";
    udp_desktop(port);
    std::ofstream(dir / "look.mac") << "logfile look.log\n" << look << "quit\n";
    EXPECT_EQ(zdb::test::wait_for_program(
                  zdb::test::start_program(dir, "ZdbPPCw", {"RUNNING", "-SCRIPTFILE", (dir / "look.mac").string()},
                                           {{"ZDB_SIM", device}}, "look"),
                  60),
              0)
        << slurp(dir / "look.err");
    return slurp(dir / "home" / "look.log");
  }

  std::string gdb_paired = "r3";  // the register gdb prints beside the PC ("lr" to match snapshots' LR)

  // gdb-multiarch on the ELF under qemu-ppc: the setup commands, then each continue's stop PC and R3;
  // after the stops, what the last commands print.
  std::vector<stop> gdb(const std::string& elf, const std::vector<std::string>& setup, int continues,
                        const std::string& after = "", std::string* printed = nullptr) {
    return gdb_actions(elf, setup, std::vector<std::string>(size_t(continues), "continue"), after, printed);
  }

  // The same with an action of gdb commands (separated by ";") in place of each continue; the stop PC and
  // R3 after each action.
  std::vector<stop> gdb_actions(const std::string& elf, const std::vector<std::string>& setup,
                                const std::vector<std::string>& actions, const std::string& after = "",
                                std::string* printed = nullptr) {
    const std::string sock = (dir / "qemu.sock").string();
    const pid_t qemu = ::fork();
    if (qemu == 0) {
      ::execlp("qemu-ppc", "qemu-ppc", "-g", sock.c_str(), (dir / elf).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string cmd =
        "timeout -k 5 60 gdb-multiarch -batch -nx -iex 'set width 0' -iex 'set confirm off' "
        "-iex 'set debuginfod enabled off' -ex 'target remote " +
        sock + "'";
    for (const std::string& s : setup) cmd += " -ex '" + s + "'";
    for (const std::string& action : actions) {
      for (size_t from = 0, to; from <= action.size(); from = to + 1) {
        to = std::min(action.find(';', from), action.size());
        cmd += " -ex '" + action.substr(from, to - from) + "'";
      }
      cmd += " -ex 'echo @@' -ex 'p/x $pc' -ex 'p/x $" + gdb_paired + "'";
    }
    if (!after.empty()) cmd += " -ex 'echo ##\\n' -ex '" + after + "'";
    const std::string out = zdb::test::outside_tool(cmd + " -ex kill " + (dir / elf).string());
    ::kill(qemu, SIGKILL);
    ::waitpid(qemu, nullptr, 0);
    std::vector<stop> stops;
    const std::regex row(R"(@@\$\d+ = 0x([0-9a-f]+)\s+\$\d+ = 0x([0-9a-f]+))");
    for (std::sregex_iterator i(out.begin(), out.end(), row), end; i != end; ++i)
      stops.push_back({uint32_t(std::stoul((*i)[1], nullptr, 16)), uint32_t(std::stoul((*i)[2], nullptr, 16))});
    EXPECT_EQ(stops.size(), actions.size()) << "qemu-ppc and gdb-multiarch are needed\n" << out;
    if (printed) *printed = out.substr(std::min(out.find("##"), out.size()));
    return stops;
  }
};

// Four hardware breakpoints that are never reached: the next BR is a software breakpoint (a word in the code).
const std::string unreached = "br 40000200\nbr 40000204\nbr 40000208\nbr 4000020C\n";

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A trap right behind a breakpoint word that never runs (its instruction is branched over), with a pass
// count: the run stops at the trap, the word's instruction never executes, nothing says a breakpoint.
TEST_F(E2ERunStops, ATrapBehindABreakpointThatNeverRunsStopsAtTheTrapAsGdbDoes) {
  const std::string elf = program("p", "  li 3,0\n  addi 3,3,1\n  b 1f\n  addi 3,3,8\n1:\n  tw 31,0,0\n");
  const std::string log = debugger("load " + elf + "\n" + unreached + "br 4000000C 2\ngo\nsnapshot\n");
  const auto want = gdb(elf, {"break *0x4000000c", "ignore 1 1"}, 1);
  EXPECT_EQ(snapshots(log), want) << log;
  ASSERT_EQ(want, (std::vector<stop>{{0x40000010, 1}}));
  EXPECT_EQ(log.find("Preset breakpoint encountered."), std::string::npos) << log;
  EXPECT_NE(log.find("A trap taken debug event occured.(DBSR=$01000000)"), std::string::npos) << log;
}

// GO from a breakpoint onto the next one, a pair of words or a word with an IAC behind it, and passes
// that step over one breakpoint onto another: each stop where gdb stops, with the same R3.
TEST_F(E2ERunStops, BreakpointPairsStopWhereGdbStops) {
  const std::string line = program("line",
                                   "  li 3,0\n  addi 3,3,1\n  addi 3,3,1\n  addi 3,3,1\n  addi 3,3,1\n"
                                   "  tw 31,0,0\n");
  const auto want = gdb(line, {"break *0x40000004", "break *0x40000008"}, 3);
  ASSERT_EQ(want, (std::vector<stop>{{0x40000004, 0}, {0x40000008, 1}, {0x40000014, 4}}));
  const std::string runs = "go\nsnapshot\ngo\nsnapshot\ngo\nsnapshot\n";
  const std::string words = debugger("load " + line + "\n" + unreached + "br 40000004\nbr 40000008\n" + runs);
  EXPECT_EQ(snapshots(words), want) << words;
  const std::string mixed = debugger("load " + line +
                                     "\nbr 40000008\nbr 40000200\nbr 40000204\nbr 40000208\n"
                                     "br 40000004\n" +
                                     runs);
  EXPECT_EQ(snapshots(mixed), want) << mixed;
  EXPECT_EQ(count_of(mixed, "Preset breakpoint encountered."), 2u) << mixed;

  const std::string loop = program("loop", "  li 3,0\n1:\n  addi 3,3,1\n  addi 3,3,1\n  b 1b\n");
  const auto passes = gdb(loop, {"break *0x40000004", "ignore 1 2", "break *0x40000008", "ignore 2 1"}, 2);
  ASSERT_EQ(passes, (std::vector<stop>{{0x40000008, 3}, {0x40000004, 4}}));
  const std::string counted = debugger("load " + loop +
                                       "\nbr 40000008 2\nbr 40000200\nbr 40000204\nbr 40000208\n"
                                       "br 40000004 3\ngo\nsnapshot\ngo\nsnapshot\n");
  EXPECT_EQ(snapshots(counted), passes) << counted;
}

// COUNT passes counter words in a loop and ends at a trap that stands right behind a counter word never
// run: the hits are gdb's hit counts, the stop gdb's stop.
TEST_F(E2ERunStops, CountHitsAreGdbsHitCounts) {
  const std::string elf = program("count",
                                  "  li 3,0\n  b 2f\n  addi 3,3,8\n1:\n  tw 31,0,0\n"
                                  "2:\n  addi 3,3,1\n  cmpwi 3,5\n  blt 2b\n  b 1b\n");
  std::string hits;
  const auto want = gdb(elf, {"break *0x40000008", "ignore 1 100", "break *0x40000010", "ignore 2 100"}, 1,
                        "info breakpoints", &hits);
  ASSERT_EQ(want, (std::vector<stop>{{0x4000000C, 5}}));
  EXPECT_EQ(count_of(hits, "already hit 5 times"), 1u) << hits;
  EXPECT_EQ(count_of(hits, "already hit"), 1u) << hits;
  const std::string log =
      debugger("load " + elf + "\ncounter 40000008\ncounter 40000010\ncount\nsnapshot\ncounter\n", 5);
  EXPECT_EQ(snapshots(log), want) << log;
  EXPECT_NE(log.find(">counter\nExisting counters are:\n40000008 0         40000010 5"), std::string::npos) << log;
}

// A script's TRACE, GOTILROM, COUNT and GOTIL on a program that never gets there end at the run limit, the
// limit's line on a line of its own; the exit code says so.
TEST_F(E2ERunStops, RunAndStepLoopsEndAtTheUnattendedLimit) {
  const std::string elf = program("self", "  b .\n");
  const std::string log = debugger("load " + elf +
                                       "\ntrace\ngotilrom 40000100\ncounter 40000100\ncount\n"
                                       "gotil 40000100\n",
                                   1, 1);
  const std::string said = "Nobody can press a key here: the run is stopped after 1 seconds.\n";
  for (const std::string& e : {">trace\nTracing until keystroke or breakpoint ... \n" + said,
                               ">gotilrom 40000100\nWaiting for keystroke or gotilrom value ... \n" + said +
                                   "GOTILROM command aborted by user.\n",
                               ">count\nWaiting for keystroke or breakpoint ...\n" + said + "Aborted by user.\n",
                               ">gotil 40000100\nWaiting for keystroke or gotil location reached ...\n" + said})
    EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
}

// The smaller rules: FILL names the first address it could not write (a bus-error hole, flash that takes
// no plain store); a step on a trap says what a run does there; source steps with no line to end on end
// at once and say why, and one that meets a breakpoint says so; STEPFOR takes a count; a run limit out of
// range is said.
TEST_F(E2ERunStops, FillStepAndSourceStepSayWhatHappened) {
  const std::string elf = program("p", "  li 3,0\n  addi 3,3,1\n  tw 31,0,0\n1:\n  addi 3,3,1\n  b 1b\n");
  const std::string log = debugger("load " + elf +
                                       "\nfill 4000FFF0 4001000F 5A\nfill.l 100 1FC 5A5A5A5A\n"
                                       "fill.w 40000100 4000010E 1234\nstep 3\nhstep\nss\npc 4000000C\nstepfor 3\n"
                                       "snapshot\n",
                                   100000, 1);  // the two fills that did not write fail the run
  const std::string no_lines =
      "No source step: no address is on a source line (no line information loaded).\n";
  for (const std::string& e : std::vector<std::string>{
           ">fill 4000FFF0 4001000F 5A\nFilling .. failed\nFirst address not written: $40010000 (bus error).\n",
           ">fill.l 100 1FC 5A5A5A5A\nFilling . failed\nFirst address not written: $00000100 (it reads back "
           "differently).\n",
           ">fill.w 40000100 4000010E 1234\nFilling . done\n",
           ">step 3\nStep failed : the instruction at 40000008 raised an exception (a trap: a run stops at it with a "
           "trap debug event).\n",
           ">hstep\n" + no_lines + ">ss\n" + no_lines + ">pc 4000000C\n>stepfor 3\n>snapshot\n"})
    EXPECT_NE(log.find(e), std::string::npos) << e << "\n" << log;
  EXPECT_EQ(snapshots(log), (std::vector<stop>{{0x40000010, 3}})) << log;  // from 0C: addi, b, addi
  EXPECT_NE(slurp(dir / "zdb.err")
                .find("UNATTENDED_RUN_LIMIT=100000 is outside 1..86400 seconds: the limit stays 30 "
                      "seconds.\n"),
            std::string::npos);
  for (const char* failed : {"Command \"fill 4000FFF0 4001000F 5A\" failed: First address not written: $40010000",
                             "Command \"fill.l 100 1FC 5A5A5A5A\" failed: First address not written: $00000100"})
    EXPECT_NE(slurp(dir / "zdb.err").find(failed), std::string::npos) << slurp(dir / "zdb.err");

  for (const char* f : {"app_ram.elf", "main.c", "util.c", "types.c"})
    fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/" + f, dir / f);
  const std::string source = debugger("load app_ram.elf\nr1 40007F00\ngotil add\nbr 40000010\nhstep\nsnapshot\n");
  EXPECT_NE(source.find(">hstep\nPreset breakpoint reached.\n>snapshot\n"), std::string::npos) << source;
  EXPECT_EQ(source.find("Unable to go into background mode."), std::string::npos) << source;
  EXPECT_EQ(snapshots(source).at(0).pc, 0x40000010u) << source;
}

}  // namespace

namespace {

// The lines the log holds after the command line ">command" (up to the next command line).
std::vector<std::string> lines_after(const std::string& log, const std::string& command, size_t nth = 0) {
  size_t at = 0;
  for (size_t k = 0; k <= nth; ++k) {
    at = log.find(">" + command + "\n", k ? at + 1 : 0);
    if (at == std::string::npos) return {};
  }
  std::vector<std::string> lines;
  for (size_t from = log.find('\n', at) + 1; from < log.size() && log[from] != '>';) {
    const size_t end = std::min(log.find('\n', from), log.size());
    lines.push_back(log.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The words of a VLE body assembled at 0x40001000, as MM.L takes them.
std::string vle_words(const fs::path& dir, const std::string& body) {
  zdb::test::build_program(dir, "vle", "-mvle", 0x40001000, body);
  std::ifstream bin(dir / "vle.bin", std::ios::binary);
  const std::vector<uint8_t> code{std::istreambuf_iterator<char>(bin), {}};
  std::string words;
  for (size_t i = 0; i < code.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < code.size() ? code[i + k] : 0);
    char buf[12];
    std::snprintf(buf, sizeof buf, " %08X", w);
    words += buf;
  }
  return words;
}

}  // namespace

// The core runs what memory holds at its PC now, never the instruction it fetched when it stopped: a
// pass counted at a call steps onto the callee's breakpoint word, which goes back at the stop; GO's own
// stop address reached the same way; a trap under the PC patched by MM.L; a new build loaded under the
// PC. Each stop where gdb stops, with the same R3.
TEST_F(E2ERunStops, TheCoreRunsWhatMemoryHoldsAtItsPcAsGdbDoes) {
  // 00 li, 04 li, 08 bl f, 0C addi r4, 10 cmpwi, 14 blt, 18 tw, 1C f: addi r3, 20 blr.
  const std::string call = program("call",
                                   "  li 3,0\n  li 4,0\n1:\n  bl 2f\n  addi 4,4,1\n  cmpwi 4,3\n  blt 1b\n"
                                   "  tw 31,0,0\n2:\n  addi 3,3,1\n  blr\n");
  const auto counted = gdb_actions(call, {"break *0x40000008", "ignore 1 1", "break *0x4000001c"},
                                   {"continue", "continue", "continue", "delete;continue"});
  ASSERT_EQ(counted, (std::vector<stop>{{0x4000001C, 0}, {0x40000008, 1}, {0x4000001C, 1}, {0x40000018, 3}}));
  const std::string three_unreached = "br 40000200\nbr 40000204\nbr 40000208\n";
  const std::string log = debugger("load " + call + "\nbr 40000008 2\n" + three_unreached +
                                   "br 4000001C\ngo\nsnapshot\ngo\nsnapshot\ngo\nsnapshot\nnobr\ngo\nsnapshot\n");
  EXPECT_EQ(snapshots(log), counted) << log;

  // 00 li, 04 bl f, 08 tw, 0C f: li r3,1, 10 blr; GO's stop address on the callee.
  const std::string temp = program("temp", "  li 3,0\n  bl 1f\n  tw 31,0,0\n1:\n  li 3,1\n  blr\n");
  const auto temporary =
      gdb_actions(temp, {"break *0x40000004", "ignore 1 1", "tbreak *0x4000000c"}, {"continue", "continue"});
  ASSERT_EQ(temporary, (std::vector<stop>{{0x4000000C, 0}, {0x40000008, 1}}));
  const std::string temp_log =
      debugger("load " + temp + "\nbr 40000004 2\n" + three_unreached + "go 40000000 4000000C\nsnapshot\ngo\nsnapshot\n");
  EXPECT_EQ(snapshots(temp_log), temporary) << temp_log;

  // A trap under the PC becomes li r3,5 (00 li, 04 tw, 08 addi, 0C tw): from there on the program runs as
  // the patched build does under gdb (qemu-ppc takes no writes into code).
  const std::string trap = program("trap", "  li 3,0\n  tw 31,0,0\n  addi 3,3,1\n  tw 31,0,0\n");
  const std::string fixed = program("fixed", "  li 3,0\n  li 3,5\n  addi 3,3,1\n  tw 31,0,0\n");
  const auto patched = gdb_actions(fixed, {"break *0x40000004"}, {"continue", "continue"});
  ASSERT_EQ(patched, (std::vector<stop>{{0x40000004, 0}, {0x4000000C, 6}}));
  const std::string trap_log = debugger("load " + trap + "\ngo\nsnapshot\nmm.l 40000004 38600005\ngo\nsnapshot\n");
  EXPECT_EQ(snapshots(trap_log), patched) << trap_log;

  // A new build loaded while the core stands at its entry: the first step runs the new build's first
  // instruction.
  const std::string old_build = program("old", "  tw 31,0,0\n");
  const std::string new_build = program("new", "  li 3,9\n  tw 31,0,0\n");
  const auto stepped = gdb_actions(new_build, {}, {"stepi"});
  ASSERT_EQ(stepped, (std::vector<stop>{{0x40000004, 9}}));
  const std::string load_log =
      debugger("load " + old_build + "\ngo\nload " + new_build + "\nstep\nsnapshot\n");
  EXPECT_EQ(snapshots(load_log), stepped) << load_log;

  for (const std::string* l : {&log, &temp_log, &trap_log, &load_log}) {
    EXPECT_EQ(l->find("Step failed"), std::string::npos) << *l;
    EXPECT_EQ(l->find("Unable to go into background mode."), std::string::npos) << *l;
  }
}

// A zero word the debugger did not put there stops a run just past it (gdb: SIGILL at the word): the
// run says where it stopped and why, and the PC stays where the core stands. GOTIL the same.
TEST_F(E2ERunStops, AZeroWordNoBreakpointPutThereIsSaid) {
  const std::string elf = program("zero", "  li 3,1\n  .long 0\n  li 3,2\n  tw 31,0,0\n");
  const auto want = gdb(elf, {}, 1);
  ASSERT_EQ(want, (std::vector<stop>{{0x40000004, 1}}));
  const std::string log = debugger("load " + elf + "\ngo\nsnapshot\npc 40000000\ngotil 4000000C\nsnapshot\n");
  const std::string said =
      "The run stopped at 40000008: the core executed the word 00000000 at 40000004, which no breakpoint of "
      "the debugger put there (erased memory, or a jump into data?).";
  const std::pair<const char*, const char*> runs[] = {{"go", "Waiting for keystroke or breakpoint ..."},
                                                      {"gotil 4000000C", "Waiting for keystroke or gotil location reached ..."}};
  for (const auto& [command, waiting] : runs)
    EXPECT_EQ(lines_after(log, command), (std::vector<std::string>{waiting, said})) << log;
  EXPECT_EQ(snapshots(log), (std::vector<stop>{{want[0].pc + 4, want[0].r3}, {want[0].pc + 4, want[0].r3}})) << log;
}

// A breakpoint in VLE code changes only the half-word the core takes as the breakpoint: two on
// neighbouring 16-bit instructions (se_bl and the se_mtctr it returns to) each stop in turn, the
// instruction behind each runs, and the code is intact afterwards. On the Z0 core (VLE only) and on a
// VLE page of the Z1 core.
TEST_F(E2ERunStops, VleBreakpointsChangeOnlyTheirOwnHalfWord) {
  // 00 se_li r3, 02 se_li r4, 04 loop: se_bl f, 06 se_mtctr r3, 08 se_addi r4, 0A se_cmpi r4,3,
  // 0C se_blt loop, 0E tw, 12 f: se_addi r3, 14 se_blr.
  const std::string words = vle_words(dir,
                                      "  se_li 3,0\n  se_li 4,0\n1:\n  se_bl 2f\n  se_mtctr 3\n  se_addi 4,1\n"
                                      "  se_cmpi 4,3\n  se_blt 1b\n  tw 31,0,0\n2:\n  se_addi 3,1\n  se_blr\n");
  const std::string vle_page = "spr 270 10030000\nexecute_opcode 7C000764\nspr 272 40000028\nexecute_opcode 7C0007A4\n";
  struct core_case {
    const char* name;
    std::string prefix, setup;
  };
  for (const core_case& c : {core_case{"Z0", "z0 ", ""}, core_case{"Z1", "", vle_page}}) {
    std::string lines = c.setup + "mm.l 40001000" + words + "\n" + c.prefix + "pc 40001000\n";
    for (const char* a : {"40001100", "40001104", "40001108", "4000110C", "40001004", "40001006"})
      lines += c.prefix + "br " + a + "\n";
    const std::string stop = c.prefix + "go\n" + c.prefix + "reg\n" + c.prefix + "spr 9\n";
    for (int k = 0; k < 5; ++k) lines += stop;
    lines += "nobr\n" + stop + "dump.l 40001000 40001017\n";
    const std::string log = debugger(lines, 30, 0, "mpc5516");
    const std::string reg = c.prefix + "reg", spr = c.prefix + "spr 9";
    std::vector<std::pair<std::string, std::string>> seen;
    for (size_t k = 0; k < 6; ++k) {
      const auto r = lines_after(log, reg, k), s = lines_after(log, spr, k);
      seen.emplace_back(r.empty() ? "" : r[0].substr(0, 13), s.empty() ? "" : s[0]);
    }
    const std::string pc = std::string(c.name) + "PC ";
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {pc + "40001004", "SPR9=$00000000"}, {pc + "40001006", "SPR9=$00000000"},
                        {pc + "40001004", "SPR9=$00000001"}, {pc + "40001006", "SPR9=$00000001"},
                        {pc + "40001004", "SPR9=$00000002"}, {pc + "4000100E", "SPR9=$00000003"}}))
        << c.name << "\n" << log;
    std::string dumped;
    for (const std::string& l : lines_after(log, "dump.l 40001000 40001017"))
      if (l.rfind("4000", 0) == 0) dumped += l.substr(8);
    EXPECT_EQ(dumped, words) << c.name << "\n" << log;
    EXPECT_EQ(log.find("Step failed"), std::string::npos) << log;
  }
}

// Both devices say alike how a run ended: a checkstop is said (on the MPC5516 with the core's name);
// a core held in reset is refused a run or a step, with a word; REG prints the registers of the core it
// names. TRACE and GOTILROM on an instruction that raises an exception say what the step says, and no
// error 2 after it.
TEST_F(E2ERunStops, CheckstopResetAndStepFaultsAreSaidOnBothDevices) {
  const std::string waiting = "Waiting for keystroke or breakpoint ...";
  // A load from the bus-error hole at 0x50000000 checkstops the core.
  const std::string bad = program("bad", "  li 3,1\n  lis 4,0x5000\n  lwz 3,0(4)\n");
  const std::string single = debugger("load " + bad + "\ngo\n");
  EXPECT_EQ(lines_after(single, "go"), (std::vector<std::string>{waiting, "The core stopped in Checkstop Mode."}))
      << single;

  const std::string words = vle_words(dir, "  se_li 3,1\n  e_lis 4,0x5000\n  se_lwz 3,0(4)\n");
  const std::string held = "Z0 Core : The core is held in reset (In Reset): nothing runs or steps until the reset ends.";
  const std::string dual = debugger("mm.l 40001000" + words +
                                        "\nz0 pc 40001000\nz0 go\nz0 reg\nreg\nmm.l FFFEC054 FFFFFFFF\nz0 go\n"
                                        "z0 step\nz0 reg\n",
                                    30, 0, "mpc5516");
  EXPECT_EQ(lines_after(dual, "z0 go"),
            (std::vector<std::string>{waiting, "Z0 Core : The core stopped in Checkstop Mode."}))
      << dual;
  EXPECT_EQ(lines_after(dual, "z0 reg").at(0).substr(0, 14), "Z0PC 40001006 ") << dual;
  EXPECT_EQ(lines_after(dual, "reg").at(0).substr(0, 5), "Z1PC ") << dual;
  EXPECT_EQ(lines_after(dual, "z0 go", 1), (std::vector<std::string>{held})) << dual;
  EXPECT_EQ(lines_after(dual, "z0 step"), (std::vector<std::string>{held})) << dual;
  EXPECT_NE(lines_after(dual, "z0 reg", 1).at(0).find("STATUS In Reset"), std::string::npos) << dual;

  const std::string trap = program("trap", "  tw 31,0,0\n");
  const std::string steps = debugger("load " + trap + "\ntrace\ngotilrom 40000100\n");
  const std::string fault =
      "Step failed : the instruction at 40000000 raised an exception (a trap: a run stops at it with a trap debug "
      "event).";
  EXPECT_EQ(lines_after(steps, "trace"),
            (std::vector<std::string>{"Tracing until keystroke or breakpoint ... ", fault,
                                      "Press F7 to view trace buffer."}))
      << steps;
  EXPECT_EQ(lines_after(steps, "gotilrom 40000100"),
            (std::vector<std::string>{"Waiting for keystroke or gotilrom value ... ", fault}))
      << steps;
}

// Passes of counted breakpoints leave the program's registers as they were: the loop keeps its counters in
// R30 and R31 (the debugger's scratch registers) and a compare's CR across a breakpoint, and a breakpoint
// sits on the loop's branch (run from the core's instruction register, relative to its own address). Ten
// passes of each and two stops on the way end at the trap with gdb's R3 (in CTR, which REG shows on both
// devices), hardware and software breakpoints, on both devices; and VLE breakpoints (16- and 32-bit
// instructions under them) on the Z0 core.
TEST_F(E2ERunStops, PassesLeaveTheProgramsRegistersAsGdbDoes) {
  // 00 li 30, 04 li 31, 08 li 3, 0C cmpwi 31,91, 10 addi 30, 14 addi 31, 18 bne 0C, 1C add 3,30,31,
  // 20 mtctr 3, 24 tw.
  const std::string elf = program("regs",
                                  "  li 30,0\n  li 31,100\n  li 3,0\n1:\n  cmpwi 31,91\n  addi 30,30,1\n"
                                  "  addi 31,31,-1\n  bne 1b\n  add 3,30,31\n  mtctr 3\n  tw 31,0,0\n");
  const auto want = gdb_actions(elf, {"break *0x40000010", "ignore 1 2", "break *0x40000018", "ignore 2 100"},
                                {"continue", "ignore 1 2;continue", "ignore 1 100;continue"});
  ASSERT_EQ(want, (std::vector<stop>{{0x40000010, 0}, {0x40000010, 0}, {0x40000024, 100}}));
  const std::string run = "go\nreg\nspr 9\n";
  const std::string runs = "br 40000010 3\nbr 40000018 20\n" + run + run + "br 40000010\n" + run;
  for (const char* device : {"mpc5554", "mpc5516"})
    for (const std::string& first : {std::string(), unreached}) {
      const std::string log = debugger("load " + elf + "\n" + first + runs, 30, 0, device);
      std::vector<stop> seen;
      const std::regex pc(R"(PC ([0-9A-F]{8}))"), ctr(R"(SPR9=\$([0-9A-F]{8}))");
      for (size_t k = 0; k < 3; ++k) {
        const auto r = lines_after(log, "reg", k), c = lines_after(log, "spr 9", k);
        std::smatch m, n;
        if (r.empty() || c.empty() || !std::regex_search(r[0], m, pc) || !std::regex_search(c[0], n, ctr)) break;
        seen.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(n[1], nullptr, 16))});
      }
      EXPECT_EQ(seen, want) << device << (first.empty() ? " hardware\n" : " software\n") << log;
      EXPECT_EQ(count_of(log, "Preset breakpoint encountered."), 2u) << log;
    }

  // 00 se_li r3, 02 se_li r4, 04 loop: e_addi r3,r3,2, 08 se_addi r4, 0A se_cmpi r4,3, 0C se_blt loop,
  // 0E se_mtctr r3, 10 tw.
  const std::string words = vle_words(dir,
                                      "  se_li 3,0\n  se_li 4,0\n1:\n  e_addi 3,3,2\n  se_addi 4,1\n"
                                      "  se_cmpi 4,3\n  se_blt 1b\n  se_mtctr 3\n  tw 31,0,0\n");
  for (const std::string& first : {std::string(), std::string("z0 br 40001100\nz0 br 40001104\nz0 br 40001108\n"
                                                              "z0 br 4000110C\n")}) {
    const std::string log = debugger("mm.l 40001000" + words + "\nz0 pc 40001000\n" + first +
                                         "z0 br 40001004 5\nz0 br 4000100C 5\nz0 go\nz0 reg\nz0 spr 9\n",
                                     30, 0, "mpc5516");
    EXPECT_EQ(lines_after(log, "z0 reg").at(0).substr(0, 13), "Z0PC 40001010") << log;
    EXPECT_EQ(lines_after(log, "z0 spr 9"), (std::vector<std::string>{"SPR9=$00000006"})) << log;
    EXPECT_EQ(log.find("Step failed"), std::string::npos) << log;
  }
}

namespace {

// The first word of the lines after the nth ">command" line, from "name=" or "name " on.
std::string value_after(const std::string& log, const std::string& command, size_t nth, const std::string& name) {
  const auto lines = lines_after(log, command, nth);
  for (const std::string& l : lines)
    if (const size_t at = l.find(name); at != std::string::npos) return l.substr(at + name.size(), 8);
  return "";
}

}  // namespace

// A breakpoint on sc and on a privileged instruction run in user mode: STEP from each goes into its
// handler (SRR0 where the handler returns to) and GO from each passes it, on both devices. The handlers add 16 and 32
// to r3, which the program stores at 0x40000300.
TEST_F(E2ERunStops, AnInstructionThatTakesAnInterruptStepsIntoItsHandler) {
  // 00..24: vectors set up, r3 cleared, user mode entered (the MSR's PR bit); 28 sc, 2C addi, 30 mfmsr,
  // 34 addi, 38..3C r3 stored, 40 tw. 100: system call handler; 200: program interrupt handler (skips
  // the instruction).
  const std::string elf = program("irq",
                                  "  lis 4,0x4000\n  mtspr 63,4\n  li 4,0x100\n  mtspr 408,4\n  li 4,0x200\n"
                                  "  mtspr 406,4\n  mfmsr 5\n  ori 5,5,0x4000\n  li 3,0\n  mtmsr 5\n  sc\n"
                                  "  addi 3,3,1\n  mfmsr 6\n  addi 3,3,1\n  lis 4,0x4000\n  stw 3,0x300(4)\n"
                                  "  tw 31,0,0\n  .org 0x100\n  addi 3,3,16\n  rfi\n  .org 0x200\n  addi 3,3,32\n"
                                  "  mfsrr0 4\n  addi 4,4,4\n  mtsrr0 4\n  rfi\n");
  const uint32_t sc = 0x40000028, priv = 0x40000030;
  char at[64];
  std::snprintf(at, sizeof at, "br %08X\nbr %08X\n", sc, priv);
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    const std::string stepped = debugger("load " + elf + "\n" + at +
                                             "go\nreg\nstep\nreg\nspr 1A\ngo\nreg\nstep\nreg\nspr 1A\ngo\nreg\n"
                                             "dump.l 40000300 40000303\n",
                                         30, 0, device);
    const std::string pc = std::string(device) == "mpc5516" ? "Z1PC " : "PC ";
    std::vector<std::string> pcs;
    for (size_t k = 0; k < 5; ++k) pcs.push_back(value_after(stepped, "reg", k, pc));
    EXPECT_EQ(pcs, (std::vector<std::string>{"40000028", "40000100", "40000030", "40000200", "40000040"})) << stepped;
    EXPECT_EQ(value_after(stepped, "spr 1A", 0, "SPR26=$"), "4000002C") << stepped;
    EXPECT_EQ(value_after(stepped, "spr 1A", 1, "SPR26=$"), "40000030") << stepped;
    EXPECT_NE(stepped.find("40000300 00000032"), std::string::npos) << stepped;  // 16 + 1 + 32 + 1
    EXPECT_EQ(stepped.find("Step failed"), std::string::npos) << stepped;

    // GO from each breakpoint passes it.
    const std::string passed =
        debugger("load " + elf + "\n" + at + "go\ngo\ngo\nreg\ndump.l 40000300 40000303\n", 30, 0, device);
    EXPECT_EQ(value_after(passed, "reg", 0, pc), "40000040") << passed;
    EXPECT_NE(passed.find("40000300 00000032"), std::string::npos) << passed;
    EXPECT_EQ(passed.find("Unable to go into background mode."), std::string::npos) << passed;
  }
}

// A step onto the breakpoint opcode the debugger did not put there says what a run does there: it stops
// just past it in debug mode, not in checkstop.
TEST_F(E2ERunStops, AStepOntoAStrayBreakpointOpcodeSaysARunStopsPastIt) {
  const std::string elf = program("zero", "  li 3,1\n  .long 0\n  li 3,2\n  tw 31,0,0\n");
  const std::string log = debugger("load " + elf + "\nstep 2\n");
  EXPECT_NE(log.find("Step failed : the instruction at 40000004 raised an exception (the breakpoint opcode: a run "
                     "stops 4 bytes on, in debug mode, with no debug event)."),
            std::string::npos)
      << log;
}

// On the MPC5516 a stop is matched only to a breakpoint code the stopping core could have run: BR typed
// on Z1 (a Book E word) over Z0's VLE code that Z0 enters 2 bytes on by a branch stops Z0 where it
// stands, never at the word's address it did not reach, and GO from there passes it. While Z0 is held
// in reset its software breakpoints are tested through the Nexus port and set; when Z1's firmware
// releases Z0, Z0 stops on its word, at the word's address.
TEST_F(E2ERunStops, DualCoreStopsMatchTheBreakpointsOfTheCoreThatStopped) {
  const std::string four = "br 40001100\nbr 40001104\nbr 40001108\nbr 4000110C\n";
  // 00 se_li r3,0; 02 se_b 06; 04 se_addi (the breakpoint, never run); 06 se_addi; 08 se_addi; 0A se_b .
  const std::string entered = debugger("mm.l 40001000 4803E802 20032003 2003E800\nz0 pc 40001000\n" + four +
                                           "br 40001004\nz0 go\nz0 reg\nz0 go\nz0 reg\ndump.l 40001000 4000100B\n",
                                       3, 1, "mpc5516");
  EXPECT_EQ(lines_after(entered, "z0 go"),
            (std::vector<std::string>{"Waiting for keystroke or breakpoint ...",
                                      "Z0 Core : The run stopped at 40001006 on the second half of the breakpoint "
                                      "word at 40001004, set as Book E code where this core runs VLE code."}))
      << entered;
  EXPECT_EQ(lines_after(entered, "z0 reg").at(0).substr(0, 13), "Z0PC 40001006") << entered;
  EXPECT_EQ(lines_after(entered, "z0 reg", 1).at(0).substr(0, 13), "Z0PC 4000100A") << entered;
  EXPECT_EQ(entered.find("Preset breakpoint encountered."), std::string::npos) << entered;
  EXPECT_NE(entered.find("40001000 4803E802 20032003 2003E800"), std::string::npos) << entered;

  // Z1 releases Z0 at 40000200 (e_add16i, se_b back) through CRP_Z0VEC, counts a while, and traps.
  const std::string z1 = program("release",
                                 "  lis 4,0xFFFE\n  ori 4,4,0xC054\n  lis 5,0x4000\n  ori 5,5,0x200\n  stw 5,0(4)\n"
                                 "  li 6,0\n  lis 7,1\n1:\n  addi 6,6,1\n  cmpw 6,7\n  blt 1b\n  tw 31,0,0\n");
  const std::string held = debugger("load " + z1 +
                                        "\nmm.l 40000200 1C630001 E8FEE800\nmm.l FFFEC054 FFFFFFFF\nz0 br 40000100\n"
                                        "z0 br 40000104\nz0 br 40000108\nz0 br 4000010C\nz0 br 40000204\ngo\nz0 reg\n"
                                        "nobr\ndump.l 40000200 40000207\n",
                                    30, 0, "mpc5516");
  EXPECT_EQ(lines_after(held, "z0 br 40000204"),
            (std::vector<std::string>{"40000100 : 0001          40000104 : 0001          40000108 : 0001          ",
                                      "4000010C : 0001          40000204 : 0001          "}))
      << held;
  EXPECT_EQ(held.find("Error in ONCE status register"), std::string::npos) << held;
  EXPECT_EQ(lines_after(held, "z0 reg").at(0).substr(0, 13), "Z0PC 40000204") << held;
  EXPECT_NE(held.find("40000200 1C630001 E8FEE800"), std::string::npos) << held;
}

namespace {

// A sort between two sums: calls into short functions, loops, and a return value built from all.
const char* const sort_program = R"(static int data[12] = {9, 3, 7, 1, 8, 2, 6, 4, 5, 0, 11, 10};
__attribute__((noinline)) static int sum(const int *a, int n) { int s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
__attribute__((noinline)) static void shellsort(int *a, int n) {
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i) {
      int t = a[i], j = i;
      for (; j >= gap && a[j - gap] > t; j -= gap) a[j] = a[j - gap];
      a[j] = t;
    }
}
int main(void) {
  int s = sum(data, 12);
  shellsort(data, 12);
  s += sum(data, 12);
  return s + data[0] * 100 + data[11];
}
)";

std::string hex8(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// Seven breakpoints at the first instructions of each function and at their returns, set in two orders
// so that each address is once an address compare and once a word in the code; then a step from the
// last stop and GOTIL to a function entry reached after earlier calls.
// Over every link, on both devices; each stop's PC with R3 and with LR.
TEST_F(E2ERunStops, BreakpointStopsOnEveryLinkAreGdbsOnBothDevices) {
  std::ofstream(dir / "sort.c") << sort_program;
  const fs::path elf = dir / "sort.elf";
  zdb::test::outside_tool("sh " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/sim/build.sh " +
                          (dir / "sort.c").string() + " " + elf.string() + " -O1");
  const uint32_t sum = zdb::test::nm_address(elf, "sum"), sort = zdb::test::nm_address(elf, "shellsort"),
                 main_at = zdb::test::nm_address(elf, "main");
  ASSERT_TRUE(sum && sort && main_at);
  const std::vector<uint32_t> at = {sort, sort + 4, sort + 8, sum, sum + 4, main_at + 4, main_at + 8};
  std::vector<std::string> breaks;
  for (uint32_t a : at) breaks.push_back("break *0x" + hex8(a));
  // Nine breakpoint stops, a step from the last, and the run on to the trap.
  std::vector<std::string> actions(9, "continue");
  actions.push_back("stepi");
  actions.push_back("continue");
  const std::vector<std::string> gotil_setup = {"tbreak *0x" + hex8(sum), "continue", "tbreak *0x" + hex8(sort)};
  std::map<std::string, std::pair<std::vector<stop>, std::vector<stop>>> want;  // by register: stops, GOTIL's
  for (const char* paired : {"R3", "LR"}) {
    gdb_paired = paired == std::string("R3") ? "r3" : "lr";
    want[paired] = {gdb_actions("sort.elf", breaks, actions),
                    gdb_actions("sort.elf", gotil_setup, {"continue", "stepi"})};
    ASSERT_EQ(want[paired].first.size(), actions.size());
    ASSERT_EQ(want[paired].first.back().pc, zdb::test::nm_address(elf, "_stop")) << "the last run ends at the trap";
  }

  std::string forward, backward;
  for (size_t k = 0; k < at.size(); ++k) {
    forward += "br " + hex8(at[k]) + "\n";
    backward += "br " + hex8(at[at.size() - 1 - k]) + "\n";
  }
  std::string go;
  for (int k = 0; k < 9; ++k) go += "go\nsnapshot\n";
  go += "step\nsnapshot\ngo\nsnapshot\n";
  const std::string gotil_lines =
      "nobr\nreset\nload sort.elf\ngotil " + hex8(sum) + "\ngotil " + hex8(sort) + "\nsnapshot\nstep\nsnapshot\n";

  for (const char* device : {"mpc5554", "mpc5516"})
    for (const link_kind& l : links) {
      SCOPED_TRACE(std::string(device) + " over the " + l.name);
      for (const std::string* order : {&forward, &backward}) {
        const std::string log = debugger("load sort.elf\n" + *order + go + gotil_lines, 20, 0, device, l);
        for (const auto& [paired, stops] : want) {
          const auto seen = snapshots(log, paired);
          ASSERT_EQ(seen.size(), stops.first.size() + 2) << paired << "\n" << log;
          EXPECT_EQ(std::vector<stop>(seen.begin(), seen.begin() + long(stops.first.size())), stops.first)
              << paired << "\n"
              << log;
          EXPECT_EQ(std::vector<stop>(seen.end() - 2, seen.end()), stops.second) << paired << "\n" << log;
        }
        EXPECT_EQ(log.find("Unable to go into background mode."), std::string::npos) << log;
      }
    }
}

}  // namespace

namespace {

// Addresses of the instructions of a VLE program, in order, as powerpc objdump -M vle disassembles it.
std::vector<uint32_t> vle_disassembly(const fs::path& elf) {
  const std::string out = zdb::test::outside_tool("powerpc-linux-gnu-objdump -d -M vle " + elf.string());
  std::vector<uint32_t> at;
  const std::regex insn(R"(\n *([0-9a-f]{1,8}):\t)");
  for (std::sregex_iterator i(out.begin(), out.end(), insn), end; i != end; ++i)
    at.push_back(uint32_t(std::stoul((*i)[1], nullptr, 16)));
  return at;
}

}  // namespace

// A breakpoint word takes the form the target gives the code at its address, whichever core was current
// at BR: a Book E page of Z1's TLB (or of the MPC5554's) takes the word, VLE code the half-word, and Z0's
// code the half-word wherever it lies. Raw code (S-records, no debug information) and loaded programs
// alike. Counter points, GO's stop address and pass counts follow the same rule; each stop where gdb
// stops (Book E code) or where the program's VLE disassembly puts it, and the code intact afterwards.
TEST_F(E2ERunStops, ABreakpointTakesTheFormTheTlbGivesItsCode) {
  // 00 li, 04 addi, 08 addi, 0C mtctr, 10 cmpwi, 14 blt 04, 18 tw.
  const std::string loop_body =
      "  li 3,0\n1:\n  addi 3,3,1\n  addi 3,3,1\n  mtctr 3\n  cmpwi 3,10\n  blt 1b\n"
      "  tw 31,0,0\n";
  const std::string booke = program("loop", loop_body);
  zdb::test::build_program(dir, "loopg", "-me500 --gdwarf-2", 0x40000000, loop_body);
  zdb::test::outside_tool("powerpc-linux-gnu-objcopy -O srec " + (dir / booke).string() + " " +
                          (dir / "loop.s19").string());
  gdb_paired = "ctr";
  const auto third = gdb(booke, {"break *0x40000008", "ignore 1 2"}, 1);
  ASSERT_EQ(third, (std::vector<stop>{{0x40000008, 4}}));
  std::string hits;
  const auto counted = gdb(booke, {"break *0x40000008", "ignore 1 100"}, 1, "info breakpoints", &hits);
  ASSERT_EQ(counted, (std::vector<stop>{{0x40000018, 10}}));
  ASSERT_EQ(count_of(hits, "already hit 5 times"), 1u) << hits;
  const std::string third_pc = hex8(third[0].pc), third_ctr = "SPR9=$" + hex8(third[0].r3),
                    trap_pc = hex8(counted[0].pc), trap_ctr = "SPR9=$" + hex8(counted[0].r3);

  // Z0's loop: 00 se_li, 02 se_b 06, 04 se_addi (never run), 06 se_addi, 08 se_addi, 0A se_mtctr,
  // 0C se_cmpi, 0E se_blt 06, 10 se_b .; at its third pass at 08 CTR is 4.
  const std::string vle_body =
      "  se_li 3,0\n  se_b 1f\n  se_addi 3,1\n1:\n  se_addi 3,1\n  se_addi 3,1\n"
      "  se_mtctr 3\n  se_cmpi 3,10\n  se_blt 1b\n  se_b .\n";
  const std::string vle_code = "40001000" + vle_words(dir, vle_body).substr(0, 36);
  const fs::path vle = zdb::test::build_program(dir, "vle", "-mvle --gdwarf-2", 0x40001000, vle_body);
  zdb::test::outside_tool("powerpc-linux-gnu-objcopy -O srec " + vle.string() + " " + (dir / "vle.s19").string());
  const std::vector<uint32_t> insn = vle_disassembly(vle);
  ASSERT_EQ(insn.size(), 9u);
  const std::string skipped = hex8(insn[2]), entered = hex8(insn[3]), counted_at = hex8(insn[4]);
  ASSERT_EQ(skipped, "40001004");

  // Z1's TLB: SRAM's first 4 KB Book E (and nothing else of SRAM), then 0x40001000 a 4 KB VLE page too
  // (the reset's TLB maps all SRAM as Book E).
  const std::string booke_page =
      "spr 270 10030000\nexecute_opcode 7C000764\nspr 271 C0000100\nspr 272 40000008\nexecute_opcode 7C0007A4\n";
  const std::string pages = booke_page +
                            "spr 270 10050000\nspr 271 C0000100\nspr 272 40001028\nspr 273 4000103F\n"
                            "execute_opcode 7C0007A4\n";
  const std::string four = "br 40001100\nbr 40001104\nbr 40001108\nbr 4000110C\n";
  const std::string waiting = "Waiting for keystroke or breakpoint ...", preset = "Preset breakpoint encountered.",
                    trapped = "A trap taken debug event occured.(DBSR=$01000000)";
  const std::string booke_code = "40000000 38600000 38630001 38630001 7C6903A6";
  struct row {
    const char* name;
    const char* device;
    std::string lines, run;  // run: the command whose lines are checked; then the core's REG and SPR 9
    std::vector<std::string> said;
    std::string pc, ctr, code;
    std::string said_at_br = "";
  };
  const row rows[] = {
      {"Z0 BR on Z1's raw Book E loop",
       "mpc5516",
       "load loop.s19\npc 40000000\n" + four + "z0 br 40000008 3\n",
       "go",
       {waiting, preset},
       "Z1PC " + third_pc,
       third_ctr,
       booke_code},
      {"Z0 BR on Z1's program",
       "mpc5516",
       "load loopg.elf\npc 40000000\n" + four + "z0 br 40000008 3\n",
       "go",
       {waiting, preset},
       "Z1PC " + third_pc,
       third_ctr,
       booke_code},
      {"Z0 COUNTER on Z1's raw Book E loop",
       "mpc5516",
       "load loop.s19\npc 40000000\nz0 counter 40000008\n",
       "count",
       {waiting, "Z1 Core : " + trapped},
       "Z1PC " + trap_pc,
       trap_ctr,
       booke_code},
      {"Z0 GO to an address in Z0's raw code in a Book E page",
       "mpc5516",
       "load vle.s19\n" + four,
       "z0 go 40001000 " + counted_at,
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000000",
       vle_code},
      {"BR on the MPC5554's raw Book E loop",
       "mpc5554",
       "load loop.s19\npc 40000000\n" + four + "br 40000008 3\n",
       "go",
       {waiting, preset},
       "PC " + third_pc,
       third_ctr,
       booke_code},
      {"COUNTER on the MPC5554's raw Book E loop",
       "mpc5554",
       "load loop.s19\npc 40000000\ncounter 40000008\n",
       "count",
       {waiting, trapped},
       "PC " + trap_pc,
       trap_ctr,
       booke_code},
      {"BR from Z1 on Z0's raw code in a VLE page",
       "mpc5516",
       pages + "load vle.s19\nz0 pc 40001000\n" + four + "br " + skipped + "\nbr " + counted_at + " 3\n",
       "z0 go",
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
      {"BR on the MPC5554's raw code in a VLE page",
       "mpc5554",
       pages + "load vle.s19\npc 40001000\n" + four + "br " + skipped + "\nbr " + counted_at + " 3\n",
       "go",
       {waiting, preset},
       "PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
      {"BR from Z1 on Z0's program in a VLE page",
       "mpc5516",
       pages + "z0 load vle.elf\nz0 pc 40001000\n" + four + "br " + skipped + "\nbr " + counted_at + " 3\n",
       "z0 go",
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
      // Where Z1 maps nothing only Z0 reaches the code: Z0 plants and removes the half-words.
      {"BR from Z1 on Z0's raw code where Z1 maps nothing",
       "mpc5516",
       booke_page + "z0 load vle.s19\nz0 pc 40001000\n" + four + "br " + skipped + "\nbr " + counted_at + " 3\n",
       "z0 go",
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
      {"Z0 BR on Z0's raw code where Z1 maps nothing",
       "mpc5516",
       booke_page + "z0 load vle.s19\nz0 pc 40001000\n" + four + "z0 br " + skipped + "\nz0 br " + counted_at + " 3\n",
       "z0 go",
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
      // The reset's TLB maps Z0's code as Book E: a word. Z0 passes it on its 16-bit instruction.
      {"Z0 BR on Z0's raw code in a Book E page",
       "mpc5516",
       "load vle.s19\nz0 pc 40001000\n" + four + "z0 br " + counted_at + " 3\n",
       "z0 go",
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
      // Z0 runs VLE only: the half-word on the instruction it skips never stops it, whatever Z1 maps there.
      {"Z0 BR on Z0's program in a Book E page",
       "mpc5516",
       "z0 load vle.elf\nz0 pc 40001000\n" + four + "z0 br " + skipped + "\nz0 br " + counted_at + " 3\n",
       "z0 go",
       {waiting, preset},
       "Z0PC " + counted_at,
       "SPR9=$00000004",
       vle_code},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string prefix = r.run.rfind("z0 ", 0) == 0 ? "z0 " : "";
    const std::string log = debugger(r.lines + r.run + "\n" + prefix + "reg\n" + prefix + "spr 9\nnobr\ncounter\n" +
                                         prefix + "dump.l 40000000 4000000F\n" + prefix + "dump.l 40001000 4000100F\n",
                                     3, 0, r.device);
    std::vector<std::string> said;  // without the breakpoint lists GO's stop address brings
    for (const std::string& l : lines_after(log, r.run))
      if (!std::regex_search(l, std::regex("^[0-9A-F]{8} : [0-9A-F]{4}"))) said.push_back(l);
    EXPECT_EQ(said, r.said) << log;
    EXPECT_EQ(lines_after(log, prefix + "reg").at(0).substr(0, r.pc.size()), r.pc) << log;
    EXPECT_EQ(lines_after(log, prefix + "spr 9").at(0), r.ctr) << log;
    EXPECT_NE(log.find(r.code), std::string::npos) << log;
    EXPECT_EQ(log.find("Checkstop"), std::string::npos) << log;
    if (r.run == "count") {
      EXPECT_NE(log.find("40000008 5"), std::string::npos) << log;
    }
    if (!r.said_at_br.empty()) {
      EXPECT_NE(log.find(r.said_at_br), std::string::npos) << log;
    }
  }
}

namespace {

// The words of an image file from `from` on, as DUMP.L shows them.
std::vector<std::string> image_words(const fs::path& bin, size_t from, size_t count) {
  std::ifstream in(bin, std::ios::binary);
  const std::vector<uint8_t> code{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> words;
  for (size_t i = from; words.size() < count; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < code.size() ? code[i + k] : 0);
    words.push_back(hex8(w));
  }
  return words;
}

// The words a DUMP.L command printed, in order.
std::vector<std::string> dumped_words(const std::string& log, const std::string& command) {
  std::vector<std::string> words;
  for (const std::string& l : lines_after(log, command)) {
    if (!std::regex_search(l, std::regex("^[0-9A-F]{8} "))) continue;
    std::istringstream in(l.substr(9));
    for (std::string w; in >> w && std::regex_match(w, std::regex("[0-9A-F]{8}"));) words.push_back(w);
  }
  return words;
}

// PC, R3 and R4 of the CPU window snapshot the command printed, under the core's names ("Z0", "Z1", "").
struct regs {
  uint32_t pc = 0, r3 = 0, r4 = 0;
  bool operator==(const regs&) const = default;
};
std::ostream& operator<<(std::ostream& o, const regs& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{pc %08X r3 %u r4 %u}", r.pc, r.r3, r.r4);
  return o << buf;
}
regs snapshot_regs(const std::string& log, const std::string& command, const std::string& core) {
  std::string shot;
  for (const std::string& l : lines_after(log, command)) shot += l + "\n";
  regs r;
  std::smatch m;
  auto value = [&](const std::string& name) {
    return std::regex_search(shot, m, std::regex("\\*" + core + name + " ([0-9A-F]{8}) "))
               ? uint32_t(std::stoul(m[1], nullptr, 16))
               : 0xFFFFFFFFu;
  };
  r.pc = value("PC");
  r.r3 = value("R3");
  r.r4 = value("R4");
  return r;
}

}  // namespace

// A breakpoint belongs to the core that runs the code, at the address that core runs it by. Z1's TLB
// maps its Book E program at 0x40001000 onto SRAM at 0x40003000 (mapped as itself too); Z0, which has no
// MMU, runs its VLE program at 0x40001040 in SRAM (where Z1 maps its own program) and at 0x00010040 in
// flash. Z0's breakpoints and counter points, typed with the Z0 prefix or without it on Z0's program,
// at 4-aligned and 2-mod-4 addresses, go into the memory Z0 runs and take the half-word; Z1's go where
// its TLB takes them. A word set at the physical address of code the core runs by its alias stops the
// core where it stands, as the breakpoint at that address. Each stop, R3, R4 and count equal gdb on
// qemu-ppc (Z1, the MPC5554) or the trace of Z0's loop over its objdump -M vle disassembly, and both
// programs' code equals their images after every run. The same alias rows on the MPC5554; one row over
// every link.
TEST_F(E2ERunStops, ABreakpointBelongsToTheCoreThatRunsTheCode) {
  // 00 li, 04 li, 08 addi, 0C add, 10 cmpwi, 14 blt 08, 18 tw: r3 counts to 10, r4 sums it.
  const std::string z1_body =
      "  li 3,0\n  li 4,0\n1:\n  addi 3,3,1\n  add 4,4,3\n  cmpwi 3,10\n  blt 1b\n  tw 31,0,0\n";
  const fs::path z1 = zdb::test::build_program(dir, "z1", "-me500 --gdwarf-2", 0x40001000, z1_body);
  // The same object linked page-aligned, as qemu-ppc maps a program.
  zdb::test::outside_tool("powerpc-linux-gnu-ld --no-warn-rwx-segments -e _start -Ttext=0x40001000 -o " +
                          (dir / "z1q.elf").string() + " " + (dir / "z1.o").string());
  // The same loop in VLE for Z0, ending in se_b . at a 4-aligned address.
  const std::string z0_body =
      "  se_li 3,0\n  se_li 4,0\n1:\n  se_addi 3,1\n  se_add 4,3\n  se_cmpi 3,10\n  se_blt 1b\n  se_b .\n";
  const fs::path z0 = zdb::test::build_program(dir, "z0", "-mvle --gdwarf-2", 0x40001040, z0_body);
  const fs::path z0_flash = zdb::test::build_program(dir, "z0f", "-mvle", 0x00010040, z0_body);
  const std::vector<uint32_t> at = vle_disassembly(z0), at_flash = vle_disassembly(z0_flash);
  ASSERT_EQ(at.size(), 7u);
  ASSERT_EQ(at_flash.size(), 7u);
  // Z0's trace: arriving the k-th time at the se_addi, R3 is k-1 and R4 the sum below it; at the se_add
  // R3 is k; the loop ends at se_b . with 10 and 55.
  auto arrival = [](uint32_t pc, uint32_t k, bool at_add) { return regs{pc, at_add ? k : k - 1, (k - 1) * k / 2}; };
  const uint32_t addi = at[2], add = at[3], end = at[6];
  ASSERT_EQ(addi & 3, 0u);
  ASSERT_EQ(add & 3, 2u);
  ASSERT_EQ(end & 3, 0u);
  {
    // Z0's code in flash at the same offsets.
    std::vector<char> flash(0x100000, char(0xFF));
    std::ifstream in(dir / "z0f.bin", std::ios::binary);
    const std::vector<char> code{std::istreambuf_iterator<char>(in), {}};
    std::copy(code.begin(), code.end(), flash.begin() + 0x10040);
    std::ofstream(dir / "flash.bin", std::ios::binary).write(flash.data(), std::streamsize(flash.size()));
  }

  // gdb on qemu-ppc for Z1's program: the third arrival at the addi, and the adds counted to the trap.
  const auto third = gdb("z1q.elf", {"break *0x40001008", "ignore 1 2"}, 1);
  gdb_paired = "r4";
  const auto third_r4 = gdb("z1q.elf", {"break *0x40001008", "ignore 1 2"}, 1);
  std::string hits;
  const auto counted = gdb("z1q.elf", {"break *0x4000100c", "ignore 1 100"}, 1, "info breakpoints", &hits);
  gdb_paired = "r3";
  const auto counted_r3 = gdb("z1q.elf", {"break *0x4000100c", "ignore 1 100"}, 1);
  ASSERT_EQ(third.size() + third_r4.size() + counted.size() + counted_r3.size(), 4u);
  ASSERT_EQ(count_of(hits, "already hit 10 times"), 1u) << hits;
  const regs z1_third{third[0].pc, third[0].r3, third_r4[0].r3},
      z1_trap{counted[0].pc, counted_r3[0].r3, counted[0].r3};
  ASSERT_EQ(z1_third, (regs{0x40001008, 2, 3}));
  // GO on from there: the same breakpoint's count again, the sixth arrival.
  const auto sixth = gdb_actions("z1q.elf", {"break *0x40001008", "ignore 1 2"}, {"continue", "ignore 1 2;continue"});
  gdb_paired = "r4";
  const auto sixth_r4 =
      gdb_actions("z1q.elf", {"break *0x40001008", "ignore 1 2"}, {"continue", "ignore 1 2;continue"});
  gdb_paired = "r3";
  ASSERT_EQ(sixth.size() + sixth_r4.size(), 4u);
  const regs z1_sixth{sixth[1].pc, sixth[1].r3, sixth_r4[1].r3};
  ASSERT_EQ(z1_sixth, (regs{0x40001008, 5, 15}));
  ASSERT_EQ(z1_trap, (regs{0x40001018, 10, 55}));

  // Z1's TLB: SRAM's first 4 KB as itself; 0x40001000 onto 0x40003000; 0x40003000 as itself.
  const std::string tlb =
      "spr 270 10030000\nexecute_opcode 7C000764\nspr 271 C0000100\nspr 272 40000008\nexecute_opcode 7C0007A4\n"
      "spr 270 10050000\nspr 271 C0000100\nspr 272 40001008\nspr 273 4000303F\nexecute_opcode 7C0007A4\n"
      "spr 270 10060000\nspr 271 C0000100\nspr 272 40003008\nspr 273 4000303F\nexecute_opcode 7C0007A4\n";
  const std::string four = "br 40000100\nbr 40000104\nbr 40000108\nbr 4000010C\n";
  const std::string loads_5516 = tlb + "load z1.elf\npc 40001000\nz0 load z0.elf\nz0 pc 40001040\n";
  const std::string loads_5554 = tlb + "load z1.elf\npc 40001000\n";
  const std::string z0_code = "z0 dump.l 40001040 4000104F", z1_code = "z0 dump.l 40003000 4000301F",
                    z1_seen = "dump.l 40001000 4000101F", z1_physical = "dump.l 40003000 4000301F",
                    flash_code = "z0 dump.l 00010040 0001004F";
  struct row {
    std::string name;
    const char* device;
    std::string lines, run;  // run: the command that runs; the snapshot of its core follows
    regs want;
    uint32_t hits = 0;  // COUNT: the counter point's hits, listed by COUNTER
    std::string counter = "";
    bool flash = false;
  };
  auto hex = [](uint32_t v) { return hex8(v); };
  const row rows[] = {
      {"Z0 BR on a 16-bit instruction at a 4-aligned address", "mpc5516",
       loads_5516 + four + "z0 br " + hex(addi) + " 3\n", "z0 go", arrival(addi, 3, false)},
      {"Z0 BR at a 2-mod-4 address", "mpc5516", loads_5516 + four + "z0 br " + hex(add) + " 3\n", "z0 go",
       arrival(add, 3, true)},
      {"BR without the prefix on Z0's program, 4-aligned", "mpc5516", loads_5516 + four + "br " + hex(addi) + " 3\n",
       "z0 go", arrival(addi, 3, false)},
      {"BR without the prefix on Z0's program, 2 mod 4", "mpc5516", loads_5516 + four + "br " + hex(add) + " 3\n",
       "z0 go", arrival(add, 3, true)},
      {"Z0 COUNTER to the end of Z0's loop", "mpc5516", loads_5516 + "z0 counter " + hex(addi) + "\n",
       "z0 count 40001040 " + hex(end), regs{end, 10, 55}, 10, hex(addi)},
      {"COUNTER without the prefix on Z0's program", "mpc5516", loads_5516 + "counter " + hex(addi) + "\n",
       "z0 count 40001040 " + hex(end), regs{end, 10, 55}, 10, hex(addi)},
      {"Z0 COUNT started on its own counter point", "mpc5516",
       loads_5516 + "z0 r3 0\nz0 r4 0\nz0 counter " + hex(addi) + "\n", "z0 count " + hex(addi) + " " + hex(end),
       regs{end, 10, 55}, 9, hex(addi)},  // the pass it starts on is where it stands, as gdb's continue
      {"Z0 BR in flash, 4-aligned", "mpc5516", loads_5516 + "z0 pc 00010040\nz0 br " + hex(at_flash[2]) + " 3\n",
       "z0 go", arrival(at_flash[2], 3, false), 0, "", true},
      {"Z0 BR in flash, 2 mod 4", "mpc5516", loads_5516 + "z0 pc 00010040\nz0 br " + hex(at_flash[3]) + " 3\n", "z0 go",
       arrival(at_flash[3], 3, true), 0, "", true},
      {"Z1 BR at the address Z1 runs", "mpc5516", loads_5516 + four + "br 40001008 3\n", "go", z1_third},
      {"Z1 COUNTER at the address Z1 runs", "mpc5516", loads_5516 + "counter 4000100C\n", "count", z1_trap, 10,
       "4000100C"},
      {"Z1 BR at the physical address of its code", "mpc5516", loads_5516 + four + "br 40003008 3\n", "go", z1_third},
      {"GO on from Z1's stop at the physical address of its code", "mpc5516", loads_5516 + four + "br 40003008 3\n",
       "go\ngo", z1_sixth},
      {"Z1 COUNTER at the physical address of its code", "mpc5516", loads_5516 + "counter 4000300C\n", "count", z1_trap,
       10, "4000300C"},
      {"BR at the address the MPC5554 runs", "mpc5554", loads_5554 + four + "br 40001008 3\n", "go", z1_third},
      {"COUNTER at the address the MPC5554 runs", "mpc5554", loads_5554 + "counter 4000100C\n", "count", z1_trap, 10,
       "4000100C"},
      {"BR at the physical address of the MPC5554's code", "mpc5554", loads_5554 + four + "br 40003008 3\n", "go",
       z1_third},
      {"GO on from the MPC5554's stop at the physical address of its code", "mpc5554",
       loads_5554 + four + "br 40003008 3\n", "go\ngo", z1_sixth},
      {"COUNTER at the physical address of the MPC5554's code", "mpc5554", loads_5554 + "counter 4000300C\n", "count",
       z1_trap, 10, "4000300C"},
  };
  const std::vector<std::string> z0_image = image_words(dir / "z0.bin", 0, 4),
                                 z1_image = image_words(dir / "z1.bin", 0, 8),
                                 flash_image = image_words(dir / "flash.bin", 0x10040, 4);
  auto check = [&](const row& r, const link_kind& link) {
    SCOPED_TRACE(r.name + " over the " + link.name);
    const bool dual = std::string(r.device) == "mpc5516";
    const std::string prefix = r.run.rfind("z0 ", 0) == 0 ? "z0 " : "";
    std::string after = r.run + "\n" + prefix + "snapshot\ncounter\nnobr\n";
    after += dual ? z0_code + "\n" + z1_code + "\n" + (r.flash ? flash_code + "\n" : "") : "";
    after += z1_seen + "\n" + z1_physical + "\n";
    if (r.flash) extra_env["ZDB_SIM_FLASH"] = (dir / "flash.bin").string();
    const std::string log = debugger(r.lines + after, 5, 0, r.device, link);
    extra_env.clear();
    EXPECT_EQ(snapshot_regs(log, prefix + "snapshot", dual ? (prefix.empty() ? "Z1" : "Z0") : ""), r.want) << log;
    if (r.hits) {
      EXPECT_NE(log.find(r.counter + " " + std::to_string(r.hits)), std::string::npos) << log;
    }
    if (dual) {
      EXPECT_EQ(dumped_words(log, z0_code), z0_image) << log;
      EXPECT_EQ(dumped_words(log, z1_code), z1_image) << log;
      if (r.flash) {
        EXPECT_EQ(dumped_words(log, flash_code), flash_image) << log;
      }
    }
    EXPECT_EQ(dumped_words(log, z1_seen), z1_image) << log;
    EXPECT_EQ(dumped_words(log, z1_physical), z1_image) << log;
    for (const char* wrong : {"Checkstop", "no breakpoint of the debugger", "Could not", "Nobody can press"})
      EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
  };
  for (const row& r : rows) check(r, links[0]);
  for (size_t k = 1; k < std::size(links); ++k) check(rows[0], links[k]);
}

// A session killed (SIGKILL: no way out runs) at a breakpoint stop while it reads memory and SPRs, or
// during TRACE, leaves the core as the chip holds it in debug mode: a second debugger attached with
// RUNNING to the board that outlived it reads the program's own PC, MSR and registers, where gdb stands,
// never the debugger's scratch state. Both devices, on zdbsim's programmer over UDP.
TEST_F(E2ERunStops, AKilledSessionLeavesTheCoresOwnStateForTheNextAttach) {
  const std::string elf = program("kept",
                                  "  li 3,0\n  lis 30,0x1234\n  ori 30,30,0x5678\n  lis 31,0x9ABC\n"
                                  "  ori 31,31,0xDEF0\n1:\n  addi 3,3,1\n  cmpwi 3,5\n  bne 1b\n  .globl mark\nmark:\n"
                                  "  addi 4,3,2\n  .globl spin\nspin:\n  b spin\n");
  const uint32_t mark = zdb::test::nm_address(dir / elf, "mark"), spin = zdb::test::nm_address(dir / elf, "spin");
  ASSERT_TRUE(mark && spin);
  const auto at_mark = gdb(elf, {"break *0x" + hex8(mark)}, 1);
  const auto at_spin = gdb(elf, {"break *0x" + hex8(spin)}, 1);
  std::string reads;
  for (int k = 0; k < 3000; ++k) reads += "dump.l 40000000 4000003F\nspr 1A\n";
  struct case_ {
    const char* name;
    std::string lines;
    const char* started;
    std::vector<stop> want;
  } cases[] = {{"reads at a stop", "go\n" + reads, ">spr 1A", at_mark},
               {"TRACE", "go\ntrace\n", "Tracing until", at_spin}};
  for (const char* device : {"mpc5554", "mpc5516"})
    for (const case_& c : cases) {
      SCOPED_TRACE(std::string(device) + ", killed during " + c.name);
      zdb::test::ZdbsimProcess sim({"--device", device, "--udp", "0"});
      const std::string ready = sim.line();
      ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
      const std::string log =
          killed_then_attached(device, ready.substr(14), "load " + elf + "\nbr " + hex8(mark) + "\n" + c.lines,
                               c.started, "reg\nsnapshot\n");
      EXPECT_EQ(snapshots(log), c.want) << log;
      EXPECT_NE(log.find("MSR 00000000"), std::string::npos) << log;
      EXPECT_TRUE(std::regex_search(log, std::regex("R30 12345678 "))) << log;
      EXPECT_TRUE(std::regex_search(log, std::regex("R31 9ABCDEF0 "))) << log;
    }
}

// On the MPC5516 a session that set Z0's PC, then was killed (SIGKILL) during Z1's TRACE, leaves Z0 where
// the user put it: the next RUNNING attach finds that PC.
TEST_F(E2ERunStops, AKilledSessionLeavesZ0WhereTheUserPutIt) {
  const std::string elf = program("spins", "  li 3,0\n1:\n  addi 3,3,1\n  b 1b\n");
  zdb::test::ZdbsimProcess sim({"--device", "mpc5516", "--udp", "0"});
  const std::string ready = sim.line();
  ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
  const std::string log = killed_then_attached(
      "mpc5516", ready.substr(14), "load " + elf + "\nz0 mm.l 40001000 E800E800 E800E800\nz0 pc 40001032\ntrace\n",
      "Tracing until", "z0 reg\n");
  EXPECT_EQ(lines_after(log, "z0 reg").at(0).substr(0, 13), "Z0PC 40001032") << log;
}

// After the debugger's reset the MPC5516's Z0 stands released at its first instruction; a run of Z1 that
// leaves it untouched puts it back into reset as every chip reset leaves it, so the firmware's own release
// through CRP_Z0VEC starts it at the firmware's vector (its loop, where it stops on its breakpoint). Once
// the user has moved Z0, the run leaves it where it stands. Where Z1's TLB maps nothing of Z0's loop, the
// breakpoint word goes in and back through the Nexus port, so a Z0 held in reset still stops on it, and
// one never released leaves its code as it was.
TEST_F(E2ERunStops, AfterTheDebuggersResetTheFirmwareStartsZ0AtItsVector) {
  auto firmware = [&](const std::string& name, const std::string& vector) {
    const std::string release =
        vector.empty() ? ""
                       : "  lis 4,0xFFFE\n  ori 4,4,0xC054\n  lis 5,0x4000\n  ori 5,5,0x" + vector + "\n  stw 5,0(4)\n";
    return program(name, release + "  li 6,0\n  lis 7,1\n1:\n  addi 6,6,1\n  cmpw 6,7\n  blt 1b\n  tw 31,0,0\n");
  };
  // Z1's TLB: the first 4 KB of SRAM alone; then, after the run, 0x40001000 too, to read Z0's loop there.
  const std::string first_page =
      "spr 270 10030000\nexecute_opcode 7C000764\nspr 271 C0000100\nspr 272 40000008\nexecute_opcode 7C0007A4\n";
  const std::string second_page =
      "spr 270 10050000\nspr 271 C0000100\nspr 272 40001028\nspr 273 4000103F\nexecute_opcode 7C0007A4\n";
  // Z0's loop at `at` (e_add16i, se_b back, se_b .) and a software breakpoint on its se_b behind four
  // hardware ones it never reaches.
  auto z0_loop = [](const std::string& at, const std::string& mm) {
    return mm + " " + at +
           "00 1C630001 E8FEE800\nz0 br 40000100\nz0 br 40000104\nz0 br 40000108\n"
           "z0 br 4000010C\nz0 br " +
           at + "04\n";
  };
  struct row {
    const char* name;
    std::string lines, z0_pc, code;
  };
  const row rows[] = {
      {"released at its loop", "load " + firmware("at200", "200") + "\n" + z0_loop("400002", "mm.l") + "go\n",
       "Z0PC 40000204", "40000200 1C630001 E8FEE800"},
      {"moved by the user",
       "load " + firmware("at200", "200") + "\n" + z0_loop("400002", "mm.l") + "z0 pc 40000300\ngo\n", "Z0PC 40000300",
       "40000200 1C630001 E8FEE800"},
      {"released where Z1 maps nothing",
       "load " + firmware("at1200", "1200") + "\n" + first_page + z0_loop("400012", "z0 mm.l") + "go\n" + second_page,
       "Z0PC 40001204", "40001200 1C630001 E8FEE800"},
      {"never released, where Z1 maps nothing",
       "load " + firmware("held", "") + "\n" + first_page + z0_loop("400012", "z0 mm.l") + "go\n" + second_page,
       "Z0PC --------", "40001200 1C630001 E8FEE800"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string dump = "dump.l " + r.code.substr(0, 8) + " " + r.code.substr(0, 6) + "07";
    const std::string log = debugger(r.lines + "z0 reg\n" + dump + "\n", 30, 0, "mpc5516");
    EXPECT_EQ(lines_after(log, "z0 reg").at(0).substr(0, 13), r.z0_pc) << log;
    EXPECT_EQ(lines_after(log, dump).at(1).substr(0, r.code.size()), r.code) << log;
    EXPECT_EQ(log.find("Could not"), std::string::npos) << log;
  }
}

// Z1's program releases Z0 (put back into reset when the run starts) into a spin behind a half-word 0000
// and counts to a trap. Each stop says what its own core did, Z1's where gdb stops: the halt that ends
// the run at its limit is no stop of the spinning Z0's own (it never executed that 0000, nor a breakpoint
// word there, and stays where it stands); the reset of the debugger's own hold is no news at Z0's next
// stop; Z1's stop on its word while Z0 still ran stays at the word; Z0's stop on its word is said as
// Z1's would be. GO, TIME and GOTIL alike, and COUNT: Z0 stopped on its word in its counting loop stands
// at the word, so its next steps run the instruction under it; a stray 0000 Z0 executes during GOTIL or
// BGND_TIME is said with Z0's prefix. On the MPC5554 the halt of a spin behind a zero word says nothing
// of that word either. Over every link.
TEST_F(E2ERunStops, EachStopSaysWhatItsOwnCoreDid) {
  // r4 and r5: CRP_Z0VEC and Z0's vector on the board; under qemu-ppc r4 points into the image's bss.
  const std::string elf =
      program("release",
              "  stw 5,0(4)\n  li 3,7\n  addi 3,3,1\n  li 6,0\n  li 7,1000\n1:\n  addi 6,6,1\n  cmpw 6,7\n"
              "  blt 1b\n  tw 31,0,0\n");
  const std::string in_qemu = "set $r4 = 0x40000800";
  const std::vector<stop> trap = gdb(elf, {in_qemu}, 1), word = gdb(elf, {in_qemu, "break *0x40000008"}, 1);
  ASSERT_EQ(trap.size() + word.size(), 2u);
  // Z0's code at its vector: se_b over a half-word 0000 to se_b . at 40000204.
  const std::string setup = "load " + elf + "\nr4 FFFEC054\nr5 40000200\nmm.l 40000200 E8020000 E8000000\n";
  auto four = [](const std::string& prefix) {
    return prefix + "br 40000100\n" + prefix + "br 40000104\n" + prefix + "br 40000108\n" + prefix + "br 4000010C\n";
  };
  const std::string waiting = "Waiting for keystroke or breakpoint ...";
  const std::string trapped = "Z1 Core : A trap taken debug event occured.(DBSR=$01000000)";
  const std::string limit = "Nobody can press a key here: the run is stopped after 2 seconds.",
                    aborted = "Aborted by user.";
  struct row {
    std::string name;
    std::string lines, command;
    std::vector<std::string> said;
    stop z1;
    int exit;
    std::string z0 = "Z0PC 40000204";
    std::vector<std::string> stepped = {};  // Z0's registers after `z0 step 2`
  };
  // Z0's loop: se_li r3,0; se_addi r3,1; then at 40000204 se_addi r3,1; se_mtctr r3; se_b back to 40000204.
  // Its word at 40000204 stops it with r3 1: two steps from there count CTR to 2.
  const std::string counting = "load " + elf + "\nr4 FFFEC054\nr5 40000200\nmm.l 40000200 48032003 200300B3 E8FE0000\n";
  const std::vector<std::string> counted = {"Z0PC 40000208   Z0CR 00000000   Z0MSR 00000000   STATUS Debug Mode (VLE)",
                                            "Z0XER 00000000   Z0LR 00000000   Z0CTR 00000002"};
  const std::string z0_word = "Z0 Core : Preset breakpoint encountered.";
  const std::string stray =
      "Z0 Core : The run stopped at 40000206: the core executed the half-word 0000 at 40000204, which no "
      "breakpoint of the debugger put there (erased memory, or a jump into data?).";
  // Z0 on its word in its counting loop during the command; Z0 executing a stray 0000 during it.
  auto in_its_loop = [&](const char* name, const std::string& command, const std::string& more) {
    return row{std::string("Z0 on its word in its loop during ") + name,
               counting + four("z0 ") + "z0 br 40000204\n" + more,
               command,
               {waiting, trapped, z0_word},
               trap[0],
               0,
               "Z0PC 40000204",
               counted};
  };
  auto on_stray = [&](const char* name, const std::string& command, std::vector<std::string> said) {
    return row{std::string("Z0 on a stray 0000 during ") + name,
               "load " + elf + "\nr4 FFFEC054\nr5 40000200\nmm.l 40000200 48032003 00000000\n",
               command,
               std::move(said),
               trap[0],
               0,
               "Z0PC 40000206"};
  };
  const row rows[] = {
      {"GO ended by the limit", setup, "go", {waiting, trapped, limit, aborted}, trap[0], 1},
      {"TIME ended by the limit", setup, "time", {waiting, trapped, limit, aborted}, trap[0], 1},
      {"GOTIL ended by the limit",
       setup,
       "gotil 40000100",
       {"Waiting for keystroke or gotil location reached ...", trapped, limit, aborted},
       trap[0],
       1},
      {"Z1 on its word while Z0 spins",
       setup + four("") + "br 40000008\n",
       "go",
       {waiting, limit, aborted, "Preset breakpoint encountered."},
       word[0],
       1},
      {"Z0 halted right behind its word, which it never reached",
       setup + four("z0 ") + "z0 br 40000202\n",
       "go",
       {waiting, trapped, limit, aborted},
       trap[0],
       1},
      {"Z0 on its word",
       setup + four("z0 ") + "z0 br 40000204\n",
       "go",
       {waiting, trapped, "Z0 Core : Preset breakpoint encountered."},
       trap[0],
       0},
      in_its_loop("GO", "go", ""),
      in_its_loop("TIME", "time", ""),
      in_its_loop("COUNT", "count", "counter 40000008\n"),
      on_stray("GOTIL", "gotil 40000100", {"Waiting for keystroke or gotil location reached ...", trapped, stray}),
      on_stray("BGND_TIME", "bgnd_time 2",
               {"Recording time between BGND instructions, Press any key to stop.", trapped, trapped, stray,
                "First and last times may not be accurate!"}),
  };
  auto check = [&](const row& r, const link_kind& link) {
    SCOPED_TRACE(std::string(r.name) + " over the " + link.name);
    const std::string log =
        debugger(r.lines + r.command + "\nsnapshot\nz0 reg\n" + (r.stepped.empty() ? "" : "z0 step 2\nz0 reg\n"), 2,
                 r.exit, "mpc5516", link);
    std::vector<std::string> said = lines_after(log, r.command);
    std::erase_if(said, [](const std::string& l) { return l.starts_with("Total time > ") || l.starts_with("PC="); });
    EXPECT_EQ(said, r.said) << log;
    EXPECT_EQ(snapshots(log), std::vector<stop>{r.z1}) << log;
    EXPECT_EQ(lines_after(log, "z0 reg").at(0).substr(0, 13), r.z0) << log;
    if (!r.stepped.empty()) {
      EXPECT_EQ(lines_after(log, "z0 reg", 1), r.stepped) << log;
    }
  };
  const std::string spin = program("spin", "  li 3,1\n  b 1f\n  .long 0\n1:\n  b 1b\n");
  auto check_mpc5554 = [&](const link_kind& link) {
    SCOPED_TRACE(std::string("MPC5554 over the ") + link.name);
    const std::string log = debugger("load " + spin + "\ngo\nsnapshot\n", 2, 1, "mpc5554", link);
    EXPECT_EQ(lines_after(log, "go"), (std::vector<std::string>{waiting, limit, aborted})) << log;
    EXPECT_EQ(snapshots(log), (std::vector<stop>{{0x4000000C, 1}})) << log;
  };
  for (const row& r : rows) check(r, links[0]);
  check_mpc5554(links[0]);
  // The halt's verdicts on both cores, the other core's stop settled after COUNT, and the single core's,
  // over the other links.
  for (size_t k = 1; k < std::size(links); ++k) {
    check(rows[3], links[k]);
    check(rows[8], links[k]);
    check_mpc5554(links[k]);
  }
}

// During a COUNT of Z1, Z0 (released by Z1's program) runs through its own counter point as its own COUNT
// would: each pass is counted and Z0 runs on, to its breakpoint after its fifth pass, where it stops.
TEST_F(E2ERunStops, ACountOfZ1CountsZ0sPassesAndLetsItRunOn) {
  // r4 and r5: CRP_Z0VEC and Z0's vector on the board; under qemu-ppc r4 points into the image's bss.
  const std::string elf =
      program("release",
              "  stw 5,0(4)\n  li 3,7\n  addi 3,3,1\n  li 6,0\n  li 7,1000\n1:\n  addi 6,6,1\n  cmpw 6,7\n"
              "  blt 1b\n  tw 31,0,0\n");
  const std::vector<stop> trap = gdb(elf, {"set $r4 = 0x40000800"}, 1);
  ASSERT_EQ(trap.size(), 1u);
  // Z0 at 40000200: se_li r3,0; se_li r4,5; 204 se_addi r3,1; se_cmp r3,r4; se_blt 204; 20A se_b .
  const std::string z0 =
      vle_words(dir, "  se_li 3,0\n  se_li 4,5\n1:\n  se_addi 3,1\n  se_cmp 3,4\n  se_blt 1b\n  se_b .\n");
  const std::string lines = "load " + elf + "\nr4 FFFEC054\nr5 40000200\nmm.l 40000200" + z0 +
                            "\nz0 br 40000100\nz0 br 40000104\nz0 br 40000108\nz0 br 4000010C\nz0 br 4000020A\n"
                            "z0 counter 40000204\ncount\nsnapshot\nz0 reg\ncounter\n";
  const std::string log = debugger(lines, 5, 0, "mpc5516");
  EXPECT_EQ(lines_after(log, "count"),
            (std::vector<std::string>{"Waiting for keystroke or breakpoint ...",
                                      "Z1 Core : A trap taken debug event occured.(DBSR=$01000000)",
                                      "Z0 Core : Preset breakpoint encountered."}))
      << log;
  EXPECT_EQ(snapshots(log), trap) << log;
  EXPECT_EQ(lines_after(log, "z0 reg").at(0).substr(0, 13), "Z0PC 4000020A") << log;
  EXPECT_NE(log.find("40000204 5 "), std::string::npos) << log;
}
