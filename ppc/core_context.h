#pragma once
// Per-core debug context (the state the debugger disturbs while a core is in debug mode) and every
// register accessor, each built from single instructions executed through the CPU scan chain.
// Every routine that acts on a core takes its record first and works through the TAP the port has
// selected: make that core the addressed one first (select_target_core).
#include <cstdint>

#include "ppc/once_regs.h"

namespace zdb::ppc {

// The cores of the dual-core device (core 1 = Z1, core 2 = Z0); single-core devices have core 1.
enum class core_id : uint8_t { core1 = 1, core2 = 2 };
constexpr uint8_t core_number(core_id id) { return uint8_t(id); }

struct core_context_record {
  core_id id = core_id::core1;
  uint32_t wbbr_low = 0;
  uint32_t wbbr_high = 0;
  uint32_t msr = 0;
  uint32_t pc = 0;
  uint32_t ir = 0;
  uint32_t ctl = 0;
  uint32_t r30_high = 0;
  uint32_t r31_high = 0;
  uint32_t cr = 0;
  uint32_t r30_low = 0;
  uint32_t r31_low = 0;
  uint32_t csrr0 = 0;
  uint32_t csrr1 = 0;
  uint32_t mcsr = 0;
  uint32_t saved_pc = 0;         // the PC shown for this core while the other one is current
  bool context_saved = false;
  bool vle = false;
  uint32_t once_status = osr_ready;  // this core's OnCE status when last addressed (its core mode)
  uint32_t stop_status = 0;          // its OnCE status when the poll last found it stopped (ERR: the stepped
                                     // instruction raised an exception)
  bool checkstopped = false;         // the poll brought it into debug mode from checkstop
  uint32_t stop_dbsr = 0;            // the debug status the last context save read: 0 for a debug request
                                     // and for the breakpoint word, which set no DBSR bit
  uint64_t failures_at_save = 0;     // iq().failed_instructions when the context was saved
  bool code_rewritten = false;       // memory under `pc` was written since the save: `ir` is stale
};

// The current core's record (target().current_core()).
core_context_record& current_context();

// Instruction templates.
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

bool core_is_vle_only(const core_context_record& c);

void save_core_context(core_context_record& c);
// The debugger wrote target memory at [address, address + length): every saved context whose PC it
// covers holds a stale instruction register, and its core fetches the instruction again before it runs.
void note_code_written(uint32_t address, uint64_t length);
// Something the debugger did may have changed what any core fetches at its PC (an instruction of the
// user's executed on the core, a TLB entry written): every saved context fetches again.
void note_code_may_have_changed();
void pre_step_check(core_context_record& c, bool no_restart);
void reset_core_contexts();

void queue_gpr_write(core_context_record& c, uint32_t n, uint32_t value);
void gpr_write_now(core_context_record& c, uint32_t n, uint32_t value);
uint32_t gpr_read_raw(core_context_record& c, uint32_t n);
int queue_gpr_read(core_context_record& c, uint32_t n);
void read_gprs_raw(core_context_record& c, uint32_t values[32]);
void read_all_gprs(core_context_record& c, uint32_t values[32]);
void write_gpr(core_context_record& c, uint32_t n, uint32_t value);
uint32_t read_gpr(core_context_record& c, uint32_t n);

void queue_gpr64_write(core_context_record& c, uint32_t n, uint64_t value);
void gpr64_write_now(core_context_record& c, uint32_t n, uint32_t low, uint32_t high);
uint64_t gpr64_read_raw(core_context_record& c, uint32_t n);
void write_gpr64(core_context_record& c, uint32_t n, uint32_t low, uint32_t high);
uint64_t read_gpr64(core_context_record& c, uint32_t n);

void queue_spr_write(core_context_record& c, uint32_t n, uint32_t value);
void spr_write_now(core_context_record& c, uint32_t n, uint32_t value);
int queue_spr_read(core_context_record& c, uint32_t n); // the index whose walk gives the value
uint32_t spr_read_raw(core_context_record& c, uint32_t n);
void write_spr(core_context_record& c, uint32_t n, uint32_t value);
uint32_t read_spr(core_context_record& c, uint32_t n);

void cr_write_raw(core_context_record& c, uint32_t value);
uint32_t cr_read_raw(core_context_record& c);
void write_cr(core_context_record& c, uint32_t value);
uint32_t read_cr(core_context_record& c);

void write_msr(core_context_record& c, uint32_t value);
uint32_t read_msr(core_context_record& c);
void write_pc(core_context_record& c);
uint32_t read_pc(core_context_record& c);
void refresh_pc(core_context_record& c);

uint64_t read_fpr(core_context_record& c, uint32_t n);
void write_fpr(core_context_record& c, uint32_t n, uint64_t value);

}  // namespace zdb::ppc
