#include "ppc/core_context.h"

#include <utility>

#include "shell/strutil.h"
#include "ppc/device_ident.h"
#include "ppc/interface_queue.h"
#include "links/io_delay.h"
#include "ppc/once_jtag.h"
#include "ppc/target_memory.h"
#include "ppc/target_output.h"
#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {
constexpr uint32_t ctl_keep_mask = 0xFFFFFC03; // drops the PC offset and the feed-forward bits
constexpr uint32_t trap_word = 0x7FE00008;     // tw 31,0,0

uint32_t move_insn(const core_context_record& c, uint32_t n) {
  return (core_is_vle_only(c) ? insn_e_ori : insn_ori) | rd_field(n) | ra_field(n);
}
bool vle(const core_context_record& c) { return core_is_vle_only(c); }
bool is_scratch(uint32_t n) { return n == 30 || n == 31; }

void take_cpuscr(core_context_record& c, const queue_result& r) {
  c.wbbr_low = r.value(1);
  c.wbbr_high = r.value(2);
  c.msr = r.value(3);
  c.pc = r.value(4);
  c.ir = r.value(5);
  c.ctl = r.value(6);
  c.vle = c.ctl & ctl_vle;
}

queue_result read_cpuscr_now() {
  queue_once_command(once_read | once_reg_cpuscr);
  queue_dr_read(192);
  return flush_interface_queue(walk_all);
}

// A 64-bit register comes whole from one evor onto itself (WBBR high is its upper half); a 32-bit
// register file has the low half only.
struct gpr64_slots {
  int index = -1;
  bool wide = false;
};

gpr64_slots queue_gpr64_read(core_context_record& c, uint32_t n) {
  if (!target().has_64bit_gprs) return {queue_gpr_read(c, n), false};
  return {core_access(insn_evor | rd_field(n) | ra_field(n) | rb_field(n), 0, 0, false, false, 64), true};
}

uint64_t take_gpr64(const gpr64_slots& s) {
  const queue_result r = check_once_status(s.index);
  return s.wide ? uint64_t(r.value(2)) << 32 | r.value(1) : r.value(1);
}

int queue_cr_read(core_context_record& c) { return core_access(insn_mfcr | rd_field(30), 0, 0, false, vle(c), 32); }

void queue_cr_write(core_context_record& c, uint32_t value) {
  core_access(insn_mtcrf_all | rd_field(30), value, 0, true, vle(c), 0);
}

// Rewinds an interrupted pipeline so the core refetches from the right instruction.
bool rewind_pipeline(core_context_record& c) {
  const uint32_t offset = ctl_pc_offset(c.ctl);
  if (offset == 0 || offset > 5) return false;
  if (offset == 2) c.pc -= core_read_long(c.pc - 4) == trap_word ? 4 : 8;
  else c.pc -= 4 * offset;
  return true;
}

void restart_at_context(core_context_record& c) {
  c.ctl &= ctl_keep_mask;
  once_command(once_go | once_reg_cpuscr);
  dr_write_now(192, {c.wbbr_low, c.wbbr_high, c.msr, c.pc, c.ir, c.ctl});
  links::wait_microseconds(50);
  once_command(once_reg_none);
  if ((iq().once_status & osr_ready_mask) != osr_ready) {
    links::wait_microseconds(1000);
    once_command(once_reg_none);
    if ((iq().once_status & osr_ready_mask) != osr_ready)
      target_error_writeln("Error pre-stepping processor.(" + shell::hex_word(iq().once_status) + ")");
  }
  take_cpuscr(c, read_cpuscr_now());
  if (ctl_pc_offset(c.ctl)) target_writeln("CTL Pipeline warning during pre-step.(" + shell::hex_long(c.ctl) + ")");
}
}  // namespace

bool core_is_vle_only(const core_context_record& c) { return is_dual_core() && c.id == core_id::core2; }

void set_resume_pc(core_context_record& c, uint32_t pc) {
  if (!c.context_saved) c.pc = pc;
}

