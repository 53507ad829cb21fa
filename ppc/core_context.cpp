#include "ppc/core_context.h"

#include <algorithm>
#include <utility>

#include "shell/strutil.h"
#include "ppc/interface_queue.h"
#include "ppc/once_jtag.h"
#include "ppc/target_output.h"
#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {

uint32_t move_insn(const core_context_record& c, uint32_t n) {
  return (core_is_vle_only(c) ? insn_e_ori : insn_ori) | rd_field(n) | ra_field(n);
}
bool vle(const core_context_record& c) { return core_is_vle_only(c); }
bool is_scratch(uint32_t n) { return n == 30 || n == 31; }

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

}  // namespace

bool core_is_vle_only(const core_context_record& c) { return is_dual_core() && c.id == core_id::core2; }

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

void queue_cr_write(core_context_record& c, uint32_t value) {
  core_access(insn_mtcrf_all | rd_field(30), value, 0, true, vle(c), 0);
}

bool is_vle_page(core_context_record& c, uint32_t address) {
  if (core_is_vle_only(c)) return true;
  once().pc_exec = address;
  const uint32_t ctl = core_access_now(insn_nop, 0, 0, false, false, 192).value(6);
  once().pc_exec = 0;
  return ctl & ctl_vle;
}

void set_resume_pc(core_context_record& c, uint32_t pc) {
  if (!c.context_saved) c.pc = pc;
}

namespace {
// R30, R31, CR and the interrupt SPRs: what the debugger's own instructions change on the core. Read as
// one chain, each result out of the scan that starts the next instruction: index k is the last frame of
// result k's 64 captured bits (WBBR low, then high). R30 and R31 are read onto themselves first.
struct scratch_slots {
  int at[6] = {-1, -1, -1, -1, -1, -1};  // R30, R31, CR, CSRR0, CSRR1, MCSR
};

void scratch_read_insns(const core_context_record& c, uint32_t (&reads)[6]) {
  const bool wide = target().has_64bit_gprs && !vle(c);
  reads[0] = wide ? insn_evor | rd_field(30) | ra_field(30) | rb_field(30) : move_insn(c, 30);
  reads[1] = wide ? insn_evor | rd_field(31) | ra_field(31) | rb_field(31) : move_insn(c, 31);
  reads[2] = insn_mfcr | rd_field(30);
  reads[3] = insn_mfspr | rd_field(30) | spr_field(spr_csrr0);
  reads[4] = insn_mfspr | rd_field(30) | spr_field(spr_csrr1);
  reads[5] = insn_mfspr | rd_field(30) | spr_field(spr_mcsr);
}

scratch_slots queue_scratch_reads(core_context_record& c) {
  uint32_t reads[6];
  scratch_read_insns(c, reads);
  scratch_slots s;
  core_access_chain chain(vle(c));
  for (int k = 0; k < 6; ++k) {
    const int previous = chain.add(reads[k]);
    if (k > 0) s.at[k - 1] = previous;
  }
  s.at[5] = chain.finish();
  return s;
}

}  // namespace

