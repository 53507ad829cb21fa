// A single step through the shipped ZdbPPCw with the default desktop's windows open, on the simulated
// MPC5554: what every window shows afterwards (SNAPSHOT) is what the board itself holds, read from the
// simulator when the cable closes (ZDB_SIM_STATE); and the step's wire traffic stays bounded (the
// simulated cable counts its port writes, ZDB_SIM_COUNTERS).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using zdb::test::outside_tool;
using zdb::test::slurp;

namespace {

constexpr uint32_t sram_start = 0x40000000;

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The board's registers of core 1 ("pc", "cr", "r4", "r4h", ...) and its SRAM, as the cable left them.
struct board_state {
  std::map<std::string, uint32_t> regs;
  std::string sram;
  uint32_t word(uint32_t at) const {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = v << 8 | uint8_t(sram.at(at - sram_base + k));
    return v;
  }
  bool holds(uint32_t at, uint32_t n) const { return at >= sram_base && uint64_t(at - sram_base) + n <= sram.size(); }
  static constexpr uint32_t sram_base = sram_start;
};

board_state read_board(const fs::path& file) {
  board_state b;
  std::istringstream in(slurp(file));
  for (std::string name, value; in >> name >> value;) {
    if (name == "core" && value != "1") break;
    if (name != "core") b.regs[name] = uint32_t(std::stoul(value, nullptr, 16));
  }
  b.sram = slurp(fs::path(file.string() + ".sram"));
  return b;
}

// The rows of one window's snapshot (without the log's box), from the line after its title.
std::vector<std::string> snapshot_rows(const std::string& log, const std::string& title) {
  std::vector<std::string> rows;
  size_t at = log.find("*" + title + " - SNAPSHOT");
  if (at == std::string::npos) return rows;
  std::istringstream lines(log.substr(log.find('\n', at) + 1));
  for (std::string l; std::getline(lines, l) && l.rfind("****", 0) != 0;) {
    if (l.size() >= 2) l = l.substr(1, l.size() - 2);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    rows.push_back(l);
  }
  return rows;
}

// A program whose step at `step_here` both stores (data_word takes R5) and changes a register (R4,
// by the update form), with the scratch registers R30/R31 and a register pair holding values of their
// own; then it spins, so that the board keeps the state the step left when the debugger lets it run.
fs::path build_step_program(const fs::path& dir) {
  std::ofstream(dir / "prog.s") << "  .globl _start\n_start:\n"
                                   "  lis 4,(data_word-8)@ha\n  addi 4,4,(data_word-8)@l\n"
                                   "  lis 5,0x1234\n  ori 5,5,0x5678\n  lis 0,0x0A0B\n  ori 0,0,0x0C0D\n"
                                   "  lis 28,0x2828\n  lis 29,0x2929\n  ori 29,29,0x2A2A\n"
                                   "  lis 30,0x3030\n  ori 30,30,0x3131\n  lis 31,0x3232\n  ori 31,31,0x3333\n"
                                   "  li 3,-1\n  .globl step_here\nstep_here:\n  stwu 5,8(4)\nspin:\n  b spin\n";
  std::ofstream(dir / "vars.c") << "unsigned int before_word = 0x11111111;\nunsigned int data_word = 0x0BADF00D;\n"
                                   "unsigned int after_word = 0x44444444;\n";
  const std::string d = dir.string() + "/";
  outside_tool("powerpc-linux-gnu-as -o " + d + "prog.o " + d + "prog.s");
  outside_tool("powerpc-linux-gnu-gcc -c -g -gdwarf-2 -O0 -o " + d + "vars.o " + d + "vars.c");
  outside_tool(
      "powerpc-linux-gnu-ld -N --no-warn-rwx-segments --no-warn-execstack --build-id=none -e _start "
      "-Ttext=0x40000000 -o " +
      d + "prog.elf " + d + "prog.o " + d + "vars.o");
  return dir / "prog.elf";
}

struct E2EStepWindows : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = zdb::test::fresh_program_folder("zsw"); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  // Runs the script (after a reset) in the shipped debugger on a fresh settings folder, so that the
  // default desktop is the one a first start takes; the log, empty when the program failed.
  std::string run(const std::string& script, const std::map<std::string, std::string>& env,
                  const std::string& device = "mpc5554") {
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\n" << script << "quit\n";
    std::map<std::string, std::string> all = env;
    all["ZDB_SIM"] = device;
    const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", "t.mac"}, all);
    const int rc = zdb::test::wait_for_program(pid, 180);
    EXPECT_EQ(rc, 0) << slurp(dir / "program.err");
    return rc == 0 ? slurp(dir / "home" / "run.log") : std::string();
  }
};

