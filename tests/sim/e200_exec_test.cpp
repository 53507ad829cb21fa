// The e200 instruction engine on a plain memory environment.
#include "sim/e200_exec.h"
#include "sim/flat_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zdb::sim;

namespace {

constexpr uint32_t kRam = 0x40000000;

struct Rig {
  CoreState s;
  FlatEnv env;
  Rig() {
    env.add_ram(kRam, 0x1000);
    env.add_spr(624); // MAS0
    s.pc = 0x1000;
  }
  ExecResult run(uint32_t insn, bool vle = false) { return e200_execute(s, insn, vle, env); }
  ExecResult run16(uint16_t hw) { return e200_execute(s, uint32_t(hw) << 16, true, env); }
  uint32_t word(uint32_t ea) {
    uint32_t v = 0;
    env.load(ea, 4, v);
    return v;
  }
};

// Register fields as the debugger adds them to its instruction templates.
uint32_t d(unsigned n) { return n << 21; }
uint32_t a(unsigned n) { return n << 16; }
uint32_t b(unsigned n) { return n << 11; }
uint32_t spr(unsigned n) { return ((n & 31) << 16) | ((n & 0x3E0) << 6); }

struct Case {
  const char* name;
  uint32_t insn;
  bool vle;
  std::function<void(Rig&)> setup;
  std::function<void(Rig&)> check;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.setup) c.setup(r);
    ExecResult res = r.run(c.insn, c.vle);
    ASSERT_EQ(res.status, ExecStatus::Ok);
    c.check(r);
  }
}

}  // namespace

