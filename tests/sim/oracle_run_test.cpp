// Programs built by the PowerPC cross compiler run under `zdbsim run` and under qemu-ppc (user mode,
// stopped at the final trap through gdb-multiarch): the registers and the data memory must agree.
#include "shell.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Paths come from macros defined by the build; kOut collects every built ELF, gdb script, memory
// dump and stderr capture the tests write.
const fs::path kFixtures = fs::path(ZDB_SOURCE_DIR) / "tests/fixtures/sim";
const fs::path kOut = fs::path(ZDB_BINARY_DIR) / "oracle_sim";
const fs::path kZdbsim = fs::path(ZDB_BINARY_DIR) / "bin/zdbsim";

// Wraps a path or argument in single quotes so that spaces survive the shell command line.
std::string quote(const std::string& s) { return "'" + s + "'"; }

using simtest::run_shell;

// Runs nm on the ELF and reads its output as whitespace-separated address, type and name triples,
// returning the hex address of the first name that matches. A missing symbol records a non-fatal
// failure and yields 0, so the caller carries on with that value.
uint32_t symbol(const fs::path& elf, const std::string& name) {
  std::string out;
  EXPECT_EQ(0, run_shell("powerpc-linux-gnu-nm " + quote(elf), out)) << out;
  std::istringstream in(out);
  std::string addr, type, sym;
  while (in >> addr >> type >> sym)
    if (sym == name) return uint32_t(std::stoul(addr, nullptr, 16));
  ADD_FAILURE() << "no symbol " << name << " in " << elf;
  return 0;
}

// regs is keyed by the names reg_names gives; mem holds one byte per address, starting at the
// first dumped address.
struct Snapshot {
  std::map<std::string, uint32_t> regs;
  std::vector<uint8_t> mem;
};

// Built once: R0 to R31, then PC, CR, LR, CTR, XER, 37 names in all. The gdb script prints the
// same names in capitals, so both sides fill the same keys.
const std::vector<std::string>& reg_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int n = 0; n < 32; ++n) v.push_back("R" + std::to_string(n));
    for (const char* s : {"PC", "CR", "LR", "CTR", "XER"}) v.push_back(s);
    return v;
  }();
  return names;
}

// Only lines with exactly eight characters after the first '=' count, e.g. "LR=40000058". Memory
// lines and gdb chatter fail that test and are skipped, and a repeated name keeps its last value.
void parse_regs(const std::string& text, Snapshot& snap) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || line.size() != eq + 9) continue;
    snap.regs[line.substr(0, eq)] = uint32_t(std::stoul(line.substr(eq + 1), nullptr, 16));
  }
}