TEST_F(E2EStepWindows, EveryWindowShowsWhatTheBoardHoldsAfterAStepThatChangedMemoryAndRegisters) {
  const fs::path elf = build_step_program(dir);
  const uint32_t step_here = zdb::test::nm_address(elf, "step_here");
  const uint32_t data_word = zdb::test::nm_address(elf, "data_word");
  const uint32_t shown_from = zdb::test::nm_address(elf, "before_word");
  ASSERT_NE(step_here, 0u);
  const std::string log =
      run("load prog.elf\ngotil " + hex8(step_here) + "\nmd " + hex8(shown_from) + "\nvar data_word\nstep\nsnapshot\n",
          {{"ZDB_SIM_STATE", (dir / "state").string()}});
  ASSERT_FALSE(log.empty());
  const board_state board = read_board(dir / "state");
  // The step did what it is here for: it stored and it moved R4.
  ASSERT_EQ(board.word(data_word), 0x12345678u);
  ASSERT_EQ(board.regs.at("r4"), data_word);
  ASSERT_EQ(board.regs.at("pc"), step_here + 4);

  // CPU window: every "NAME VALUE" pair of its rows.
  std::map<std::string, std::string> shown;
  for (const std::string& row : snapshot_rows(log, "CPU")) {
    std::istringstream pairs(row);
    for (std::string name, value; pairs >> name >> value;) shown[name] = value;
  }
  std::map<std::string, uint32_t> expected = {{"PC", board.regs.at("pc")},   {"CR", board.regs.at("cr")},
                                              {"MSR", board.regs.at("msr")}, {"XER", board.regs.at("xer")},
                                              {"LR", board.regs.at("lr")},   {"CTR", board.regs.at("ctr")}};
  for (int n = 0; n < 32; ++n) expected["R" + std::to_string(n)] = board.regs.at("r" + std::to_string(n));
  for (const auto& [name, value] : expected) EXPECT_EQ(shown[name], hex8(value)) << name;

  // Code window: each row's address and instruction word, and the PC mark on the PC's row.
  int code_rows = 0;
  for (const std::string& row : snapshot_rows(log, "Code Window 1 : Disassembly")) {
    std::istringstream fields(row.substr(std::min<size_t>(5, row.size())));
    std::string address, word;
    if (!(fields >> address >> word) || address.size() != 8 || word.size() != 8) continue;
    const uint32_t a = uint32_t(std::stoul(address, nullptr, 16));
    if (!board.holds(a, 4)) continue;
    ++code_rows;
    EXPECT_EQ(word, hex8(board.word(a))) << row;
    EXPECT_EQ(row.rfind("--->", 0) == 0, a == board.regs.at("pc")) << row;
  }
  EXPECT_GE(code_rows, 10);

  // Memory window: every byte of every row.
  int memory_bytes = 0;
  for (const std::string& row : snapshot_rows(log, "Memory Window 1")) {
    std::istringstream fields(row);
    std::string address;
    if (!(fields >> address) || address.size() != 8) continue;
    uint32_t a = uint32_t(std::stoul(address, nullptr, 16));
    for (std::string byte; fields >> byte && byte.size() == 2; ++a, ++memory_bytes) {
      ASSERT_TRUE(board.holds(a, 1)) << row;
      char b[4];
      std::snprintf(b, sizeof b, "%02X", uint8_t(board.sram.at(a - sram_start)));
      EXPECT_EQ(byte, b) << row << " at " << hex8(a);
    }
  }
  EXPECT_GE(memory_bytes, 40);

  // Variables window: the watched variable's value.
  const std::vector<std::string> vars = snapshot_rows(log, "Variables Window 1");
  ASSERT_FALSE(vars.empty());
  EXPECT_EQ(vars[0], "data_word : $" + hex8(board.word(data_word)));
}