namespace {
// The rest of a light save queued in a batch that then runs instructions on the core: its values come
// with the batch's shift, and R30 and R31 go back in frames behind it (take_state_read_in_flight).
struct state_read {
  core_context_record* core = nullptr;
  scratch_slots scratch;
};
state_read g_in_flight;

// Word k of a read of width bits whose last frame is `last`, as the shift captured it (no walk: the
// caller's walk of the same batch stays its own).
uint32_t captured_word(int last, int width, int k) {
  const int first = last - (width / 16 - 1) + 2 * k;
  if (last < 0 || first < 0) return 0;
  const auto& e = iq().entries;
  return uint32_t(e[size_t(first)].data) | uint32_t(e[size_t(first) + 1].data) << 16;
}

uint64_t captured_64(int last) { return uint64_t(captured_word(last, 64, 1)) << 32 | captured_word(last, 64, 0); }

bool reads_register_onto_itself(uint32_t ir, bool feed_forward) {
  const uint32_t rd = (ir >> 21) & 31, ra = (ir >> 16) & 31, rb = (ir >> 11) & 31;
  if (feed_forward || rd != ra) return false;
  const uint32_t fields = rd_field(rd) | ra_field(ra);
  if ((ir & ~fields) == insn_ori || (ir & ~fields) == insn_e_ori) return true;
  return (ir & 0xFC0007FF) == insn_evor && rb == rd;
}

// Which of R30 (bit 0) and R31 (bit 1) the debugger's instructions changed, by core, while
// scratch_changed is set.
uint8_t& changed_scratch(const core_context_record& c) {
  static uint8_t changed[2] = {};
  return changed[c.id == core_id::core2 ? 1 : 0];
}

core_context_record& addressed_core() {
  return target().core(is_dual_core() && once().selected_tap == 2 ? core_id::core2 : core_id::core1);
}

// The rest of a light save, read in place: the values come with the batch's shift.
void queue_scratch_take(core_context_record& c) {
  c.scratch_pending = false;
  g_in_flight.core = &c;
  g_in_flight.scratch = queue_scratch_reads(c);
}
}  // namespace

namespace {
// Before an instruction of the debugger's runs on a core whose light save left its scratch registers
// there, the reads go first, in the same batch, whatever it already holds.
// A register below R30 moved onto itself (a register's read, or its write fed from WBBR) touches
// neither R30, R31, CR nor the interrupt SPRs and cannot fail: what a light save left stays there.
bool leaves_scratch_alone(uint32_t ir) {
  const uint32_t rd = (ir >> 21) & 31, ra = (ir >> 16) & 31;
  const uint32_t op = ir & ~(rd_field(rd) | ra_field(ra));
  return rd == ra && rd < 30 && (op == insn_ori || op == insn_e_ori);
}

void before_debugger_instruction(uint32_t ir, bool feed_forward) {
  if (!leaves_scratch_alone(ir)) take_pending_scratch_in_place();
  note_debugger_instruction(ir, feed_forward);
}

// The queue below asks this core context to put back and take a core's state.
[[maybe_unused]] const bool core_state_hooks_installed =
    (install_core_state_hooks({queue_core_state_restore, take_state_read_in_flight, before_debugger_instruction}),
     true);

struct event_row {
  uint32_t mask;
  uint32_t value;  // 0: any bit of mask
  const char* text;
};

constexpr event_row event_rows[] = {
    {0x80000000, 0, "An imprecise debug event occured.(DBSR=$"},
    {0x40000000, 0, "An unconditional debug event occured.(DBSR=$"},
    {0x30000000, 0x10000000, "A hard reset occured.(DBSR=$"},
    {0x08000000, 0, "An instruction complete debug event occured.(DBSR=$"},
    {0x04000000, 0, "A branch taked debug event occured.(DBSR=$"},
    {0x02000000, 0, "An interrupt taken debug event occured.(DBSR=$"},
    {0x01000000, 0, "A trap taken debug event occured.(DBSR=$"},
    {0x00F00000, 0, "An instruction address compare debug event occured.(DBSR=$"},
    {0x000F0000, 0, "A data address compare debug event occured.(DBSR=$"},
    {0x00008000, 0, "A return debug event occured.(DBSR=$"},
    {0x00000600, 0, "An external debug event occured.(DBSR=$"},
    {0x00000180, 0, "A debug counter debug event occured.(DBSR=$"},
    {0x00000040, 0, "A critical interrupt taken debug event occured.(DBSR=$"},
    {0x00000020, 0, "A critical return debug event occured.(DBSR=$"},
    {0x00000001, 0, "A counter 1 triggered debug event occured.(DBSR=$"},
};
}  // namespace

void show_debug_events(const core_context_record& c, uint32_t dbsr) {
  if (dbsr == 0 || target().programmer_variant) return;
  target_end_line();
  std::string prefix;
  if (is_dual_core()) prefix = c.id == core_id::core2 ? "Z0 Core : " : "Z1 Core : ";
  const std::string digits = shell::hex_long(dbsr);
  for (const auto& e : event_rows) {
    const bool hit = e.value ? (dbsr & e.mask) == e.value : (dbsr & e.mask) != 0;
    if (hit) target_writeln((prefix + e.text + digits + ")").substr(0, 255));
  }
}

