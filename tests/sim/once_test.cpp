#include "tests/sim/wire.h"

#include <gtest/gtest.h>

using namespace zdb::sim;
using simtest::Wire;

namespace {

constexpr uint32_t ori(unsigned ra, unsigned rs, uint32_t ui) { return 0x60000000u | rs << 21 | ra << 16 | ui; }
constexpr uint32_t spr_field(unsigned n) { return (n & 31) << 16 | (n & 0x3E0) << 6; }
constexpr uint32_t mfspr(unsigned rd, unsigned n) { return 0x7C0002A6u | rd << 21 | spr_field(n); }
constexpr uint32_t mtspr(unsigned n, unsigned rs) { return 0x7C0003A6u | rs << 21 | spr_field(n); }
constexpr uint32_t kLwz = 0x83FE0000, kStw = 0x93FE0000, kLbz = 0x8BFE0000, kSth = 0xB3FE0000;
constexpr uint32_t kNop = 0x7C000378;

// A board with its first core in debug mode through OCR.DR, TAP in the core's OnCE.
struct Halted {
  std::unique_ptr<Board> board;
  Wire w;
  explicit Halted(const char* dev = "mpc5554") : board(Board::create(dev)), w(*board) {
    w.select_once();
    w.write_once(0x12, 0x1807);
  }
  uint32_t gpr_write(unsigned n, uint32_t v) { return w.exec(ori(n, n, 0), v, true).wbbr_lo; }
  uint32_t gpr_read(unsigned n) { return w.exec(ori(n, n, 0)).wbbr_lo; }
  bool err() { return w.osr() & 0x100; }
};

TEST(SimOnce, DebugRequestGivesOsr209AndModesShowInOsr) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.select_once();
  EXPECT_EQ(w.osr(), 0x201u); // running
  w.write_once(0x12, 0x1807);
  EXPECT_EQ(w.osr(), 0x209u);
  EXPECT_EQ(w.read_once(0x12), 0x1807u);
  EXPECT_EQ(w.read_once(0x02), b->device().core[0].once_jtag_id);
  const std::pair<CoreMode, uint32_t> modes[] = {
      {CoreMode::Halted, 0x221}, {CoreMode::Stopped, 0x011}, {CoreMode::Checkstop, 0x281}, {CoreMode::Running, 0x201}};
  for (auto [mode, osr] : modes) {
    b->force_mode(0, mode);
    EXPECT_EQ(w.osr(), osr);
  }
}

TEST(SimOnce, ExecutesOriLwzStwThroughCpuscr) {
  Halted h;
  EXPECT_EQ(h.gpr_write(31, 0xCAFEF00D), 0xCAFEF00Du);
  EXPECT_EQ(h.gpr_read(31), 0xCAFEF00Du);
  // stw r31,0(r30) with the address fed forward as RA; r30 itself is not changed by feeding.
  h.gpr_write(30, 0x11111111);
  h.w.exec(kStw, 0x40000100, true);
  EXPECT_FALSE(h.err());
  uint8_t m[4];
  ASSERT_TRUE(h.board->peek_bytes(0x40000100, m, 4));
  EXPECT_EQ(m[0], 0xCA);
  EXPECT_EQ(m[3], 0x0D);
  EXPECT_EQ(h.gpr_read(30), 0x11111111u);
  h.gpr_write(31, 0);
  auto r = h.w.exec(kLwz, 0x40000100, true);
  EXPECT_EQ(r.wbbr_lo, 0xCAFEF00Du);
  EXPECT_EQ(h.gpr_read(31), 0xCAFEF00Du);
  // The CPUSCR after GO: PC moved past the instruction, MSR as written.
  EXPECT_EQ(r.pc, 4u);
  EXPECT_EQ(r.msr, 0x02003000u);
  EXPECT_EQ(h.w.osr(), 0x209u);
  EXPECT_EQ(h.board->counters.instruction_errors, 0u);
}