// The dual-core MPC5516 after a step: the memory window (core 1, whose blocks are chained word loads)
// shows the board's SRAM byte for byte, and code window 1 shows core 2 at its reset address, the boot
// ROM's last half-words and then the erased flash from 0, read by Nexus in one fill across the wrap.
// Core 2's PC is set there first: a core 2 the user never moved goes back into reset when core 1 runs.
TEST_F(E2EStepWindows, OnTheDualCoreDeviceTheMemoryAndCodeWindowsShowWhatTheBoardHolds) {
  const fs::path elf = build_step_program(dir);
  const uint32_t step_here = zdb::test::nm_address(elf, "step_here");
  const uint32_t shown_from = zdb::test::nm_address(elf, "before_word");
  ASSERT_NE(step_here, 0u);
  const std::string log =
      run("load prog.elf\nz0 pc FFFFFFFC\ngotil " + hex8(step_here) + "\nmd " + hex8(shown_from) + "\nstep\nsnapshot\n",
          {{"ZDB_SIM_STATE", (dir / "state").string()}}, "mpc5516");
  ASSERT_FALSE(log.empty());
  const board_state board = read_board(dir / "state");
  int memory_bytes = 0;
  for (const std::string& row : snapshot_rows(log, "Memory Window 1 - Z1 Space")) {
    std::istringstream fields(row);
    std::string address;
    if (!(fields >> address) || address.size() != 8) continue;
    uint32_t a = uint32_t(std::stoul(address, nullptr, 16));
    for (std::string byte; fields >> byte && byte.size() == 2; ++a, ++memory_bytes) {
      ASSERT_TRUE(board.holds(a, 1)) << row;
      char b[4];
      std::snprintf(b, sizeof b, "%02X", uint8_t(board.sram.at(a - sram_start)));
      EXPECT_EQ(byte, b) << row << " at " << hex8(a);
    }
  }
  EXPECT_GE(memory_bytes, 40);
  // Address and instruction field of the first rows: every word of the boot ROM reads 0x48000000.
  std::vector<std::string> code;
  for (const std::string& row : snapshot_rows(log, "Code Window 1 : Disassembly")) {
    std::istringstream fields(row.substr(std::min<size_t>(5, row.size())));
    std::string address, word;
    if (fields >> address >> word) code.push_back(address + " " + word);
  }
  ASSERT_GE(code.size(), 4u) << log;
  EXPECT_EQ(std::vector<std::string>(code.begin(), code.begin() + 4),
            (std::vector<std::string>{"FFFFFFFC 4800", "FFFFFFFE 0000", "00000000 FFFFFFFF", "00000004 FFFFFFFF"}));
}

// The port writes of one STEPFOR step on a real program with the default desktop, from the difference
// of a 17-step and a 1-step run, on each device at most the 22,702 a step cost on the MPC5554 before a
// selected core's TAP was kept selected, the three debug-request writes to both cores shared one
// selection of both TAPs and the wait after a step took the step's own stop (26,040 on the MPC5516
// then; 112,739 on the MPC5554 before the refresh read only what the windows show, in blocks). The
// dual-core MPC5516's cores load words, not doublewords, and its code window 1 shows core 2 at its reset
// address, where the rows run past 0xFFFFFFFF to 0. Both include putting each core's own state back
// after every exchange that ran the debugger's instructions there; the MPC5516's General tab reads the
// current core's 32 registers only for SNAPSHOT.
TEST_F(E2EStepWindows, AStepWithTheDefaultDesktopCostsAtMostItsBoundInPortWritesOnEachDevice) {
  const fs::path elf = dir / "md5.elf";
  outside_tool((fs::path(ZDB_SOURCE_DIR) / "tests/fixtures/programs/build.sh").string() + " md5 " + elf.string() +
               " absolute -O0 -gdwarf-2");
  const uint32_t entry = zdb::test::nm_address(elf, "md5_transform");
  ASSERT_NE(entry, 0u);
  struct device_case {
    const char* device;
    uint64_t most_per_step;
  };
  for (const device_case& c : {device_case{"mpc5554", 22702}, device_case{"mpc5516", 22702}}) {
    SCOPED_TRACE(c.device);
    auto writes = [&](int steps) -> uint64_t {
      fs::remove_all(dir / "home");
      fs::create_directories(dir / "home");
      const std::string log = run("load md5.elf\ngotil " + hex8(entry) + "\nstepfor " + std::to_string(steps) + "\n",
                                  {{"ZDB_SIM_COUNTERS", (dir / "counters").string()}}, c.device);
      EXPECT_NE(log.find(">stepfor"), std::string::npos);
      std::istringstream in(slurp(dir / "counters"));
      for (std::string name; in >> name;) {
        uint64_t v = 0;
        in >> v;
        if (name == "port_writes") return v;
      }
      ADD_FAILURE() << "no port_writes in the counters file";
      return 0;
    };
    const uint64_t one = writes(1), eleven = writes(11);  // STEPFOR counts in hex: 0x11 = 17 steps
    ASSERT_GT(eleven, one);
    const uint64_t per_step = (eleven - one) / 16;
    EXPECT_LE(per_step, c.most_per_step) << per_step << " port writes per step";
  }
}

}  // namespace