void note_debugger_instruction(uint32_t ir, bool feed_forward) {
  auto& c = addressed_core();
  c.cpuscr_changed = true;
  const uint32_t rd = (ir >> 21) & 31, ra = (ir >> 16) & 31;
  // Loads into R31, moves through R30 and the evmergelo chain into R31 write them; so may any other
  // instruction naming them (a store's address register with update, a user's opcode).
  if ((rd < 30 && ra < 30) || reads_register_onto_itself(ir, feed_forward)) return;
  c.scratch_changed = true;
  changed_scratch(c) |= uint8_t((rd == 30 || ra == 30 ? 1 : 0) | (rd == 31 || ra == 31 ? 2 : 0));
}

void queue_core_state_restore(bool batch_end) {
  // Only with one core's TAP holding the port do the frames reach that core's scan chain.
  if (once().chip_owns_port || (is_dual_core() && once().selected_tap != 1 && once().selected_tap != 2)) return;
  auto& c = addressed_core();
  if (!(c.cpuscr_changed || c.scratch_changed) || !c.context_saved) return;
  // R30 and R31 this batch reads are known only after its shift: the whole restore follows in its tail.
  if (batch_end && g_in_flight.core == &c) return;
  // Never at the cost of the batch: a queue without room for the restore leaves it to the next flush.
  if (iq().queue_count + 128 > queue_capacity) return;
  // R30 and R31 read in this batch are known only after its shift: they follow in a tail of their own.
  const bool scratch_known = !c.scratch_pending && g_in_flight.core != &c;
  if (c.scratch_changed && scratch_known) {
    const bool vle_code = vle(c);
    for (uint32_t n : {30u, 31u}) {
      if (!(changed_scratch(c) & (n == 30 ? 1 : 2))) continue;
      const uint32_t low = n == 30 ? c.r30_low : c.r31_low, high = n == 30 ? c.r30_high : c.r31_high;
      if (target().has_64bit_gprs)
        queue_untagged_access(insn_evslwi | rd_field(n) | ra_field(n), low, high, ctl_ffra);
      else
        queue_untagged_access(move_insn(c, n), low, 0, ctl_ffra | (vle_code ? ctl_vle : 0u));
    }
    c.scratch_changed = false;
    changed_scratch(c) = 0;
  }
  queue_untagged_cpuscr_write({c.wbbr_low, c.wbbr_high, c.msr, c.pc, c.ir, c.ctl});
  c.cpuscr_changed = false;
}

bool take_state_read_in_flight(bool carried) {
  const state_read r = std::exchange(g_in_flight, state_read{});
  if (!r.core) return false;
  core_context_record& c = *r.core;
  // Nothing was read: the registers are still on the core, still to be taken.
  if (!carried) {
    c.scratch_pending = true;
    return false;
  }
  // A 32-bit register file has no upper halves: WBBR high says nothing there.
  const uint64_t half = target().has_64bit_gprs && !vle(c) ? ~uint64_t{0} : 0xFFFFFFFFu;
  const uint64_t r30 = captured_64(r.scratch.at[0]) & half, r31 = captured_64(r.scratch.at[1]) & half;
  c.r30_low = uint32_t(r30);
  c.r30_high = uint32_t(r30 >> 32);
  c.r31_low = uint32_t(r31);
  c.r31_high = uint32_t(r31 >> 32);
  c.cr = captured_word(r.scratch.at[2], 64, 0);
  c.csrr0 = captured_word(r.scratch.at[3], 64, 0);
  c.csrr1 = captured_word(r.scratch.at[4], 64, 0);
  c.mcsr = captured_word(r.scratch.at[5], 64, 0);
  return (c.cpuscr_changed || c.scratch_changed) && c.context_saved && &c == &addressed_core();
}