namespace {
// R30, R31, CR and the interrupt SPRs: what the debugger's own instructions change on the core.
struct scratch_slots {
  gpr64_slots r30, r31;
  int cr = -1;
  int spr[3] = {-1, -1, -1};
};

scratch_slots queue_scratch_reads(core_context_record& c) {
  scratch_slots s;
  s.r30 = queue_gpr64_read(c, 30);
  s.r31 = queue_gpr64_read(c, 31);
  s.cr = queue_cr_read(c);
  s.spr[0] = queue_spr_read(c, spr_csrr0);
  s.spr[1] = queue_spr_read(c, spr_csrr1);
  s.spr[2] = queue_spr_read(c, spr_mcsr);
  return s;
}

void take_scratch_values(core_context_record& c, const scratch_slots& s) {
  const uint64_t r30 = take_gpr64(s.r30);
  const uint64_t r31 = take_gpr64(s.r31);
  c.r30_low = uint32_t(r30);
  c.r30_high = uint32_t(r30 >> 32);
  c.r31_low = uint32_t(r31);
  c.r31_high = uint32_t(r31 >> 32);
  c.cr = check_once_status(s.cr).value();
  c.csrr0 = check_once_status(s.spr[0]).value();
  c.csrr1 = check_once_status(s.spr[1]).value();
  c.mcsr = check_once_status(s.spr[2]).value();
}
}  // namespace

void save_core_context(core_context_record& c) {
  auto& t = target();
  if (c.context_saved || !t.context_capture_armed) return;
  c.context_saved = true;
  // One exchange, in the order the save has always run: the debug status (read, then cleared), the
  // CPU scan chain, the scratch registers, CR and the context SPRs. Its verdict is its own. A light
  // save leaves the scratch registers on the core.
  const bool light = t.light_capture && c.id == t.light_capture_core;
  iq().access_error = false;
  const int dbsr_at = queue_once_read(once_reg_dbsr, 32);
  queue_once_write(once_reg_dbsr, 32, dbsr_clear_all);
  queue_once_command(once_read | once_reg_cpuscr);
  const int cpuscr_at = queue_dr_read(192);
  scratch_slots scratch;
  if (!light) scratch = queue_scratch_reads(c);
  flush_interface_queue(walk_none);
  c.stop_dbsr = check_once_status(dbsr_at).value();
  show_debug_events(c, c.stop_dbsr);
  take_cpuscr(c, check_once_status(cpuscr_at));
  t.target_pc = c.saved_pc = c.pc;
  if (!light) take_scratch_values(c, scratch);
  show_device_banner(false);
  c.failures_at_save = iq().failed_instructions;
  c.code_rewritten = false;
  c.scratch_pending = light;
}

void take_scratch_registers(core_context_record& c) {
  // Only the selected core runs the reads; a light save is only ever made of the core a run is on.
  if (!c.scratch_pending || c.id != target().target_core) return;
  c.scratch_pending = false;
  const bool error = iq().access_error;
  iq().access_error = false;
  const scratch_slots scratch = queue_scratch_reads(c);
  flush_interface_queue(walk_none);
  take_scratch_values(c, scratch);
  c.failures_at_save = iq().failed_instructions;
  iq().access_error = error || iq().access_error;
}

void note_code_written(uint32_t address, uint64_t length) {
  for (auto& c : target().cores) {
    if (!c.context_saved || length == 0) continue;
    const uint64_t start = address, end = start + length, pc = c.pc;
    if (start < pc + 4 && pc < end) c.code_rewritten = true;
  }
}

void note_code_may_have_changed() {
  for (auto& c : target().cores)
    if (c.context_saved) c.code_rewritten = true;
}

void pre_step_check(core_context_record& c, bool no_restart) {
  auto& t = target();
  t.context_capture_armed = false;
  if (!c.context_saved) return;
  // Moving the PC may read memory and run instructions on the core: what a light save left there first.
  if (t.target_pc != c.pc || ctl_pc_offset(c.ctl) || c.code_rewritten) take_scratch_registers(c);
  bool changed = false;
  if (t.target_pc != c.pc) {
    c.pc = t.target_pc - 4;
    changed = true;
  } else if (rewind_pipeline(c)) {
    changed = true;
  } else if (c.code_rewritten) {
    // The core runs IR as it was fetched at debug entry; memory at the PC has changed since. A no-op just
    // before the PC makes it fetch the instruction there as memory holds it now.
    c.pc -= 4;
    changed = true;
  }
  if (changed) {
    c.ir = insn_nop;
    c.ctl &= ctl_keep_mask;
  }
  // One exchange: clear the debug status, then put back CR, the context SPRs and the scratch
  // registers (R30 last, after the SPR writes that go through it). Its verdict is its own.
  iq().access_error = false;
  queue_once_write(once_reg_dbsr, 32, dbsr_clear_all);
  // A light save left R30, R31, CR and the SPRs on the core, and nothing has run there since.
  const bool scratch_on_core = std::exchange(c.scratch_pending, false);
  // CR and the interrupt SPRs change on the core only through an interrupt, which an instruction the
  // debugger executes can raise only by failing, or through the debugger's own writes, which write the
  // context too: without a failure since the save the core still holds the saved values.
  if (!scratch_on_core && iq().failed_instructions != c.failures_at_save) {
    queue_cr_write(c, c.cr);
    queue_spr_write(c, spr_csrr0, c.csrr0);
    queue_spr_write(c, spr_csrr1, c.csrr1);
    queue_spr_write(c, spr_mcsr, c.mcsr);
  }
  if (!scratch_on_core) {
    queue_gpr64_write(c, 30, uint64_t(c.r30_high) << 32 | c.r30_low);
    queue_gpr64_write(c, 31, uint64_t(c.r31_high) << 32 | c.r31_low);
  }
  flush_interface_queue(walk_all);
  if (changed && !no_restart) restart_at_context(c);
  c.code_rewritten = false;
  c.ctl &= 0xFFFFFF0F;
  c.context_saved = false;
}