// The dump argument is the start in eight hex digits and the length in decimal, e.g. 0x40000800
// and 16 give "40000800:16". Stderr goes to "<elf>.err" and is read back, because the stop message
// is checked there while stdout carries the registers and memory.
Snapshot under_zdbsim(const fs::path& elf, uint32_t addr, uint32_t len, const std::string& core = "--device mpc5554") {
  Snapshot snap;
  std::string out;
  char dump[32];
  std::snprintf(dump, sizeof dump, "%08X:%u", addr, len);
  fs::path err = elf.string() + ".err";
  int rc = run_shell(quote(kZdbsim.string()) + " run " + core + " " + quote(elf) + " --dump " + dump + " 2>" +
                         quote(err.string()),
                     out, false);
  std::ifstream e(err);
  std::string msg((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << msg;
  EXPECT_NE(msg.find("stopped by trap"), std::string::npos) << msg;
  parse_regs(out, snap);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Memory lines have a colon right after an eight-digit address, e.g. "40000800: 12 34 ...";
    // every hex byte after it is appended in order. Register lines never have ':' at that
    // position.
    if (line.size() < 10 || line[8] != ':') continue;
    std::istringstream bytes(line.substr(9));
    std::string b;
    while (bytes >> b) snap.mem.push_back(uint8_t(std::stoul(b, nullptr, 16)));
  }
  return snap;
}

// Binding to port 0 on loopback lets the kernel choose an unused port, which is read back and
// released for qemu to take. The result is -1 if bind or getsockname fails.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  socklen_t len = sizeof sa;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

// qemu-ppc with -g waits for a debugger before running the program, so gdb connects and sends
// continue. The stop at the final trap is then read as registers and a binary memory dump. If qemu
// cannot be spawned, an empty snapshot comes back, and the caller's register and size assertions
// report it.
Snapshot under_qemu(const fs::path& elf, uint32_t addr, uint32_t len, const std::string& tag) {
  Snapshot snap;
  int port = free_port();
  EXPECT_GT(port, 0);
  std::string port_s = std::to_string(port);
  std::string elf_s = elf.string();
  std::vector<char*> argv = {const_cast<char*>("qemu-ppc"), const_cast<char*>("-g"), port_s.data(),
                             elf_s.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "qemu-ppc", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "qemu-ppc cannot be started (install qemu-user)";
    return snap;
  }
  // The tag keeps each program's script and dump separate inside kOut.
  fs::path script = kOut / (tag + ".gdb"), memfile = kOut / (tag + ".mem");
  {
    std::ofstream g(script);
    g << "set tcp connect-timeout 20\n"
      << "target remote 127.0.0.1:" << port << "\ncontinue\n";
    // Prints each register in the NAME=%08X form that parse_regs accepts.
    for (int n = 0; n < 32; ++n) g << "printf \"R" << n << "=%08X\\n\", $r" << n << "\n";
    for (const char* r : {"pc", "cr", "lr", "ctr", "xer"}) {
      std::string up = r;
      for (char& c : up) c = char(toupper(c));
      g << "printf \"" << up << "=%08X\\n\", $" << r << "\n";
    }
    // gdb's end address is exclusive. It is computed in 64 bits so that a range reaching the top
    // of the 32-bit space does not wrap to 0.
    g << "dump binary memory " << memfile.string() << " " << addr << " " << (uint64_t(addr) + len) << "\n"
      << "kill\n";
  }
  std::string out;
  // Fixed settings so that no machine's gdb stops to ask or waits for a symbol server; the time limit
  // turns a judge that never stops into a failure instead of a hang.
  int rc = run_shell("LC_ALL=C LANG=C LANGUAGE= timeout -k 5 60 gdb-multiarch -batch -nx "
                     "-iex 'set debuginfod enabled off' -iex 'set confirm off' -iex 'set pagination off' "
                     "-iex 'set width 0' " +
                         quote(elf_s) + " -x " + quote(script.string()),
                     out);
  // qemu is killed and reaped whatever gdb returned, so no emulator stays behind holding the port
  // or left as a zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(rc, 0) << out;
  // gdb reports the final trap as SIGTRAP; without it, the registers were not read at the stop.
  EXPECT_NE(out.find("SIGTRAP"), std::string::npos) << out;
  parse_regs(out, snap);
  std::ifstream m(memfile, std::ios::binary);
  // A missing dump file leaves mem empty, which the size assertion in the comparison catches.
  snap.mem.assign(std::istreambuf_iterator<char>(m), std::istreambuf_iterator<char>());
  return snap;
}

// source is a file name under the fixtures directory, flags is passed to build.sh unquoted, and
// tag names the output files and the test.
struct Program {
  const char* source;
  const char* flags;
  const char* tag;
};

class OracleRun : public ::testing::TestWithParam<Program> {};

// Runs a built program under both and compares every register and the data memory.
void expect_same_as_qemu(const fs::path& elf, const std::string& tag) {
  // Both runs dump the same range, from __data_start up to __stack_top, covering data, bss and the
  // stack.
  uint32_t lo = symbol(elf, "__data_start"), hi = symbol(elf, "__stack_top");
  uint32_t stop = symbol(elf, "_stop");
  ASSERT_LT(lo, hi);
  Snapshot ours = under_zdbsim(elf, lo, hi - lo);
  Snapshot judge = under_qemu(elf, lo, hi - lo, tag);
  // Only zdbsim's PC is held to _stop; qemu's PC is checked through the loop that follows.
  EXPECT_EQ(ours.regs["PC"], stop);
  for (const std::string& r : reg_names()) {
    // A register missing on either side stops the comparison at once, rather than comparing
    // against a default.
    ASSERT_TRUE(ours.regs.count(r)) << r;
    ASSERT_TRUE(judge.regs.count(r)) << r;
    EXPECT_EQ(ours.regs[r], judge.regs[r]) << r << " differs";
  }
  // Both sizes are checked before the byte loop, so indexing judge.mem stays in range.
  ASSERT_EQ(ours.mem.size(), size_t(hi - lo));
  ASSERT_EQ(judge.mem.size(), size_t(hi - lo));
  // Only the first differing address is reported, to keep one bad store from flooding the log.
  for (size_t k = 0; k < ours.mem.size(); ++k)
    if (ours.mem[k] != judge.mem[k]) {
      ADD_FAILURE() << "memory differs first at " << std::hex << (lo + k);
      break;
    }
}

TEST_P(OracleRun, MatchesQemu) {
  const Program& p = GetParam();
  fs::create_directories(kOut);
  fs::path elf = kOut / (std::string(p.tag) + ".elf");
  std::string out;
  // build.sh takes the source, the output ELF and the flags. Because the flags are not quoted,
  // "-Os -mmultiple" arrives as two words.
  ASSERT_EQ(0, run_shell(quote((kFixtures / "build.sh").string()) + " " + quote((kFixtures / p.source).string()) +
                             " " + quote(elf.string()) + " " + p.flags,
                         out))
      << "building " << p.source << " needs gcc-powerpc-linux-gnu:\n" << out;
  expect_same_as_qemu(elf, p.tag);
}

// Seven sources in three variants make 21 programs, plus booke_ops for 22. A tag drops the ".c"
// and adds the variant name, e.g. "muldiv.c" with "-Os -mmultiple" gives "muldiv_Os".
std::vector<Program> programs() {
  static const char* sources[] = {"arith.c", "compare.c", "shifts.c", "muldiv.c", "loops.c", "calls.c", "structs.c"};
  static std::vector<std::string> tags;
  static const std::pair<const char*, const char*> variants[] = {
      {"-O0", "O0"}, {"-O2", "O2"}, {"-Os -mmultiple", "Os"}};
  std::vector<Program> v;
  // Program stores tags.back().c_str(). Reserving first means push_back never reallocates, so
  // those pointers stay valid, and the static vector outlives the test parameters.
  tags.reserve(std::size(sources) * std::size(variants) + 1);
  for (const char* s : sources)
    for (auto [flags, name] : variants) {
      std::string t = std::string(s).substr(0, std::string(s).size() - 2) + "_" + name;
      tags.push_back(t);
      v.push_back({s, flags, tags.back().c_str()});
    }
  v.push_back({"booke_ops.S", "", "booke_ops"}); // hand-written: every flag-setting form, branches, loads
  return v;
}

// Tags use only letters, digits and underscores, which gtest requires in parameter names, e.g.
// Programs/OracleRun.MatchesQemu/arith_O0.
INSTANTIATE_TEST_SUITE_P(Programs, OracleRun, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.tag); });

}  // namespace