TEST(SimOnce, FailedInstructionSetsErrAndChangesNothing) {
  Halted h;
  h.gpr_write(31, 0x5A5A5A5A);
  h.board->load_bytes(0x40000000, (const uint8_t*)"\x01\x02\x03\x04", 4);
  struct Case { const char* what; uint32_t insn; uint32_t wbbr; bool ff; };
  const Case cases[] = {
      {"no TLB entry", kLwz, 0x30000000, true},
      {"bus error hole behind a TLB entry", kLwz, 0x20000000, true},
      {"store to a hole", kStw, 0x20000010, true},
      {"byte read of a word-only block", kLbz, 0xC3F80000, true},
      {"unimplemented SPR", mfspr(31, 1000), 0, false},
      {"unimplemented SPR write", mtspr(1000, 31), 0, false},
      {"illegal instruction", 0xFC000000, 0, false},
  };
  for (const auto& c : cases) {
    h.w.exec(c.insn, c.wbbr, c.ff);
    EXPECT_TRUE(h.err()) << c.what;
    EXPECT_EQ(h.w.osr() & 0x30F, 0x309u) << c.what << ": ERR stays until the next GO";
    EXPECT_EQ(h.gpr_read(31), 0x5A5A5A5Au) << c.what;
    EXPECT_FALSE(h.err()) << "the next GO clears ERR";
  }
  uint8_t m[4];
  h.board->peek_bytes(0x40000000, m, 4);
  EXPECT_EQ(m[0], 1);
  // The word-only block answers words.
  EXPECT_EQ(h.w.exec(kLwz, 0xC3F80000, true).wbbr_lo, 0u);
  EXPECT_FALSE(h.err());
}

TEST(SimOnce, SprsCrAndFlash) {
  Halted h;
  // mtspr IAC1 via r30 with feed-forward, then visible to OnCE and mfspr.
  h.gpr_write(30, 0x1234);
  h.w.exec(mtspr(312, 30), 0x00001000, true);
  EXPECT_EQ(h.w.read_once(0x20), 0x00001000u);
  EXPECT_EQ(h.w.exec(mfspr(30, 312)).wbbr_lo, 0x00001000u);
  // DBSR is write-one-to-clear from OnCE; reset left MRR = hard reset.
  EXPECT_EQ(h.w.read_once(0x30) & 0x30000000, 0x10000000u);
  h.w.write_once(0x30, 0xFFFFFFFF);
  EXPECT_EQ(h.w.read_once(0x30), 0u);
  // mtcrf 0xFF,r30 / mfcr r30
  h.w.exec(0x7C0FF120 | 30 << 21, 0x24000000, true);
  EXPECT_EQ(h.w.exec(0x7C000026 | 30 << 21).wbbr_lo, 0x24000000u);
  // Plain stores to flash are ignored without error.
  h.gpr_write(31, 0);
  h.w.exec(kStw, 0x00000100, true);
  EXPECT_FALSE(h.err());
  EXPECT_EQ(h.w.exec(kLwz, 0x00000100, true).wbbr_lo, 0xFFFFFFFFu);
  // sth then lwz: big-endian half-word placement
  h.gpr_write(31, 0xBEEF);
  h.w.exec(kSth, 0x40000202, true);
  EXPECT_EQ(h.w.exec(kLwz, 0x40000200, true).wbbr_lo, 0x0000BEEFu);
}