// The instructions a debugger feeds through the OnCE CPUSCR.
TEST(E200Exec, DebugModeSubset) {
  std::vector<Case> cases = {
      {"ori r5,r5,0", 0x60000000 | d(5) | a(5), false, [](Rig& r) { r.s.gpr[5] = 0xDEADBEEF; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[5], 0xDEADBEEFu); }},
      {"e_ori r7,r7,0", 0x1800D000 | d(7) | a(7), true, [](Rig& r) { r.s.gpr[7] = 0x12345678; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[7], 0x12345678u); }},
      {"or r0,r0,r0", 0x7C000378, false, [](Rig& r) { r.s.gpr[0] = 5; r.s.cr = 0x12345678; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[0], 5u); EXPECT_EQ(r.s.cr, 0x12345678u); }},
      {"evslwi r31,r31,0", 0x10000226 | d(31) | a(31), false,
       [](Rig& r) { r.s.gpr[31] = 0x11112222; r.s.gpr_hi[31] = 0x33334444; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[31], 0x11112222u); EXPECT_EQ(r.s.gpr_hi[31], 0x33334444u); }},
      {"evmergelohi r4,r4,r4", 0x1000022F | d(4) | a(4) | b(4), false,
       [](Rig& r) { r.s.gpr[4] = 0xAAAA0000; r.s.gpr_hi[4] = 0xBBBB0000; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[4], 0xBBBB0000u); EXPECT_EQ(r.s.gpr_hi[4], 0xAAAA0000u); }},
      {"evmergehi r3,r4,r5", 0x1000022C | d(3) | a(4) | b(5), false,
       [](Rig& r) { r.s.gpr_hi[4] = 1; r.s.gpr_hi[5] = 2; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr_hi[3], 1u); EXPECT_EQ(r.s.gpr[3], 2u); }},
      {"evstdd r31,0(r30)", 0x10000321 | d(31) | a(30), false,
       [](Rig& r) { r.s.gpr[30] = kRam + 8; r.s.gpr_hi[31] = 0x01020304; r.s.gpr[31] = 0x05060708; },
       [](Rig& r) { EXPECT_EQ(r.word(kRam + 8), 0x01020304u); EXPECT_EQ(r.word(kRam + 12), 0x05060708u); }},
      {"evldd r3,8(r30)", 0x10000301 | d(3) | a(30) | b(1), false,
       [](Rig& r) { r.s.gpr[30] = kRam; r.env.store(kRam + 8, 4, 0xCAFE); r.env.store(kRam + 12, 4, 0xF00D); },
       [](Rig& r) { EXPECT_EQ(r.s.gpr_hi[3], 0xCAFEu); EXPECT_EQ(r.s.gpr[3], 0xF00Du); }},
      {"mtspr LR,r30", 0x7C0003A6 | d(30) | spr(8), false, [](Rig& r) { r.s.gpr[30] = 0x4000; },
       [](Rig& r) { EXPECT_EQ(r.s.lr, 0x4000u); }},
      {"mfspr r30,CSRR1", 0x7C0002A6 | d(30) | spr(59), false, [](Rig& r) { r.s.csrr1 = 0x9000; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[30], 0x9000u); }},
      {"mtspr MAS0 (board SPR)", 0x7C0003A6 | d(30) | spr(624), false, [](Rig& r) { r.s.gpr[30] = 0x10030000; },
       [](Rig& r) { uint32_t v = 0; r.env.read_spr(624, v); EXPECT_EQ(v, 0x10030000u); }},
      {"mfcr r30", 0x7C000026 | d(30), false, [](Rig& r) { r.s.cr = 0x24000008; },
       [](Rig& r) { EXPECT_EQ(r.s.gpr[30], 0x24000008u); }},
      {"mtcrf 0xFF,r30", 0x7C0FF120 | d(30), false, [](Rig& r) { r.s.gpr[30] = 0x87654321; },
       [](Rig& r) { EXPECT_EQ(r.s.cr, 0x87654321u); }},
      {"mtcrf 0x81,r30", 0x7C000120 | d(30) | (0x81 << 12), false,
       [](Rig& r) { r.s.gpr[30] = 0x87654321; r.s.cr = 0x11111111; },
       [](Rig& r) { EXPECT_EQ(r.s.cr, 0x81111111u); }},
      {"tlbre", 0x7C000764, false, nullptr, [](Rig& r) { EXPECT_EQ(r.env.tlbre_count, 1u); }},
      {"tlbwe", 0x7C0007A4, false, nullptr, [](Rig& r) { EXPECT_EQ(r.env.tlbwe_count, 1u); }},
  };
  run_cases(cases);
}

// Loads and stores of the debugger's templates (r31 data, r30 address), Book E and VLE.
TEST(E200Exec, MemoryTemplates) {
  struct M { const char* name; uint32_t insn; bool vle; unsigned size; bool store; bool sign = false; };
  const M rows[] = {
      {"lwz", 0x80000000, false, 4, false},   {"lhz", 0xA0000000, false, 2, false},
      {"lbz", 0x88000000, false, 1, false},   {"stw", 0x90000000, false, 4, true},
      {"sth", 0xB0000000, false, 2, true},    {"stb", 0x98000000, false, 1, true},
      {"e_lwz", 0x50000000, true, 4, false},  {"e_lhz", 0x58000000, true, 2, false},
      {"e_lbz", 0x30000000, true, 1, false},  {"e_stw", 0x54000000, true, 4, true},
      {"e_sth", 0x5C000000, true, 2, true},   {"e_stb", 0x34000000, true, 1, true},
      {"lha", 0xA8000000, false, 2, false, true}, {"e_lha", 0x38000000, true, 2, false, true},
  };
  for (const M& m : rows) {
    SCOPED_TRACE(m.name);
    Rig r;
    r.env.store(kRam + 0x20, 4, 0xF1F2F3F4);
    r.s.gpr[30] = kRam + 0x20;
    r.s.gpr[31] = 0xA1A2A3A4;
    ExecResult res = r.run(m.insn | d(31) | a(30), m.vle);
    ASSERT_EQ(res.status, ExecStatus::Ok);
    EXPECT_EQ(res.next_pc, 0x1004u);
    if (m.store) {
      uint32_t want = m.size == 4 ? 0xA1A2A3A4 : m.size == 2 ? 0xA3A4F3F4 : 0xA4F2F3F4;
      EXPECT_EQ(r.word(kRam + 0x20), want);
    } else {
      uint32_t want = m.size == 4 ? 0xF1F2F3F4 : m.size == 2 ? (m.sign ? 0xFFFFF1F2 : 0xF1F2) : 0xF1;
      EXPECT_EQ(r.s.gpr[31], want);
    }
  }
}