void reset_core_contexts() {
  clear_tlb_map();
  for (auto& c : target().cores) {
    c.context_saved = false;
    c.scratch_pending = false;
    c.vle = false;
    c.once_status = osr_ready;
  }
}

void queue_gpr_write(core_context_record& c, uint32_t n, uint32_t value) {
  core_access(move_insn(c, n), value, 0, true, vle(c), 0);
}

void gpr_write_now(core_context_record& c, uint32_t n, uint32_t value) {
  queue_gpr_write(c, n, value);
  flush_interface_queue(walk_all);
}

int queue_gpr_read(core_context_record& c, uint32_t n) { return core_access(move_insn(c, n), 0, 0, false, vle(c), 32); }

uint32_t gpr_read_raw(core_context_record& c, uint32_t n) {
  return core_access_now(move_insn(c, n), 0, 0, false, vle(c), 32).value();
}

void read_gprs_raw(core_context_record& c, uint32_t values[32]) {
  int index[32];
  for (uint32_t n = 0; n < 32; ++n) index[n] = queue_gpr_read(c, n);
  flush_interface_queue(walk_none);
  for (int n = 0; n < 32; ++n) values[n] = check_once_status(index[n]).value();
}

// With the context saved, R30 and R31 are the saved ones and R31 is free: on cores with 64-bit
// registers one merge into R31 (evmergelo) brings two registers, the first in WBBR high, and the
// merges run as one chain (each result comes out of the next one's scan).
void read_all_gprs(core_context_record& c, uint32_t values[32]) {
  take_scratch_registers(c);
  if (!c.context_saved || !target().has_64bit_gprs || vle(c)) {
    read_gprs_raw(c, values);
    values[30] = c.r30_low;
    values[31] = c.r31_low;
    return;
  }
  int index[15];
  core_access_chain chain(false);
  for (uint32_t k = 0; k < 15; ++k) {
    const int previous = chain.add(insn_evmergelo | rd_field(31) | ra_field(2 * k) | rb_field(2 * k + 1));
    if (k > 0) index[k - 1] = previous;
  }
  index[14] = chain.finish();
  flush_interface_queue(walk_none);
  for (uint32_t k = 0; k < 15; ++k) {
    const queue_result r = check_once_status(index[k]);
    values[2 * k] = r.value(2);
    values[2 * k + 1] = r.value(1);
  }
  values[30] = c.r30_low;
  values[31] = c.r31_low;
}

void write_gpr(core_context_record& c, uint32_t n, uint32_t value) {
  take_scratch_registers(c);
  if (n == 30) c.r30_low = value;
  if (n == 31) c.r31_low = value;
  gpr_write_now(c, n, value);
}

void write_gprs(core_context_record& c, std::span<const std::pair<uint32_t, uint32_t>> values) {
  take_scratch_registers(c);
  for (const auto& [n, value] : values) {
    if (n == 30) c.r30_low = value;
    if (n == 31) c.r31_low = value;
    queue_gpr_write(c, n, value);
    flush_if_nearly_full();
  }
  flush_interface_queue(walk_all);
}

uint32_t read_gpr(core_context_record& c, uint32_t n) {
  take_scratch_registers(c);
  if (is_scratch(n) && c.context_saved) return n == 30 ? c.r30_low : c.r31_low;
  return gpr_read_raw(c, n);
}

