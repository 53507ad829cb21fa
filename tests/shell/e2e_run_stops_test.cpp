// Runs through the debugger itself on the simulated MPC5554, stop by stop against gdb-multiarch running
// the same programs under qemu-ppc with the same breakpoints: stop PCs and R3 agree, whatever stopped the
// core next to a breakpoint word. Also the smaller run and step rules a script meets.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/program_run.h"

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

struct E2ERunStops : ::testing::Test {
  fs::path dir;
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

  // Runs the script lines in the debugger (run limit in seconds); the log from the load on.
  std::string debugger(const std::string& lines, int limit = 30, int want_exit = 0) {
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "PPsetup.dsk") << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\n"
                                                   "UNATTENDED_RUN_LIMIT="
                                                << limit << "\n";
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\n" << lines << "quit\n";
    const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()},
                                               {{"ZDB_SIM", "mpc5554"}}, "zdb");
    EXPECT_EQ(zdb::test::wait_for_program(pid, 90), want_exit) << slurp(dir / "zdb.err");
    const std::string log = slurp(dir / "home" / "run.log");
    return log.substr(std::min(log.find(">load"), log.size()));
  }

  // PC and R3 of every CPU window snapshot in the log, in order.
  static std::vector<stop> snapshots(const std::string& log) {
    std::vector<stop> stops;
    const std::regex pc(R"(\*PC ([0-9A-F]{8}) )"), r3(R"(\*R3 ([0-9A-F]{8}) )");
    for (size_t at = log.find("*CPU - SNAPSHOT"); at != std::string::npos; at = log.find("*CPU - SNAPSHOT", at + 1)) {
      const std::string shot = log.substr(at, 2000);
      std::smatch m, n;
      if (!std::regex_search(shot, m, pc) || !std::regex_search(shot, n, r3)) break;
      stops.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(n[1], nullptr, 16))});
    }
    return stops;
  }

  // gdb-multiarch on the ELF under qemu-ppc: the setup commands, then each continue's stop PC and R3;
  // after the stops, what the last commands print.
  std::vector<stop> gdb(const std::string& elf, const std::vector<std::string>& setup, int continues,
                        const std::string& after = "", std::string* printed = nullptr) {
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
    for (int k = 0; k < continues; ++k) cmd += " -ex continue -ex 'echo @@' -ex 'p/x $pc' -ex 'p/x $r3'";
    if (!after.empty()) cmd += " -ex 'echo ##\\n' -ex '" + after + "'";
    const std::string out = zdb::test::outside_tool(cmd + " -ex kill " + (dir / elf).string());
    ::kill(qemu, SIGKILL);
    ::waitpid(qemu, nullptr, 0);
    std::vector<stop> stops;
    const std::regex row(R"(@@\$\d+ = 0x([0-9a-f]+)\s+\$\d+ = 0x([0-9a-f]+))");
    for (std::sregex_iterator i(out.begin(), out.end(), row), end; i != end; ++i)
      stops.push_back({uint32_t(std::stoul((*i)[1], nullptr, 16)), uint32_t(std::stoul((*i)[2], nullptr, 16))});
    EXPECT_EQ(stops.size(), size_t(continues)) << "qemu-ppc and gdb-multiarch are needed\n" << out;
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
                                   100000);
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

  for (const char* f : {"app_ram.elf", "main.c", "util.c", "types.c"})
    fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/" + f, dir / f);
  const std::string source = debugger("load app_ram.elf\nr1 40007F00\ngotil add\nbr 40000010\nhstep\nsnapshot\n");
  EXPECT_NE(source.find(">hstep\nPreset breakpoint reached.\n>snapshot\n"), std::string::npos) << source;
  EXPECT_EQ(source.find("Unable to go into background mode."), std::string::npos) << source;
  EXPECT_EQ(snapshots(source).at(0).pc, 0x40000010u) << source;
}

}  // namespace