TEST(SimOnce, MisalignedAccessesSplitOnEveryCore) {
  Halted z6;
  z6.gpr_write(31, 0x11223344);
  z6.w.exec(kStw, 0x40000101, true);
  EXPECT_FALSE(z6.err());
  uint8_t m[5];
  z6.board->peek_bytes(0x40000100, m, 5);
  EXPECT_EQ(std::vector<uint8_t>(m, m + 5), (std::vector<uint8_t>{0, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(z6.w.exec(kLwz, 0x40000102, true).wbbr_lo, 0x22334400u);
  z6.w.exec(kStw, 0xC3F80002, true); // a byte-refusing block cannot take the split store
  EXPECT_TRUE(z6.err());
  Halted z1("mpc5516");
  z1.gpr_write(31, 0x55667788);
  z1.w.exec(kStw, 0x40000103, true);
  EXPECT_FALSE(z1.err());
  EXPECT_EQ(z1.w.exec(kLwz, 0x40000102, true).wbbr_lo, 0x00556677u);
  EXPECT_FALSE(z1.err());
}

TEST(SimOnce, SpeMovesCarryBothHalvesInWbbr) {
  Halted h;
  const uint32_t evslwi31 = 0x10000226 | 31 << 21 | 31 << 16;
  const uint32_t evmergelohi31 = 0x1000022F | 31 << 21 | 31 << 16 | 31 << 11;
  h.w.exec(evslwi31, 0x33334444, true, false, 0x11112222);
  auto first = h.w.exec(evmergelohi31);
  EXPECT_EQ(first.wbbr_lo, 0x11112222u); // halves swapped: the upper half comes out low
  EXPECT_EQ(first.wbbr_hi, 0x33334444u);
  EXPECT_EQ(h.w.exec(evmergelohi31).wbbr_lo, 0x33334444u);
  // evstdd r31,0(r30) stores the upper half first.
  h.w.exec(0x10000321 | 31 << 21 | 30 << 16, 0x40000010, true);
  EXPECT_FALSE(h.err());
  uint8_t m[8];
  h.board->peek_bytes(0x40000010, m, 8);
  EXPECT_EQ(m[0], 0x11);
  EXPECT_EQ(m[7], 0x44);
}

TEST(SimOnce, StoreMultipleFillsFromRegisters) {
  Halted h;
  h.gpr_write(30, 0xAAAA0001);
  h.gpr_write(31, 0x40000400);
  h.w.exec(0xBC000000 | 30 << 21 | 31 << 16); // stmw r30,0(r31)
  EXPECT_FALSE(h.err());
  uint8_t m[8];
  h.board->peek_bytes(0x40000400, m, 8);
  EXPECT_EQ(m[3], 0x01);
  EXPECT_EQ(m[7], 0x00); // r31's address, low byte
  EXPECT_EQ(m[4], 0x40);
}

TEST(SimOnce, TlbReadWriteThroughMasRegistersAndTranslation) {
  Halted h;
  auto mtmas = [&](unsigned n, uint32_t v) { h.w.exec(mtspr(n, 30), v, true); };
  // Entry 3 as the reset left it: 256 KB of SRAM at 0x40000000.
  mtmas(624, 0x10030000);
  h.w.exec(0x7C000764); // tlbre
  EXPECT_EQ(h.w.exec(mfspr(30, 625)).wbbr_lo & 0x80000F00, 0x80000400u);
  EXPECT_EQ(h.w.exec(mfspr(30, 626)).wbbr_lo & 0xFFFFF000, 0x40000000u);
  // A new entry 8: EA 0x50000000 -> SRAM, 4 KB.
  mtmas(624, 0x10080000);
  mtmas(625, 0x80000100);
  mtmas(626, 0x50000000);
  mtmas(627, 0x4000003F);
  h.w.exec(0x7C0007A4); // tlbwe
  EXPECT_FALSE(h.err());
  h.gpr_write(31, 0x0BADBEEF);
  h.w.exec(kStw, 0x50000020, true);
  uint8_t m[4];
  h.board->peek_bytes(0x40000020, m, 4);
  EXPECT_EQ(m[0], 0x0B);
  EXPECT_EQ(h.board->core(0).tlb[8].mas2 & 0xFFFFF000, 0x50000000u);
  // An entry for address space 1 does not serve MSR[DS] = 0, and one without supervisor read
  // permission refuses the load.
  mtmas(624, 0x10090000);
  mtmas(625, 0x80001100); // TS = 1
  mtmas(626, 0x60000000);
  mtmas(627, 0x4000003F);
  h.w.exec(0x7C0007A4);
  h.w.exec(kLwz, 0x60000020, true);
  EXPECT_TRUE(h.err()) << "TS 1 entry used with MSR[DS] = 0";
  mtmas(625, 0x80000100);
  mtmas(627, 0x4000003E); // all but SR
  h.w.exec(0x7C0007A4);
  h.w.exec(kLwz, 0x60000020, true);
  EXPECT_TRUE(h.err()) << "no supervisor read permission";
  h.w.exec(kStw, 0x60000020, true);
  EXPECT_FALSE(h.err()) << "supervisor write is allowed";
  // OCR.DMDIS: debug data accesses bypass translation.
  h.w.write_once(0x12, 0x1807 | 0x8000);
  h.w.exec(kLwz, 0x50000020, true);
  EXPECT_TRUE(h.err());
}

TEST(SimOnce, CtlVleReportsThePageOfTheNextFetch) {
  Halted h;
  h.board->core(0).tlb[3].mas2 |= 0x20; // SRAM page executes VLE
  auto r = h.w.exec(kNop, 0, false, false, 0, 0x02003000, 0x40000100);
  EXPECT_EQ(r.ctl & 2, 2u);
  EXPECT_EQ(r.pc, 0x40000104u);
  r = h.w.exec(kNop, 0, false, false, 0, 0x02003000, 0x00000100);
  EXPECT_EQ(r.ctl & 2, 0u);
  // VLE forms: e_ori and e_lwz with the address fed forward.
  EXPECT_EQ(h.w.exec(0x1800D000 | 5 << 21 | 5 << 16, 0x77, true, true).wbbr_lo, 0x77u);
  h.board->load_bytes(0x40000300, (const uint8_t*)"\x12\x34\x56\x78", 4);
  EXPECT_EQ(h.w.exec(0x50000000 | 31 << 21 | 30 << 16, 0x40000300, true, true).wbbr_lo, 0x12345678u);
}

TEST(SimOnce, ShortCpuscrScanShiftsLikeSilicon) {
  Halted h;
  // Write a full image, then a 128-bit scan: the last four words land in MSR..CTL and the old
  // IR and CTL move on into WBBR.
  h.w.once(0x010);
  h.w.dr({1, 2, 3, 4, kNop, 0});
  h.w.once(0x010);
  h.w.dr({0x02003000, 0x100, ori(5, 5, 0), 0x0});
  auto r = h.w.read_cpuscr();
  EXPECT_EQ(r.wbbr_lo, kNop);
  EXPECT_EQ(r.wbbr_hi, 0u);
  EXPECT_EQ(r.msr, 0x02003000u);
  EXPECT_EQ(r.pc, 0x100u);
  EXPECT_EQ(r.ir, ori(5, 5, 0));
  // A 16-bit scan of a 32-bit register: the new bits enter at the TDI end (the high half) and the old
  // high half moves down.
  h.w.write_once(0x20, 0xAAAABBBB);
  h.w.once(0x20);
  h.w.scan(false, Wire::bits_of({0x1234}, 16));
  EXPECT_EQ(h.w.read_once(0x20), 0x1234AAAAu);
}

TEST(SimOnce, ExitWithGoExLeavesDebugMode) {
  Halted h;
  // While OCR.DR is still set, GO+EX does not take the core out of debug mode.
  h.w.once(0x190);
  h.w.dr({0, 0, 0, 0x40000000, kNop, 0});
  EXPECT_EQ(h.w.osr(), 0x209u);
  EXPECT_EQ(h.board->core(0).mode, CoreMode::Debug);
  h.w.write_once(0x12, 0x1806); // drop the request first
  h.w.once(0x190);
  h.w.dr({0, 0, 0, 0x40000000, kNop, 0});
  EXPECT_EQ(h.w.osr() & 0x0F, 0x01u);
  EXPECT_EQ(h.board->core(0).mode, CoreMode::Running);
  EXPECT_TRUE(h.board->core(0).ir_pending);
  h.w.write_once(0x12, 0x1807);
  EXPECT_EQ(h.w.osr(), 0x209u);
}

TEST(SimOnce, HandBackToJtagcOnAPausedDrPathWithoutShifts) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  w.select_once();
  w.write_once(0x30, 0); // DBSR selected for writing, MRR set since reset
  // A DR scan that pauses in the middle is an ordinary scan.
  w.once(0x31);
  w.tms({1, 0, 0});
  w.clock(0, 1);       // first bit
  w.tms({1, 0, 1, 0}); // second bit and Exit1, Pause, Exit2, back to Shift
  for (int i = 0; i < 30; ++i) w.clock(i == 29, 0);
  w.tms({1, 0});
  EXPECT_EQ(b->tap_owner(), TapOwner::Core1);
  EXPECT_EQ(w.read_once(0x31), 1u);
  // A DR path without shifts that does not pass Pause-DR is an ordinary (empty) scan.
  w.once(0x31);
  w.tms({1, 0, 1, 1, 0}); // Capture, Exit1, Update
  EXPECT_EQ(b->tap_owner(), TapOwner::Core1);
  // The same path through Pause-DR returns the port, whatever register is selected, and writes nothing.
  w.once(0x30);
  w.tms({1, 0, 1, 0, 1, 1, 0, 0}); // Capture, Exit1, Pause, Exit2, Update
  EXPECT_EQ(b->tap_owner(), TapOwner::Jtagc);
  EXPECT_EQ(b->core(0).once.dbsr & 0x30000000, 0x10000000u);
  w.chip_instruction(0x01);
  EXPECT_EQ(w.dr32(0), b->device().jtag_id);
  // Test-Logic-Reset also returns the port.
  w.chip_instruction(0x11);
  w.reset_tap();
  EXPECT_EQ(b->tap_owner(), TapOwner::Jtagc);
}

TEST(SimOnce, PcOffsetFaultShowsAtDebugEntry) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  b->core(0).fault_pcofst = 2;
  uint32_t pc = b->core(0).cpu.pc;
  w.select_once();
  w.write_once(0x12, 0x1807);
  auto r = w.read_cpuscr();
  EXPECT_EQ((r.ctl >> 12) & 0xF, 2u);
  EXPECT_EQ(r.pc, pc + 4);
  w.exec(kNop, 0, false, false, 0, 0x02003000, 0x40000000);
  EXPECT_EQ((w.read_cpuscr().ctl >> 12) & 0xF, 0u);
}

// Status bits the core leaves in CTL at a debug entry: set once, at the next entry only; the PC
// offset and the VLE bit stay the board's own.
TEST(SimOnce, CtlStatusFaultShowsAtTheNextDebugEntryOnly) {
  auto b = Board::create("mpc5554");
  Wire w(*b);
  b->core(0).fault_ctl_bits = 0x000000F0 | 0xF002;
  w.select_once();
  w.write_once(0x12, 0x1807);
  auto r = w.read_cpuscr();
  EXPECT_EQ(r.ctl & 0xF0, 0xF0u);
  EXPECT_EQ(r.ctl & 0xF000, 0u);
  EXPECT_EQ(b->core(0).fault_ctl_bits, 0u);
}

}  // namespace

