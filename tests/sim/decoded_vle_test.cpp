// VLE code through the run loop's decoded instructions on a board against the instruction engine alone
// (a plain environment offers no code window, so every instruction there is decoded as it runs): a
// generated program of every VLE form on random operands, and code the core rewrites while it runs.
#include "sim/board_run.h"
#include "sim/e200_run.h"
#include "sim/elf_mini.h"
#include "sim/flat_env.h"

#include <gtest/gtest.h>

#include "shell.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zdb::sim;

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ZDB_SOURCE_DIR) / "tests/fixtures/sim";
const fs::path kOut = fs::path(ZDB_BINARY_DIR) / "decoded_vle";
constexpr uint32_t kSram = 0x40000000, kSramSize = 0x10000; // the MPC5516's SRAM

// Assembles VLE source into an ELF with the oracle programs' link script.
ElfProgram assemble(const std::string& name, const std::string& source) {
  fs::create_directories(kOut);
  const fs::path src = kOut / (name + ".s"), elf = kOut / (name + ".elf");
  std::ofstream(src) << source;
  std::string out;
  EXPECT_EQ(0, simtest::run_shell((kFixtures / "build_vle.sh").string() + " '" + src.string() + "' '" +
                                      elf.string() + "'",
                                  out))
      << "assembling needs binutils-powerpc-linux-gnu:\n" << out;
  ElfProgram prog;
  std::string err;
  EXPECT_TRUE(elf_read_file(elf.string(), prog, err)) << err;
  return prog;
}

struct Outcome {
  CoreState cpu;
  uint64_t executed = 0;
  std::vector<uint8_t> sram;
};

// On one of the MPC5516's cores (0: Z1 with Book E and VLE pages, 1: Z0, VLE only), decoded by the
// run loop.
Outcome on_board(const ElfProgram& prog, unsigned core) {
  auto b = Board::create("mpc5516");
  attach_run_support(*b);
  b->config().core_hz = 1000000000;
  Core& c = b->core(core);
  for (const ElfSegment& seg : prog.segments) {
    EXPECT_TRUE(b->load_bytes(seg.paddr, seg.bytes.data(), seg.bytes.size()));
    if (seg.vle)
      for (TlbEntry& t : c.tlb)
        if (t.valid() && t.holds(seg.vaddr)) t.mas2 |= TlbEntry::kMas2Vle;
  }
  c.cpu = CoreState{};
  c.cpu.pc = prog.entry;
  c.once.dbcr0 = kDbcr0Edm | kDbcr0Trap;
  if (core > 0) b->start_core(core, prog.entry);
  c.mode = CoreMode::Running;
  b->counters.run_instructions = 0;
  for (int k = 0; k < 1000 && c.mode == CoreMode::Running; ++k) b->advance(100000);
  EXPECT_EQ(c.mode, CoreMode::Debug);
  EXPECT_TRUE(c.once.dbsr & kDbsrTrap);
  Outcome o{c.cpu, b->counters.run_instructions, std::vector<uint8_t>(kSramSize)};
  for (uint32_t k = 0; k < kSramSize; ++k) {
    uint32_t v = 0;
    b->bus_read(kSram + k, 1, v);
    o.sram[k] = uint8_t(v);
  }
  return o;
}

// The engine alone, one instruction decoded as it runs.
Outcome on_engine(const ElfProgram& prog) {
  FlatEnv env;
  env.add_ram(kSram, kSramSize);
  for (const ElfSegment& seg : prog.segments) {
    std::memcpy(env.bytes(seg.paddr, uint32_t(seg.bytes.size())), seg.bytes.data(), seg.bytes.size());
    if (seg.vle) env.add_vle_range(seg.vaddr, uint32_t(seg.bytes.size()));
  }
  E200Core core;
  core.state.pc = prog.entry;
  core.debug.dbcr0 = kDbcr0Edm | kDbcr0Trap;
  RunResult r;
  for (int k = 0; k < 1000 && (r = e200_run(core, env, 100000)).reason == StopReason::Budget;) ++k;
  EXPECT_EQ(r.reason, StopReason::Trap);
  Outcome o{core.state, core.executed, std::vector<uint8_t>(kSramSize)};
  std::memcpy(o.sram.data(), env.bytes(kSram, kSramSize), kSramSize);
  return o;
}