void take_pending_scratch_in_place() {
  // The core whose TAP the instruction goes to (memory reads of one core may run on the other).
  auto& c = addressed_core();
  if (c.scratch_pending) queue_scratch_take(c);
}

namespace {
void read_scratch_now(core_context_record& c);
}  // namespace

void save_core_context(core_context_record& c) {
  auto& t = target();
  if (c.context_saved || !t.context_capture_armed) return;
  c.context_saved = true;
  // The debug status (read, then cleared) and the CPU scan chain, with nothing run on the core: its
  // verdict is its own. A light save leaves the scratch registers on the core; a full one reads them
  // afterwards, in exchanges that each end by putting back the scan chain read here.
  const bool light = t.light_capture && c.id == t.light_capture_core;
  iq().access_error = false;
  // The scan chain read now is the core's own; whatever ran before is not put back over it.
  c.cpuscr_changed = c.scratch_changed = false;
  c.scratch_pending = false;
  const int dbsr_at = queue_once_read(once_reg_dbsr, 32);
  queue_once_write(once_reg_dbsr, 32, dbsr_clear_all);
  queue_once_command(once_read | once_reg_cpuscr);
  const int cpuscr_at = queue_dr_read(192);
  flush_interface_queue(walk_none);
  c.stop_dbsr = check_once_status(dbsr_at).value();
  // The reset of the debugger's own hold is the one its reset already reported: not this stop's news.
  if (std::exchange(c.held_by_debugger, false)) c.stop_dbsr &= ~dbsr_mrr;
  show_debug_events(c, c.stop_dbsr);
  take_cpuscr(c, check_once_status(cpuscr_at));
  t.target_pc = c.saved_pc = c.pc;
  if (!light) read_scratch_now(c);
  c.failures_at_save = iq().failed_instructions;
  c.code_rewritten = false;
  c.scratch_pending = light;
}

namespace {
// One exchange: the chain of reads, then, once its shift has brought R30's value, the core's own state
// put back in the same flush.
void read_scratch_now(core_context_record& c) {
  c.scratch_pending = false;
  queue_scratch_take(c);
  const int last = g_in_flight.scratch.at[5];
  flush_interface_queue(walk_none);
  check_once_status(last);  // the verdicts of the reads
}
}  // namespace

