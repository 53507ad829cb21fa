#pragma once
// Names for the numbers of the e200 debug port: special-purpose registers, the OnCE control and
// status registers, DBCR0/DBSR bits, the CPU scan chain's control word, the instructions the debugger
// executes and the core modes.
#include <cstdint>

namespace zdb::ppc {

// Special-purpose register numbers.
inline constexpr uint32_t spr_csrr0 = 58, spr_csrr1 = 59, spr_sprg0 = 272, spr_mcsr = 572;
inline constexpr uint32_t spr_mas0 = 624, spr_mas1 = 625, spr_mas2 = 626, spr_mas3 = 627;
inline constexpr uint32_t spr_mmucsr0 = 1012;

// OnCE control register (OCR).
inline constexpr uint32_t ocr_dr = 0x00000001;    // debug request
inline constexpr uint32_t ocr_fdb = 0x00000002;   // the breakpoint word enters debug mode
inline constexpr uint32_t ocr_wkup = 0x00000004;  // keep the core's clock running
inline constexpr uint32_t ocr_dmdis = 0x00008000; // debug-mode data accesses skip the MMU
inline constexpr uint32_t ocr_base = 0x00001800;  // bits 11 and 12, part of every value written
inline constexpr uint32_t ocr_running = ocr_base | ocr_fdb;
inline constexpr uint32_t ocr_drop_request = ocr_base | ocr_wkup | ocr_fdb;
inline constexpr uint32_t ocr_request_debug = ocr_base | ocr_wkup | ocr_fdb | ocr_dr;

// OnCE status register (OSR), 10 bits as the status walk takes them.
inline constexpr uint16_t osr_mclk = 0x200, osr_err = 0x100, osr_chkstop = 0x080, osr_reset = 0x040,
                          osr_halt = 0x020, osr_stop = 0x010, osr_debug = 0x008, osr_wait = 0x004;
inline constexpr uint16_t osr_low_mask = 0x007, osr_low_pattern = 0x001; // a well-formed status ends in 001
// A core ready for instructions: debug mode with its clock running. The mask leaves out the reset,
// checkstop, halt and stop bits.
inline constexpr uint16_t osr_ready_mask = 0x30F, osr_ready = osr_mclk | osr_debug | osr_low_pattern;
// Debug mode with the low pattern, whatever the clock.
inline constexpr uint16_t osr_mode_mask = 0x00F, osr_in_debug = osr_debug | osr_low_pattern;

// DBCR0 and DBSR.
inline constexpr uint32_t dbcr0_edm = 0x80000000; // external debug mode
inline constexpr uint32_t dbcr0_trap = 0x01000000; // trap debug events
inline constexpr uint32_t dbsr_clear_all = 0xFFFFFFFF;
inline constexpr uint32_t dbsr_mrr = 0x30000000;  // the most recent reset, kept until cleared

// MAS and MMUCSR0 bits the TLB map reads.
inline constexpr uint32_t mas1_valid = 0x80000000;
inline constexpr uint32_t mmucsr0_map_invalid = 0x80000000; // the dual-core device's map is not to be used
inline constexpr uint32_t mas0_tlb1 = 0x10000000; // MAS0 selecting TLB1; the entry goes at bit 16

// CPU scan chain control word (CPUSCR.CTL).
inline constexpr uint32_t ctl_vle = 0x00000002;
inline constexpr uint32_t ctl_ffra = 0x00000400; // feed the WBBR value forward as operand A
inline constexpr uint32_t ctl_pcofst_shift = 12, ctl_pcofst_mask = 0xF;
constexpr uint32_t ctl_pc_offset(uint32_t ctl) { return (ctl >> ctl_pcofst_shift) & ctl_pcofst_mask; }
inline constexpr uint32_t ctl_keep_mask = 0xFFFFFC03;  // drops the PC offset and the feed-forward bits

// Instruction templates of what the debugger executes on a core.
enum : uint32_t {
  insn_mfspr = 0x7C0002A6,
  insn_mtspr = 0x7C0003A6,
  insn_nop = 0x7C000378,  // or r0,r0,r0
  insn_mfcr = 0x7C000026,
  insn_mtcrf_all = 0x7C0FF120,
  insn_ori = 0x60000000,
  insn_e_ori = 0x1800D000,
  insn_evslwi = 0x10000226,
  insn_evmergelohi = 0x1000022F,
  insn_evmergelo = 0x1000022D,
  insn_evor = 0x10000217,
  insn_nop_vle = insn_nop,
};

constexpr uint32_t rd_field(uint32_t n) { return n << 21; }
constexpr uint32_t ra_field(uint32_t n) { return n << 16; }
constexpr uint32_t rb_field(uint32_t n) { return n << 11; }
constexpr uint32_t spr_field(uint32_t n) { return ((n & 31) << 16) | ((n & 0x3E0) << 6); }

// Memory instruction templates (Book E, VLE).
enum : uint32_t {
  insn_lwz = 0x80000000,
  insn_e_lwz = 0x50000000,
  insn_lhz = 0xA0000000,
  insn_e_lhz = 0x58000000,
  insn_lbz = 0x88000000,
  insn_e_lbz = 0x30000000,
  insn_stw = 0x90000000,
  insn_e_stw = 0x54000000,
  insn_sth = 0xB0000000,
  insn_e_sth = 0x5C000000,
  insn_stb = 0x98000000,
  insn_e_stb = 0x34000000,
  insn_stmw = 0xBC000000,
  insn_e_stmw = 0x18000900,
  insn_evstdd = 0x10000321,
  insn_evldd = 0x10000301,  // 64-bit load (SPE cores): WBBR high takes the first word, WBBR low the second
  insn_tlbre = 0x7C000764,
};

// Core modes as the status gives them (core_mode_from_status).
inline constexpr uint8_t mode_reset = 0, mode_checkstop = 1, mode_debug = 2, mode_halt = 3, mode_stop = 4,
                         mode_running = 5;

}  // namespace zdb::ppc