// Random VLE operations, each on random operands from a random CR and XER (SO, OV, CA), each followed by
// a record of its target, CR, XER, CTR and LR. r0 is scratch, r13 points at the records, r31 at data.
std::string random_vle(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  static const unsigned regs[] = {3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29, 30}; // reachable by the 16-bit forms
  auto reg = [&] { return regs[pick(std::size(regs))]; };
  auto operand = [&]() -> uint32_t {
    static const uint32_t edges[] = {0, 1, 2, 31, 32, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                     0xFFFFFFFE, 0xFFFFFFFF};
    const uint32_t c = pick(10);
    return c < 3 ? edges[pick(std::size(edges))] : c < 5 ? pick(64) : uint32_t(rng());
  };
  auto sci8 = [&] {
    const unsigned scl = pick(4);
    uint32_t v = pick(256) << (8 * scl);
    if (pick(2)) v |= ~(0xFFu << (8 * scl));
    return v;
  };
  std::ostringstream o;
  auto set = [&](unsigned r, uint32_t v) { o << "  e_lis " << r << "," << (v >> 16) << "\n  e_or2i " << r << "," << (v & 0xFFFF) << "\n"; };
  o << "  .section .text.start,\"ax\"\n  .globl _start\n_start:\n";
  o << "  e_lis 13,results@ha\n  e_add16i 13,13,results@l\n  e_lis 31,data@ha\n  e_add16i 31,31,data@l\n";
  static const char* se_xy[] = {"se_add", "se_sub", "se_subf", "se_mullw", "se_or", "se_andc", "se_and", "se_and.",
                                "se_srw", "se_sraw", "se_slw", "se_mr", "se_cmp", "se_cmpl", "se_cmph", "se_cmphl"};
  static const char* se_x5[] = {"se_bmaski", "se_andi", "se_bclri", "se_bgeni", "se_bseti", "se_btsti", "se_srwi",
                                "se_srawi", "se_slwi", "se_cmpi"};
  static const char* se_x[] = {"se_extsb", "se_extsh", "se_extzb", "se_extzh", "se_neg", "se_not"};
  static const char* sci8_ops[] = {"e_addi", "e_addic", "e_subfic", "e_andi", "e_ori", "e_xori"};
  static const char* i16[] = {"e_add2is", "e_mull2i", "e_cmp16i", "e_cmpl16i", "e_cmph16i", "e_cmphl16i", "e_or2i",
                              "e_and2i.", "e_or2is", "e_and2is.", "e_add2i."};
  static const char* x31[] = {"add", "subf", "mullw", "xor", "and", "or", "slw", "srw", "sraw", "nor"};
  static const char* loads[] = {"e_lwz", "e_lhz", "e_lha", "e_lbz", "e_stw", "e_sth", "e_stb"};
  static const char* loads_u[] = {"e_lwzu", "e_lhzu", "e_lhau", "e_lbzu", "e_stwu", "e_sthu", "e_stbu"};
  static const char* se_mem[] = {"se_lwz", "se_lhz", "se_lbz", "se_stw", "se_sth", "se_stb"};
  static const char* conds[] = {"se_beq", "se_bne", "se_blt", "se_bge", "se_bgt", "se_ble"};
  for (int k = 0; k < count; ++k) {
    const unsigned d = reg(), a = reg(), b = reg();
    for (unsigned r : {d, a, b}) set(r, operand());
    set(0, uint32_t(rng()));
    o << "  mtcrf 0xff,0\n";
    set(0, pick(8) << 29);
    o << "  mtxer 0\n";
    set(0, pick(3) ? pick(3) : uint32_t(rng()));
    o << "  se_mtctr 0\n";
    switch (pick(14)) {
    case 0: o << "  " << se_xy[pick(std::size(se_xy))] << " " << d << "," << a << "\n"; break;
    case 1: {
      const char* op = se_x5[pick(std::size(se_x5))];
      o << "  " << op << " " << d << "," << pick(32) << "\n";
      break;
    }
    case 2:
      switch (pick(6)) {
      case 0: o << "  se_addi " << d << "," << 1 + pick(32) << "\n"; break;
      case 1: o << "  se_subi " << d << "," << 1 + pick(32) << "\n"; break;
      case 2: o << "  se_subi. " << d << "," << 1 + pick(32) << "\n"; break;
      case 3: o << "  se_cmpli " << d << "," << 1 + pick(32) << "\n"; break;
      case 4: o << "  se_li " << d << "," << pick(128) << "\n"; break;
      default: o << "  " << se_x[pick(std::size(se_x))] << " " << d << "\n"; break;
      }
      break;
    case 3: {
      o << "  " << sci8_ops[pick(std::size(sci8_ops))] << (pick(2) ? "." : "") << " " << d << "," << a << ","
        << sci8() << "\n";
      break;
    }
    case 4:
      if (pick(2)) o << "  e_mulli " << d << "," << a << "," << sci8() << "\n";
      else o << "  " << (pick(2) ? "e_cmpi " : "e_cmpli ") << pick(4) << "," << a << "," << sci8() << "\n";
      break;
    case 5: {
      const char* op = i16[pick(std::size(i16))];
      const bool logical = std::strstr(op, "or2") || std::strstr(op, "and2") || std::strstr(op, "cmpl") ||
                           std::strstr(op, "cmphl");
      o << "  " << op << " " << d << "," << (logical ? int(pick(65536)) : int(pick(65536)) - 32768) << "\n";
      break;
    }
    case 6:
      switch (pick(3)) {
      case 0: o << "  e_add16i " << d << "," << a << "," << int(pick(65536)) - 32768 << "\n"; break;
      case 1: o << "  e_li " << d << "," << int(pick(1 << 20)) - (1 << 19) << "\n"; break;
      default: o << "  e_lis " << d << "," << pick(65536) << "\n"; break;
      }
      break;
    case 7:
      o << "  " << (pick(2) ? "e_rlwinm " : "e_rlwimi ") << d << "," << a << "," << pick(32) << "," << pick(32)
        << "," << pick(32) << "\n";
      break;
    case 8:
      if (pick(3)) o << "  " << x31[pick(std::size(x31))] << " " << d << "," << a << "," << b << "\n";
      else o << "  " << (pick(2) ? "cmpw " : "cmplw ") << pick(8) << "," << a << "," << b << "\n";
      break;
    case 9: { // loads and stores at random aligned offsets in the data block
      const unsigned f = pick(std::size(loads));
      const unsigned size = f == 0 || f == 4 ? 4 : f == 3 || f == 6 ? 1 : 2;
      const unsigned off = pick(64 / size) * size;
      switch (pick(3)) {
      case 0: o << "  " << loads[f] << " " << d << "," << off << "(31)\n"; break;
      case 1: o << "  se_mr 30,31\n  " << loads_u[f] << " " << d << "," << off << "(30)\n"; break;
      default: {
        const unsigned m = pick(std::size(se_mem));
        const unsigned sz = m == 0 || m == 3 ? 4 : m == 2 || m == 5 ? 1 : 2;
        o << "  " << se_mem[m] << " " << d << "," << pick(16) * sz << "(31)\n";
        break;
      }
      }
      break;
    }
    case 10: // conditional branches over an instruction
      if (pick(2)) o << "  " << conds[pick(std::size(conds))] << " 1f\n";
      else o << "  e_bc " << pick(4) << "," << pick(16) << ",1f\n";
      o << "  se_li " << d << ",99\n1:\n";
      break;
    case 11: // calls and returns
      switch (pick(4)) {
      case 0: o << "  e_bl 2f\n  e_b 3f\n2:\n  se_mflr " << d << "\n  se_blr\n3:\n"; break;
      case 1: o << "  se_bl 2f\n  se_b 3f\n2:\n  se_mflr " << d << "\n  se_blr\n3:\n"; break;
      case 2:
        o << "  e_lis " << d << ",2f@ha\n  e_add16i " << d << "," << d << ",2f@l\n  se_mtctr " << d
          << "\n  se_bctrl\n  se_b 3f\n2:\n  se_mflr " << d << "\n  se_blr\n3:\n";
        break;
      default:
        o << "  e_lis " << d << ",2f@ha\n  e_add16i " << d << "," << d << ",2f@l\n  se_mtlr " << d
          << "\n  se_blrl\n  se_li " << d << ",5\n2:\n";
        break;
      }
      break;
    case 12: o << "  se_mtctr " << a << "\n  se_mfctr " << d << "\n  se_mtlr " << b << "\n"; break;
    default: o << "  e_bdnz 1f\n  se_li " << d << ",7\n1:\n"; break;
    }
    o << "  e_stw " << d << ",0(13)\n  mfcr 0\n  e_stw 0,4(13)\n  mfxer 0\n  e_stw 0,8(13)\n  se_mfctr 0\n"
      << "  e_stw 0,12(13)\n  se_mflr 0\n  e_stw 0,16(13)\n  e_add16i 13,13,20\n";
  }
  o << "  tw 31,0,0\n  .section .bss\n  .align 4\nresults: .space " << 20 * count << "\n"
    << "  .section .data\n  .align 4\ndata:\n";
  for (int k = 0; k < 64; ++k) o << "  .byte " << pick(256) << "\n";
  return o.str();
}