// Feed-forward and WBBR follow each VLE form's own operands: RA of the I16A forms, RX of the 16-bit
// forms, RS of the shifts; compares, branches and MSR.EE writes leave WBBR as written.
TEST(SimOnce, FeedForwardAndWbbrOfVleForms) {
  struct F { const char* text; uint32_t insn; bool ff; uint32_t wbbr; unsigned reg; uint32_t reg_in; uint32_t reg_out; uint32_t wbbr_out; };
  const F rows[] = {
      {"e_add2is r5,0x1234", 0x70459234, true, 1, 5, 0x7777, 0x12340001, 0x12340001},
      {"e_mull2i r5,-3", 0x73E5A7FD, true, 2, 5, 0x7777, 0xFFFFFFFA, 0xFFFFFFFA},
      {"se_addi r3,32", 0x21F30000, true, 10, 3, 0x7777, 42, 42},
      {"se_lwz r3,60(r4)", 0xCF340000, false, 0xAB, 3, 0x7777, 0x5A5A5A5A, 0x5A5A5A5A},
      {"e_cmpi cr1,r4,-1", 0x1824ACFF, false, 0xABCD, 1, 0x7777, 0x7777, 0xABCD},
      {"e_cmp16i r5,-2", 0x73E59FFE, false, 0xABCD, 2, 0x7777, 0x7777, 0xABCD},
      {"e_b .+0x100", 0x78000100, false, 0xABCD, 0, 0x7777, 0x7777, 0xABCD},
      {"e_slwi r3,r4,5", 0x7C832870, true, 1, 3, 0x7777, 32, 32},
      {"e_cmph cr1,r3,r4", 0x7C83201C, false, 0xABCD, 3, 0x7777, 0x7777, 0xABCD},
      {"wrteei 0", 0x7C000146, false, 0xABCD, 0, 0x7777, 0x7777, 0xABCD},
  };
  for (const F& f : rows) {
    SCOPED_TRACE(f.text);
    Halted h;
    h.gpr_write(f.reg, f.reg_in);
    h.gpr_write(4, 0x40000000);
    uint32_t word = 0x5A5A5A5A;
    h.board->load_bytes(0x40000000 + 60, reinterpret_cast<uint8_t*>(&word), 4);
    auto r = h.w.exec(f.insn, f.wbbr, f.ff, true);
    EXPECT_FALSE(h.err());
    EXPECT_EQ(r.wbbr_lo, f.wbbr_out);
    EXPECT_EQ(h.gpr_read(f.reg), f.reg_out);
  }
}