namespace {

// A VLE program from the cross assembler; the expected state is worked out by hand in vle_ops.s.
TEST(OracleVle, HandCheckedProgram) {
  fs::create_directories(kOut);
  fs::path elf = kOut / "vle_ops.elf";
  std::string out;
  ASSERT_EQ(0, run_shell(quote((kFixtures / "build_vle.sh").string()) + " " +
                             quote((kFixtures / "vle_ops.s").string()) + " " + quote(elf.string()),
                         out))
      << "assembling needs binutils-powerpc-linux-gnu:\n" << out;
  // On the MPC5554's core (VLE pages) and on the MPC5516's Z0 (VLE only).
  for (const char* core : {"--device mpc5554", "--device mpc5516 --core 1"}) {
    SCOPED_TRACE(core);
    // There is no second run to compare with here: 16 bytes at 0x40000800 and the registers listed
    // below are checked against fixed values.
    Snapshot s = under_zdbsim(elf, 0x40000800, 16, core);
    // R14 to R23 are not listed and so not checked. The PC is taken relative to _start, so it
    // holds wherever the program is linked.
    const std::map<std::string, uint32_t> want = {
        {"R0", 0xA},          {"R1", 0x40000058},   {"R2", 7},           {"R3", 0x400},
        {"R4", 0x37},         {"R5", 0xFFFFFFFE},   {"R6", 0xFFFFFFFF},  {"R7", 0x12345678},
        {"R8", 0x12345687},   {"R9", 0xFFF70001},   {"R10", 0x5678},     {"R11", 0x04},
        {"R12", 0x1234},      {"R13", 0x80000000},  {"R24", 0x12},       {"R25", 0x1233FC00},
        {"R26", 1},           {"R27", 0xFFF},       {"R28", 0x70},       {"R29", 0x40000808},
        {"R30", 1},           {"R31", 0x37},        {"PC", symbol(elf, "_start") + 0x9A},
        {"CR", 0x20000000},   {"LR", 0x40000058},   {"CTR", 0},          {"XER", 0},
    };
    for (const auto& [name, value] : want) EXPECT_EQ(s.regs[name], value) << name;
    const std::vector<uint8_t> mem = {0x12, 0x34, 0x56, 0x78, 0x04, 0x00, 0x12, 0xFF,
                                      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x37};
    EXPECT_EQ(s.mem, mem);
  }
}

}  // namespace