void queue_gpr64_write(core_context_record& c, uint32_t n, uint64_t value) {
  if (!target().has_64bit_gprs) {
    queue_gpr_write(c, n, uint32_t(value));
    return;
  }
  core_access(insn_evslwi | rd_field(n) | ra_field(n), uint32_t(value), uint32_t(value >> 32), true, false, 0);
}

void gpr64_write_now(core_context_record& c, uint32_t n, uint32_t low, uint32_t high) {
  queue_gpr64_write(c, n, uint64_t(high) << 32 | low);
  flush_interface_queue(walk_all);
}

uint64_t gpr64_read_raw(core_context_record& c, uint32_t n) {
  const gpr64_slots slots = queue_gpr64_read(c, n);
  flush_interface_queue(walk_none);
  return take_gpr64(slots);
}

void write_gpr64(core_context_record& c, uint32_t n, uint32_t low, uint32_t high) {
  take_scratch_registers(c);
  if (n == 30) c.r30_low = low, c.r30_high = high;
  if (n == 31) c.r31_low = low, c.r31_high = high;
  gpr64_write_now(c, n, low, high);
}

uint64_t read_gpr64(core_context_record& c, uint32_t n) {
  take_scratch_registers(c);
  if (is_scratch(n) && c.context_saved) {
    const uint32_t low = n == 30 ? c.r30_low : c.r31_low;
    const uint32_t high = target().has_64bit_gprs ? (n == 30 ? c.r30_high : c.r31_high) : 0;
    return uint64_t(high) << 32 | low;
  }
  return gpr64_read_raw(c, n);
}

void queue_spr_write(core_context_record& c, uint32_t n, uint32_t value) {
  queue_gpr_write(c, 30, value);
  core_access(insn_mtspr | rd_field(30) | spr_field(n), value, 0, true, vle(c), 0);
}

void spr_write_now(core_context_record& c, uint32_t n, uint32_t value) {
  iq().access_error = false;
  queue_spr_write(c, n, value);
  flush_interface_queue(walk_all);
}

int queue_spr_read(core_context_record& c, uint32_t n) {
  return core_access(insn_mfspr | rd_field(30) | spr_field(n), 0, 0, false, vle(c), 32);
}

uint32_t spr_read_raw(core_context_record& c, uint32_t n) {
  iq().access_error = false;
  return flush_interface_queue(queue_spr_read(c, n)).value();
}

namespace {
uint32_t* context_spr(core_context_record& c, uint32_t n) {
  switch (n) {
  case spr_csrr0: return &c.csrr0;
  case spr_csrr1: return &c.csrr1;
  case spr_mcsr: return &c.mcsr;
  default: return nullptr;
  }
}
}  // namespace

void write_spr(core_context_record& c, uint32_t n, uint32_t value) {
  take_scratch_registers(c);
  if (uint32_t* slot = context_spr(c, n); slot && c.context_saved) *slot = value;
  spr_write_now(c, n, value);
}

uint32_t read_spr(core_context_record& c, uint32_t n) {
  take_scratch_registers(c);
  if (uint32_t* slot = context_spr(c, n); slot && c.context_saved) {
    iq().access_error = false;
    return *slot;
  }
  return spr_read_raw(c, n);
}

void cr_write_raw(core_context_record& c, uint32_t value) {
  queue_cr_write(c, value);
  flush_interface_queue(walk_all);
}

uint32_t cr_read_raw(core_context_record& c) { return flush_interface_queue(queue_cr_read(c)).value(); }

void write_cr(core_context_record& c, uint32_t value) {
  take_scratch_registers(c);
  if (c.context_saved) c.cr = value;
  cr_write_raw(c, value);
}

uint32_t read_cr(core_context_record& c) {
  take_scratch_registers(c);
  return c.context_saved ? c.cr : cr_read_raw(c);
}

void write_msr(core_context_record& c, uint32_t value) { c.msr = value; }
uint32_t read_msr(core_context_record& c) { return c.msr; }

void write_pc(core_context_record& c) {
  if (core_mode() == mode_debug) c.vle = is_vle_page(c, read_pc(c));
}

// The shown PC of the current core is target_pc; the other core keeps the one it had when it was left.
uint32_t read_pc(core_context_record& c) { return c.id == target().target_core ? target().target_pc : c.saved_pc; }

// These cores have no floating-point registers; nothing on the target is touched.
uint64_t read_fpr(core_context_record&, uint32_t) { return 0; }
void write_fpr(core_context_record&, uint32_t, uint64_t) {}

}  // namespace zdb::ppc