TEST(E200Exec, StoreMultipleBothEncodings) {
  for (bool vle : {false, true}) {
    Rig r;
    for (unsigned n = 0; n < 32; ++n) r.s.gpr[n] = 0x100 + n;
    r.s.gpr[31] = kRam + 0x40;
    // stmw r29,0(r31) / e_stmw r29,0(r31)
    ASSERT_EQ(r.run((vle ? 0x18000900 : 0xBC000000) | d(29) | a(31), vle).status, ExecStatus::Ok);
    EXPECT_EQ(r.word(kRam + 0x40), 0x11Du);
    EXPECT_EQ(r.word(kRam + 0x44), 0x11Eu);
    EXPECT_EQ(r.word(kRam + 0x48), kRam + 0x40);
  }
}

// Anything but Ok leaves the core exactly as it was.
TEST(E200Exec, FaultsAreNotCommitted) {
  Rig r;
  r.s.gpr[3] = 0x0BAD0000; // unmapped
  r.s.gpr[4] = 77;
  CoreState before = r.s;
  struct F { const char* name; uint32_t insn; ExecStatus st; };
  const F rows[] = {
      {"lwzu r4,0(r3)", 0x84000000 | d(4) | a(3), ExecStatus::MemFault},
      {"lmw r4,0(r3)", 0xB8000000 | d(4) | a(3), ExecStatus::MemFault},
      {"mfspr r4,unknown", 0x7C0002A6 | d(4) | spr(1000), ExecStatus::BadSpr},
      {"mtspr unknown,r4", 0x7C0003A6 | d(4) | spr(1000), ExecStatus::BadSpr},
      {"tw 31,0,0", 0x7FE00008, ExecStatus::Trap},
      {"breakpoint word", 0x00000000, ExecStatus::Breakpoint},
      {"lfd (no FPU)", 0xC8000000, ExecStatus::Illegal},
      {"sc", 0x44000002, ExecStatus::SystemCall},
  };
  for (const F& f : rows) {
    SCOPED_TRACE(f.name);
    ExecResult res = r.run(f.insn);
    EXPECT_EQ(res.status, f.st);
    EXPECT_EQ(res.next_pc, before.pc);
    EXPECT_EQ(0, std::memcmp(r.s.gpr, before.gpr, sizeof before.gpr));
    EXPECT_EQ(r.s.cr, before.cr);
  }
  EXPECT_EQ(r.run(0x80000000 | d(4) | a(3)).fault, MemFault::BusError);
  EXPECT_EQ(r.run16(0x0000).status, ExecStatus::Breakpoint);
}

TEST(E200Exec, PrivilegedInUserMode) {
  Rig r;
  r.s.msr = 0x4000; // PR
  EXPECT_EQ(r.run(0x7C0000A6 | d(3)).status, ExecStatus::Privileged);          // mfmsr
  EXPECT_EQ(r.run(0x7C0002A6 | d(3) | spr(26)).status, ExecStatus::Privileged); // mfspr SRR0
  EXPECT_EQ(r.run(0x4C000064).status, ExecStatus::Privileged);                 // rfi
  EXPECT_EQ(r.run(0x7C0002A6 | d(3) | spr(8)).status, ExecStatus::Ok);          // LR is user
}