namespace {

// A memory window over a bus-error hole: each step refreshes it quietly (its X's are the report) and
// the run stays a success; the status window keeps the user's own lines.
TEST_F(E2EStepWindows, WindowsOverUnreadableMemoryRefreshQuietly) {
  for (const char* device : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(device);
    const std::string log = run("md 30000000\nstep\nstep\nsnapshot\n", {}, device);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("Error in ONCE status register"), std::string::npos) << log;
    const std::string title = std::string("Memory Window 1") + (std::string(device) == "mpc5516" ? " - Z1 Space" : "");
    const auto rows = snapshot_rows(log, title);
    ASSERT_FALSE(rows.empty()) << log;
    EXPECT_EQ(rows[0].rfind(" 30000000  XX XX", 0), 0u) << rows[0];
  }
}

}  // namespace

namespace {

// Windows of different cores over one address, refreshed in one span: each shows its own core's
// bytes. Core 1's TLB entry 2 maps the effective page 0x40008000 onto 0x40009000 (as firmware remaps
// a page), so on the dual-core device Z1 reads 22s there and Z0, which has no MMU, the 11s the
// physical page holds. The single-core MPC5554 reads through its one core: both windows show 22s.
// MD's line in the log holds the bytes its window shows.
TEST_F(E2EStepWindows, WindowsOfEachCoreShowThatCoresBytesOfOneAddress) {
  const std::string remap =
      "mm.l 40008000 11111111\nmm.l 40009000 22222222\n"
      "spr 270 10020000\nspr 271 80000100\nspr 272 40008008\nspr 273 4000903F\nexecute_opcode 7C0007A4\n";
  const std::string two_memory_windows = "md 40008000\nmd2\nmd2 40008000\nmm.b 40007000 00\n";
  struct shown {
    const char* window;
    const char* first_row;
  };
  struct Case {
    const char* device;
    std::string script;
    std::vector<shown> rows;
    std::vector<std::string> logged;  // MD's lines in the log, in order: the window's bytes
  };
  const Case cases[] = {
      {"mpc5516",
       two_memory_windows,
       {{"Memory Window 1 - Z1 Space", " 40008000  22 22 22 22 00"},
        {"Memory Window 2 - Z0 Space", " 40008000  11 11 11 11 00"}},
       {"40008000: 22 22 22 22 00", "40008000: 11 11 11 11 00"}},
      // Code window 1 follows Z0's PC; SPR's refresh reads it before the memory window.
      {"mpc5516",
       "z0 pc 40008000\nmd 40008000\nspr 8 0\n",
       {{"Code Window 1 : Disassembly", "---> 40008000     11111111 "},
        {"Memory Window 1 - Z1 Space", " 40008000  22 22 22 22 00"}},
       {"40008000: 22 22 22 22 00"}},
      {"mpc5554",
       two_memory_windows,
       {{"Memory Window 1", " 40008000  22 22 22 22 00"}, {"Memory Window 2", " 40008000  22 22 22 22 00"}},
       {"40008000: 22 22 22 22 00", "40008000: 22 22 22 22 00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + ": " + c.script);
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    const std::string log = run(remap + c.script + "snapshot\n", {}, c.device);
    ASSERT_FALSE(log.empty());
    for (const shown& s : c.rows) {
      const auto rows = snapshot_rows(log, s.window);
      ASSERT_FALSE(rows.empty()) << s.window << "\n" << log;
      EXPECT_EQ(rows[0].rfind(s.first_row, 0), 0u) << s.window << ": " << rows[0];
    }
    std::vector<std::string> logged;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
      if (l.rfind("40008000: ", 0) == 0) logged.push_back(l.substr(0, 24));
    EXPECT_EQ(logged, c.logged);
  }
}

}  // namespace