void expect_same(const Outcome& board, const Outcome& engine) {
  EXPECT_EQ(board.executed, engine.executed);
  EXPECT_EQ(board.cpu.pc, engine.cpu.pc);
  for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(board.cpu.gpr[r], engine.cpu.gpr[r]) << "r" << r;
  EXPECT_EQ(board.cpu.cr, engine.cpu.cr);
  EXPECT_EQ(board.cpu.xer, engine.cpu.xer);
  EXPECT_EQ(board.cpu.ctr, engine.cpu.ctr);
  EXPECT_EQ(board.cpu.lr, engine.cpu.lr);
  for (uint32_t k = 0; k < kSramSize; k += 4)
    if (std::memcmp(&board.sram[k], &engine.sram[k], 4)) {
      ADD_FAILURE() << "memory differs at " << std::hex << kSram + k;
      break;
    }
}

}  // namespace

TEST(DecodedVle, EveryFormOnRandomOperandsRunsAsTheEngineRunsIt) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ElfProgram prog = assemble("random_" + std::to_string(seed), random_vle(seed, 400));
    ASSERT_FALSE(prog.segments.empty());
    const Outcome engine = on_engine(prog);
    for (unsigned core : {0u, 1u}) {
      SCOPED_TRACE("core " + std::to_string(core));
      expect_same(on_board(prog, core), engine);
    }
  }
}