void take_scratch_registers(core_context_record& c) {
  // Only the selected core runs the reads; a light save is only ever made of the core a run is on.
  if (!c.scratch_pending || c.id != target().target_core) return;
  const bool error = iq().access_error;
  iq().access_error = false;
  read_scratch_now(c);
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
  if (!c.context_saved) {
    read_gprs_raw(c, values);
    values[30] = c.r30_low;
    values[31] = c.r31_low;
    return;
  }
  if (!target().has_64bit_gprs || vle(c)) {
    // 32-bit registers: each one read onto itself, its value out of the scan that starts the next.
    int index[30];
    core_access_chain chain(vle(c));
    for (uint32_t n = 0; n < 30; ++n) {
      const int previous = chain.add(move_insn(c, n));
      if (n > 0) index[n - 1] = previous;
    }
    index[29] = chain.finish();
    flush_interface_queue(walk_none);
    for (size_t n = 0; n < 30; ++n) values[n] = check_once_status(index[n]).value();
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

bool read_register_block(core_context_record& c, uint32_t& cr, uint32_t (&sprs)[3], bool (&sprs_ok)[3], uint32_t* gprs,
                         bool& gprs_ok) {
  constexpr uint32_t numbers[3] = {1, 8, 9};  // XER, LR, CTR
  auto& q = iq();
  if (!c.context_saved) {
    for (size_t k = 0; k < 3; ++k) {
      q.access_error = false;
      sprs[k] = read_spr(c, numbers[k]);
      sprs_ok[k] = !q.access_error;
    }
    if (gprs) {
      q.access_error = false;
      read_all_gprs(c, gprs);
      gprs_ok = !q.access_error;
    }
    q.access_error = false;
    cr = read_cr(c);
    return !q.access_error;
  }
  // R30 is the destination of every read: the saved context holds R30 and R31, and only R30 goes back.
  // A light save's rest leads the same chain, its values taken from the shift (take_state_read_in_flight).
  const bool scratch_read_here = c.scratch_pending && &c == &addressed_core();
  const bool wide = target().has_64bit_gprs && !vle(c);
  uint32_t insns[6 + 3 + 30];
  int count = 0;
  if (scratch_read_here) {
    uint32_t reads[6];
    scratch_read_insns(c, reads);
    for (uint32_t ir : reads) insns[count++] = ir;
    c.scratch_pending = false;
    g_in_flight.core = &c;
  }
  const int first_spr = count;
  for (uint32_t n : numbers) insns[count++] = insn_mfspr | rd_field(30) | spr_field(n);
  if (gprs) {
    if (wide)
      for (uint32_t k = 0; k < 15; ++k)
        insns[count++] = insn_evmergelo | rd_field(30) | ra_field(2 * k) | rb_field(2 * k + 1);
    else
      for (uint32_t n = 0; n < 30; ++n) insns[count++] = move_insn(c, n);
  }
  int at[6 + 3 + 30];
  core_access_chain chain(vle(c));
  for (int k = 0; k < count; ++k) {
    const int previous = chain.add(insns[k]);
    if (k > 0) at[k - 1] = previous;
  }
  at[count - 1] = chain.finish();
  if (scratch_read_here) std::copy(at, at + 6, g_in_flight.scratch.at);
  flush_interface_queue(walk_none);
  bool cr_ok = true;
  if (scratch_read_here) {
    q.access_error = false;
    check_once_status(at[2]);  // R30, R31 and CR
    cr_ok = !q.access_error;
    check_once_status(at[5]);
  }
  for (int k = 0; k < 3; ++k) {
    q.access_error = false;
    sprs[k] = check_once_status(at[first_spr + k]).value(1);
    sprs_ok[k] = !q.access_error;
  }
  if (gprs) {
    q.access_error = false;
    for (int k = first_spr + 3; k < count; ++k) {
      const queue_result r = check_once_status(at[k]);
      const int j = k - first_spr - 3;
      if (wide) {
        gprs[2 * j] = r.value(2);
        gprs[2 * j + 1] = r.value(1);
      } else {
        gprs[j] = r.value(1);
      }
    }
    gprs[30] = c.r30_low;
    gprs[31] = c.r31_low;
    gprs_ok = !q.access_error;
  }
  cr = c.cr;
  return cr_ok;
}

void write_gpr(core_context_record& c, uint32_t n, uint32_t value) {
  // The scratch registers are read before one of them is set; the others' writes leave them alone.
  if (is_scratch(n)) take_scratch_registers(c);
  if (n == 30) c.r30_low = value;
  if (n == 31) c.r31_low = value;
  gpr_write_now(c, n, value);
}

void queue_gprs_write(core_context_record& c, std::span<const std::pair<uint32_t, uint32_t>> values) {
  if (std::any_of(values.begin(), values.end(), [](const auto& v) { return is_scratch(v.first); }))
    take_scratch_registers(c);
  for (const auto& [n, value] : values) {
    if (n == 30) c.r30_low = value;
    if (n == 31) c.r31_low = value;
    queue_gpr_write(c, n, value);
    flush_if_nearly_full();
  }
}

void write_gprs(core_context_record& c, std::span<const std::pair<uint32_t, uint32_t>> values) {
  queue_gprs_write(c, values);
  flush_interface_queue(walk_all);
}

uint32_t read_gpr(core_context_record& c, uint32_t n) {
  // Any other register's read leaves what a light save left on the core there (core_access).
  if (is_scratch(n)) take_scratch_registers(c);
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

// The shown PC of the current core is target_pc; the other core keeps the one it had when it was left.
uint32_t read_pc(core_context_record& c) { return c.id == target().target_core ? target().target_pc : c.saved_pc; }

// These cores have no floating-point registers; nothing on the target is touched.
uint64_t read_fpr(core_context_record&, uint32_t) { return 0; }
void write_fpr(core_context_record&, uint32_t, uint64_t) {}

}  // namespace zdb::ppc