namespace {

// A generated program of random integer operations on random operands, each started from a random
// XER (SO, OV, CA) and CR and followed by a store of its result, CR and XER: rotate masks, carries,
// overflow and record forms meet operand values no hand-written case thought of. Division by zero
// and 0x80000000 / -1 are left out (the architecture leaves their result open).
std::string random_operations(uint32_t seed, int count) {
  // A fixed seed gives the same program on every run, so a failure for a given seed can be
  // reproduced.
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  // Three draws in ten take an edge value, two a small value from 0 to 63 (a shift-amount range),
  // and five a full 32-bit value.
  auto operand = [&]() -> uint32_t {
    static const uint32_t edges[] = {0, 1, 2, 31, 32, 33, 63, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                     0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    uint32_t c = pick(10);
    return c < 3 ? edges[pick(std::size(edges))] : c < 5 ? pick(64) : uint32_t(rng());
  };
  std::ostringstream o;
  // lis writes the high half and clears the low half; ori then fills the low half. For example,
  // 0x80000001 becomes lis r,32768 and ori r,r,1.
  auto set = [&](int r, uint32_t v) {
    o << "  lis " << r << "," << (v >> 16) << "\n  ori " << r << "," << r << "," << (v & 0xFFFF) << "\n";
  };
  static const char* three[] = {"add", "addc", "adde", "subf", "subfc", "subfe", "mullw", "mulhw", "mulhwu",
                                "divw", "divwu"};
  static const char* two[] = {"addme", "addze", "subfme", "subfze", "neg"};
  static const char* logical[] = {"and", "andc", "or", "nor", "xor", "eqv", "orc", "nand", "slw", "srw", "sraw"};
  static const char* one[] = {"cntlzw", "extsb", "extsh"};
  static const char* imm[] = {"addi", "addis", "addic", "addic.", "subfic", "mulli"};
  static const char* uimm[] = {"andi.", "andis.", "ori", "oris", "xori", "xoris"};
  static const char* crop[] = {"crand", "crandc", "creqv", "crnand", "crnor", "cror", "crorc", "crxor"};
  // Each operation stores 12 bytes into res: its result, CR and XER. r31 walks through res, so 350
  // operations need 4200 bytes.
  o << "  .section .bss\n  .align 4\n  .globl res\nres: .space " << 12 * count << "\n"
    << "  .section .text\n  .globl main\nmain:\n  lis 31,res@ha\n  addi 31,31,res@l\n";
  for (int k = 0; k < count; ++k) {
    set(3, operand());
    set(4, operand());
    set(5, operand());
    set(8, pick(8) << 29); // SO, OV, CA only: qemu keeps reserved XER bits the core reads as 0
    o << "  mtxer 8\n";
    set(6, uint32_t(rng()));
    // r7 is cleared so that compares and CR operations, which do not write it, store a known 0.
    o << "  mtcrf 0xff,6\n  li 7,0\n";
    // A random choice adds "." for the record form that sets CR0 where the operation has one.
    const char* rc = pick(2) ? "." : "";
    switch (pick(11)) {
    case 0: {
      std::string op = three[pick(std::size(three))];
      bool high = op == "mulhw" || op == "mulhwu";
      // A divisor of 0 becomes 7 and a divisor of -1 becomes 3, so neither zero division nor
      // 0x80000000 / -1 can occur. The numeric labels "1" are reused through "1f".
      if (op == "divw") o << "  cmpwi 4,0\n  bne 1f\n  li 4,7\n1:\n  cmpwi 4,-1\n  bne 1f\n  li 4,3\n1:\n";
      if (op == "divwu") o << "  cmpwi 4,0\n  bne 1f\n  li 4,7\n1:\n";
      // mulhw and mulhwu take no "o" suffix; the other three-operand operations get it half the
      // time.
      o << "  " << op << (!high && pick(2) ? "o" : "") << rc << " 7,3,4\n";
      break;
    }
    case 1: o << "  " << two[pick(std::size(two))] << (pick(2) ? "o" : "") << rc << " 7,3\n"; break;
    case 2: o << "  " << logical[pick(std::size(logical))] << rc << " 7,3,4\n"; break;
    case 3: o << "  " << one[pick(std::size(one))] << rc << " 7,3\n"; break;
    case 4:
      // r7 is preset from r5, so rlwimi inserts into a known random value rather than 0.
      o << "  mr 7,5\n  " << (pick(2) ? "rlwinm" : "rlwimi") << rc << " 7,3," << pick(32) << "," << pick(32) << ","
        << pick(32) << "\n";
      break;
    case 5: o << "  rlwnm" << rc << " 7,3,4," << pick(32) << "," << pick(32) << "\n"; break;
    case 6: o << "  srawi" << rc << " 7,3," << pick(32) << "\n"; break;
    // Signed 16-bit immediates from -32768 to 32767. addic. is already a record form, so no rc
    // suffix is added in this group.
    case 7: o << "  " << imm[pick(std::size(imm))] << " 7,3," << int(pick(65536)) - 32768 << "\n"; break;
    case 8: o << "  " << uimm[pick(std::size(uimm))] << " 7,3," << pick(65536) << "\n"; break;
    case 9:
      switch (pick(4)) {
      case 0: o << "  cmpw " << pick(8) << ",3,4\n"; break;
      case 1: o << "  cmplw " << pick(8) << ",3,4\n"; break;
      case 2: o << "  cmpwi " << pick(8) << ",3," << int(pick(65536)) - 32768 << "\n"; break;
      default: o << "  cmplwi " << pick(8) << ",3," << pick(65536) << "\n"; break;
      }
      break;
    // pick(11) leaves only 10 for the default case. Two thirds of those draws give a CR logical
    // operation, one sixth mcrf and one sixth mcrxr.
    default:
      if (pick(3)) o << "  " << crop[pick(std::size(crop))] << " " << pick(32) << "," << pick(32) << "," << pick(32) << "\n";
      else if (pick(2)) o << "  mcrf " << pick(8) << "," << pick(8) << "\n";
      else o << "  mcrxr " << pick(8) << "\n";
      break;
    }
    // Stores the result, CR and XER into the current slot, then moves r31 on by 12.
    o << "  stw 7,0(31)\n  mfcr 0\n  stw 0,4(31)\n  mfxer 0\n  stw 0,8(31)\n  addi 31,31,12\n";
  }
  // blr returns from main. The empty .note.GNU-stack section marks the stack as non-executable for
  // the linker.
  o << "  blr\n  .section .note.GNU-stack,\"\",@progbits\n";
  return o.str();
}

TEST(OracleRandom, IntegerOperationsMatchQemu) {
  fs::create_directories(kOut);
  for (uint32_t seed : {1u, 2u, 3u, 4u}) { // each program fits the 64 KB of SRAM
    SCOPED_TRACE(seed);
    std::string tag = "random_ops_" + std::to_string(seed);
    fs::path src = kOut / (tag + ".S"), elf = kOut / (tag + ".elf");
    // The temporary ofstream is flushed and closed at the end of the statement, before build.sh
    // reads the file.
    std::ofstream(src) << random_operations(seed, 350);
    std::string out;
    ASSERT_EQ(0, run_shell(quote((kFixtures / "build.sh").string()) + " " + quote(src.string()) + " " +
                               quote(elf.string()),
                           out))
        << "building needs gcc-powerpc-linux-gnu:\n" << out;
    // The random programs are built without extra flags and judged exactly like the fixture
    // programs.
    expect_same_as_qemu(elf, tag);
  }
}

}  // namespace
