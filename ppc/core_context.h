#pragma once
// Per-core debug context (the state the debugger disturbs while a core is in debug mode) and every
// register accessor, each built from single instructions executed through the CPU scan chain.
#include <cstdint>

namespace zdb::ppc {

struct core_context_record {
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
  uint32_t saved_pc = 0;
  bool context_saved = false;
  bool vle = false;
  uint32_t once_status = 0x209;
};

struct core_context_state {
  core_context_record contexts[3]; // [1] core 1 (Z1), [2] core 2 (Z0); [0] unused
  uint8_t target_core = 1;
  uint32_t target_pc = 0;
  bool context_capture_armed = false;
  bool has_64bit_gprs = true;
};

core_context_state& core_state();
void reset_core_context_state();
core_context_record& current_context();

// Instruction templates.
enum : uint32_t {
  insn_mfspr = 0x7C0002A6,
  insn_mtspr = 0x7C0003A6,
  insn_nop = 0x7C000378, // or r0,r0,r0
  insn_mfcr = 0x7C000026,
  insn_mtcrf_all = 0x7C0FF120,
  insn_ori = 0x60000000,
  insn_e_ori = 0x1800D000,
  insn_evslwi = 0x10000226,
  insn_evmergelohi = 0x1000022F,
  insn_nop_vle = insn_nop,
};

constexpr uint32_t rd_field(uint32_t n) { return n << 21; }
constexpr uint32_t ra_field(uint32_t n) { return n << 16; }
constexpr uint32_t rb_field(uint32_t n) { return n << 11; }
constexpr uint32_t spr_field(uint32_t n) { return ((n & 31) << 16) | ((n & 0x3E0) << 6); }

bool core_is_vle_only();

void save_core_context();
void pre_step_check(bool no_restart);
void reset_core_contexts();

void queue_gpr_write(uint32_t n, uint32_t value);
void gpr_write_now(uint32_t n, uint32_t value);
uint32_t gpr_read_raw(uint32_t n);
int queue_gpr_read(uint32_t n);
void read_gprs_raw(uint32_t values[32]);
void read_all_gprs(uint32_t values[32]);
void write_gpr(uint32_t n, uint32_t value);
uint32_t read_gpr(uint32_t n);

void queue_gpr64_write(uint32_t n, uint64_t value);
void gpr64_write_now(uint32_t n, uint32_t low, uint32_t high);
uint64_t gpr64_read_raw(uint32_t n);
void write_gpr64(uint32_t n, uint32_t low, uint32_t high);
uint64_t read_gpr64(uint32_t n);

void queue_spr_write(uint32_t n, uint32_t value);
void spr_write_now(uint32_t n, uint32_t value);
uint32_t spr_read_raw(uint32_t n);
void write_spr(uint32_t n, uint32_t value);
uint32_t read_spr(uint32_t n);

void cr_write_raw(uint32_t value);
uint32_t cr_read_raw();
void write_cr(uint32_t value);
uint32_t read_cr();

void write_msr(uint32_t value);
uint32_t read_msr();
void write_pc();
uint32_t read_pc();
void refresh_pc();

uint64_t read_fpr(uint32_t n);
void write_fpr(uint32_t n, uint64_t value);

} // namespace zdb::ppc
