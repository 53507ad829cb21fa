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

} // namespace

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
  struct M { const char* name; uint32_t insn; bool vle; unsigned size; bool store; };
  const M rows[] = {
      {"lwz", 0x80000000, false, 4, false},   {"lhz", 0xA0000000, false, 2, false},
      {"lbz", 0x88000000, false, 1, false},   {"stw", 0x90000000, false, 4, true},
      {"sth", 0xB0000000, false, 2, true},    {"stb", 0x98000000, false, 1, true},
      {"e_lwz", 0x50000000, true, 4, false},  {"e_lhz", 0x58000000, true, 2, false},
      {"e_lbz", 0x30000000, true, 1, false},  {"e_stw", 0x54000000, true, 4, true},
      {"e_sth", 0x5C000000, true, 2, true},   {"e_stb", 0x34000000, true, 1, true},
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
      uint32_t want = m.size == 4 ? 0xF1F2F3F4 : m.size == 2 ? 0xF1F2 : 0xF1;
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