// GO takes effect at Update-DR, also with no register selected, and only with the CPUSCR or no
// register selected; after Test-Logic-Reset OCMD reads the OnCE JTAG ID.
TEST(SimOnce, GoActsAtUpdateDrOnlyForCpuscrOrNoRegister) {
  Halted h;
  auto& n = h.board->counters.instructions;
  h.w.once(0x10); // CPUSCR without GO: ori r5,r5,0 with 0x1234 fed forward
  h.w.dr({0x1234, 0, 0x02003000, 0x40000000, ori(5, 5, 0), 0x400});
  uint64_t before = n;
  h.w.once(0x111);
  EXPECT_EQ(n, before) << "GO must wait for Update-DR";
  h.w.scan(false, {false});
  EXPECT_EQ(n, before + 1);
  EXPECT_EQ(h.gpr_read(5), 0x1234u);
  before = n;
  h.w.once(0x131); // DBCR0 write with GO: the write happens, GO is ignored
  h.w.dr32(0x80000000);
  EXPECT_EQ(n, before);
  EXPECT_EQ(h.w.read_once(0x31), 0x80000000u);
  EXPECT_EQ(h.w.osr(), 0x209u);

  h.w.select_once();
  EXPECT_EQ(h.w.dr32(0), h.board->device().core[0].once_jtag_id);
}