// VLE instructions against their Book E equivalents (encodings from the cross assembler) on random
// operands: same registers, CR and XER afterwards.
TEST(E200Exec, VleMatchesBookEEquivalents) {
  struct Pair { const char* vle_text; uint32_t vle; uint32_t booke; };
  const Pair pairs[] = {
      {"se_add 3,4", 0x04430000, 0x7c632214},       {"se_sub 3,4", 0x06430000, 0x7c641850},
      {"se_subf 3,4", 0x07430000, 0x7c632050},      {"se_mullw 3,4", 0x05430000, 0x7c6321d6},
      {"se_and. 3,4", 0x47430000, 0x7c632039},      {"se_or 3,4", 0x44430000, 0x7c632378},
      {"se_andc 3,4", 0x45430000, 0x7c632078},      {"se_slw 3,4", 0x42430000, 0x7c632030},
      {"se_srw 3,4", 0x40430000, 0x7c632430},       {"se_sraw 3,4", 0x41430000, 0x7c632630},
      {"se_cmp 3,4", 0x0c430000, 0x7c032000},       {"se_cmpl 3,4", 0x0d430000, 0x7c032040},
      {"se_neg 3", 0x00330000, 0x7c6300d0},         {"se_not 3", 0x00230000, 0x7c6318f8},
      {"se_extsb 3", 0x00d30000, 0x7c630774},       {"se_extzh 3", 0x00e30000, 0x5463043e},
      {"se_extsh 3", 0x00f30000, 0x7c630734},       {"se_extzb 3", 0x00c30000, 0x5463063e},
      {"se_srawi 3,7", 0x6a730000, 0x7c633e70},     {"se_slwi 3,31", 0x6df30000, 0x5463f800},
      {"se_bmaski 3,0", 0x2c030000, 0x3860ffff},    {"e_rlwinm 3,4,5,6,28", 0x748329b9, 0x548329b8},
      {"e_rlwinm 3,4,31,30,2", 0x7483ff85, 0x5483ff84}, {"e_rlwimi 3,4,12,28,3", 0x74836706, 0x50836706},
      {"e_rlw 3,4,5", 0x7c832a30, 0x5c83283e},      {"e_rlw. 3,4,5", 0x7c832a31, 0x5c83283f},
      {"e_slwi. 3,4,13", 0x7c836871, 0x54836825},   {"e_srwi 3,4,9", 0x7c834c70, 0x5483ba7e},
      {"e_addic. 3,4,0x7f00", 0x1864997f, 0x34647f00}, {"e_addic 3,4,-1", 0x186494ff, 0x3064ffff},
      {"e_subfic 3,4,0x55", 0x1864b055, 0x20640055}, {"e_cmpi 1,4,-3", 0x1824acfd, 0x2c84fffd},
      {"e_cmpli 2,4,0x300", 0x18c4a903, 0x29040300}, {"e_add16i 3,4,-32768", 0x1c648000, 0x38648000},
      {"e_mull2i 3,-300", 0x73e3a6d4, 0x1c63fed4},  {"e_addi 3,4,0x5500", 0x18648155, 0x38645500},
  };
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    uint32_t v = (seed >> 8) ^ (seed << 13);
    switch (v & 7) { // edges more often than chance would give them
    case 0: return 0x80000000u;
    case 1: return 0x7FFFFFFFu;
    case 2: return v & 63;
    case 3: return 0xFFFFFFFFu;
    default: return v;
    }
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.vle_text);
    for (int k = 0; k < 200; ++k) {
      Rig v, e;
      for (unsigned n : {3u, 4u, 5u}) v.s.gpr[n] = rnd();
      v.s.cr = rnd();
      v.s.xer = rnd() & 0xE0000000u;
      e.s = v.s;
      ASSERT_EQ(v.run(p.vle, true).status, ExecStatus::Ok);
      ASSERT_EQ(e.run(p.booke, false).status, ExecStatus::Ok);
      ASSERT_EQ(0, std::memcmp(v.s.gpr, e.s.gpr, sizeof v.s.gpr)) << "r3 " << std::hex << v.s.gpr[3] << " vs " << e.s.gpr[3];
      ASSERT_EQ(v.s.cr, e.s.cr);
      ASSERT_EQ(v.s.xer, e.s.xer);
    }
  }
}