// A loop whose se_li the core itself rewrites (a halfword store, then a word store over a 32-bit e_li)
// runs the new instruction at its next pass.
TEST(DecodedVle, CodeTheCoreRewritesRunsAsWritten) {
  const std::string source = R"(
  .section .text.start,"ax"
  .globl _start
_start:
  e_lis 3,0x4000
  se_li 7,0
1:
  se_li 6,1            # becomes se_li 6,2 (0x4826) after the first pass
  se_add 7,6
  e_li 4,0x12345       # becomes e_li 4,0x5 after the second pass
  se_cmpi 7,5
  se_bge 2f
  e_li 5,0x4826
  se_sth 5,(1b - _start)(3)
  e_lis 5,0x7080
  e_or2i 5,0x0005
  e_stw 5,(1b - _start + 4)(3)
  se_b 1b
2:
  tw 31,0,0
)";
  const ElfProgram prog = assemble("rewrite", source);
  ASSERT_FALSE(prog.segments.empty());
  const Outcome engine = on_engine(prog);
  for (unsigned core : {0u, 1u}) {
    SCOPED_TRACE("core " + std::to_string(core));
    const Outcome board = on_board(prog, core);
    EXPECT_EQ(board.cpu.gpr[7], 5u); // 1 + 2 + 2
    EXPECT_EQ(board.cpu.gpr[6], 2u);
    EXPECT_EQ(board.cpu.gpr[4], 5u);
    expect_same(board, engine);
  }
}