// VLE immediate forms (encodings from the cross assembler), results worked out by hand. r3, r4 and r5
// all start with `in`; CR starts at 0.
TEST(E200Exec, VleImmediateForms) {
  struct V { const char* text; uint32_t insn; uint32_t in; unsigned reg; uint32_t out; uint32_t cr; };
  const V rows[] = {
      {"e_li r3,-74565", 0x707B74BB, 0, 3, 0xFFFEDCBB, 0},
      {"e_li r3,0x7ffff", 0x707F3FFF, 0, 3, 0x0007FFFF, 0},
      {"e_lis r5,0xf00f", 0x70BEE00F, 0x1234, 5, 0xF00F0000, 0},
      {"e_or2i r5,0xf00f", 0x70BEC00F, 0x12340000, 5, 0x1234F00F, 0},
      {"e_or2is r5,0xf00f", 0x70BED00F, 0x1234, 5, 0xF00F1234, 0},
      {"e_and2i. r5,0xf00f", 0x70BEC80F, 0xFFFF0FF0, 5, 0, 0x20000000},
      {"e_and2is. r5,0xf00f", 0x70BEE80F, 0xFFFFFFFF, 5, 0xF00F0000, 0x80000000},
      {"e_add2i. r5,0x1234", 0x70458A34, 0xFFFFEDCC, 5, 0, 0x20000000},
      {"e_add2is r5,0x1234", 0x70459234, 1, 5, 0x12340001, 0},
      {"e_cmp16i r5,-2", 0x73E59FFE, 0xFFFFFFFD, 5, 0xFFFFFFFD, 0x80000000},
      {"e_cmph16i r5,-2", 0x73E5B7FE, 0x0001FFFE, 5, 0x0001FFFE, 0x20000000},
      {"e_cmphl16i r5,0xfffe", 0x73E5BFFE, 0xFFFF0001, 5, 0xFFFF0001, 0x80000000},
      {"e_cmpl16i r5,0xfffe", 0x73E5AFFE, 0xFFFF0000, 5, 0xFFFF0000, 0x40000000},
      {"e_andi r3,r4,0xffff00ff", 0x1883C500, 0x12345678, 3, 0x12340078, 0},
      {"e_xori r3,r4,0x00ff0000", 0x1883E2FF, 0x12345678, 3, 0x12CB5678, 0},
      {"e_addi r3,r4,0xff000000", 0x186483FF, 0x12345678, 3, 0x11345678, 0},
      {"e_ori. r3,r4,0xffffff00", 0x1883DC00, 0x12, 3, 0xFFFFFF12, 0x80000000},
      {"se_addi r3,32", 0x21F30000, 10, 3, 42, 0},
      {"se_subi. r3,1", 0x26030000, 1, 3, 0, 0x20000000},
      {"se_cmpli r3,32", 0x23F30000, 32, 3, 32, 0x20000000},
      {"se_cmpi r3,31", 0x2BF30000, 0xFFFFFFFF, 3, 0xFFFFFFFF, 0x80000000},
      {"se_andi r3,31", 0x2FF30000, 0xFF, 3, 0x1F, 0},
      {"se_bclri r3,31", 0x61F30000, 0xFFFFFFFF, 3, 0xFFFFFFFE, 0},
      {"se_bgeni r3,0", 0x62030000, 0x1234, 3, 0x80000000, 0},
      {"se_bseti r3,1", 0x64130000, 0, 3, 0x40000000, 0},
      {"se_btsti r3,2", 0x66230000, 0x20000000, 3, 0x20000000, 0x40000000},
      {"se_li r3,127", 0x4FF30000, 0, 3, 127, 0},
  };
  for (const V& v : rows) {
    SCOPED_TRACE(v.text);
    Rig r;
    r.s.gpr[3] = r.s.gpr[4] = r.s.gpr[5] = v.in;
    ASSERT_EQ(r.run(v.insn, true).status, ExecStatus::Ok);
    EXPECT_EQ(r.s.gpr[v.reg], v.out);
    EXPECT_EQ(r.s.cr, v.cr);
  }
}

// VLE branch displacements and conditions at pc 0x1000 (encodings from the cross assembler).
TEST(E200Exec, VleBranches) {
  struct B { const char* text; uint32_t insn; uint32_t cr; uint32_t ctr; uint32_t next; uint32_t lr; uint32_t ctr_after; };
  const B rows[] = {
      {"e_b .+0x100", 0x78000100, 0, 5, 0x1100, 0, 5},
      {"e_bl .-0x100", 0x79FFFF01, 0, 5, 0x0F00, 0x1004, 5},
      {"e_bdnz .-0x1000 taken", 0x7A20F000, 0, 2, 0x0000, 0, 1},
      {"e_bdnz .-0x1000 not taken", 0x7A20F000, 0, 1, 0x1004, 0, 0},
      {"e_beq cr3,.-8", 0x7A1EFFF8, 0x00020000, 5, 0x0FF8, 0, 5},
      {"e_ble .+8 (gt clear)", 0x7A010008, 0, 5, 0x1008, 0, 5},
      {"e_ble .+8 (gt set)", 0x7A010008, 0x40000000, 5, 0x1004, 0, 5},
      {"se_b .-0x100", 0xE8800000, 0, 5, 0x0F00, 0, 5},
      {"se_bl .-8", 0xE9FC0000, 0, 5, 0x0FF8, 0x1002, 5},
      {"se_beq .+0xfe taken", 0xE67F0000, 0x20000000, 5, 0x10FE, 0, 5},
      {"se_beq .+0xfe not taken", 0xE67F0000, 0, 5, 0x1002, 0, 5},
  };
  for (const B& b : rows) {
    SCOPED_TRACE(b.text);
    Rig r;
    r.s.cr = b.cr;
    r.s.ctr = b.ctr;
    ExecResult res = r.run(b.insn, true);
    ASSERT_EQ(res.status, ExecStatus::Ok);
    EXPECT_EQ(res.next_pc, b.next);
    EXPECT_EQ(r.s.lr, b.lr);
    EXPECT_EQ(r.s.ctr, b.ctr_after);
  }
}

// e_sc is a system call like sc and se_sc; 64-bit SPE loads and stores need a doubleword-aligned address.
TEST(E200Exec, VleSystemCallAndMisalignedSpeDoublewords) {
  Rig r;
  EXPECT_EQ(r.run(0x7C000048, true).status, ExecStatus::SystemCall); // e_sc
  r.s.gpr[4] = kRam + 4;                                              // kRam + 12 is not 8-aligned
  r.s.gpr[3] = 0x11111111;
  r.s.gpr_hi[3] = 0x22222222;
  for (uint32_t insn : {0x10640B01u, 0x10640B21u}) { // evldd r3,8(r4), evstdd r3,8(r4)
    ExecResult res = r.run(insn);
    EXPECT_EQ(res.status, ExecStatus::MemFault);
    EXPECT_EQ(res.fault, MemFault::Alignment);
  }
  EXPECT_EQ(r.word(kRam + 12), 0u);
  EXPECT_EQ(r.s.gpr_hi[3], 0x22222222u);
  r.s.gpr[4] = kRam;
  EXPECT_EQ(r.run(0x10640B21).status, ExecStatus::Ok); // aligned: both halves stored
  EXPECT_EQ(r.word(kRam + 8), 0x22222222u);
}
