#include "ppc/once_jtag.h"

#include <vector>

#include "ppc/interface_queue.h"
#include "ppc/once_regs.h"
#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {
// Frame blocks. All start and end in Run-Test/Idle except the Nexus command, which ends in Update-DR.
void enter_shift_dr() { queue_interface_write(0x0002, 0, 4, 0); }
void leave_to_idle() { queue_interface_write(0x0001, 0, 4, 0); }
// From Exit1-DR the way back to Run-Test/Idle and on to Shift-IR go as one frame when nothing lies
// between them: a frame costs its own port accesses (and bytes on the cable links) on top of its bits.
void enter_shift_ir() {
  auto& q = iq();
  if (q.queue_count > q.shifted_below) {
    auto& last = q.entries[size_t(q.queue_count - 1)];
    if (last.no_capture && last.bit_count == 4 && last.tms_bits == 0x0001 && last.tag == 0 && last.data == 0) {
      last.tms_bits = 0x0001 | 0x0006 << 4;
      last.bit_count = 9;
      return;
    }
  }
  queue_interface_write(0x0006, 0, 5, 0);
}
int once_command_block(uint16_t command, uint16_t tag) { return queue_interface_op(0x0600, command & 0x3FF, 12, tag); }
int nexus_command(uint8_t reg, bool write) {
  return queue_interface_op(0x0C01, uint16_t((reg << 4) | (write ? 8 : 0)), 12, 0);
}

uint16_t first_slice_tag(int width) {
  switch (width) {
  case 16: return tag_value_16;
  case 32: return tag_value_32;
  case 64: return tag_values_2;
  default: return tag_values_6;
  }
}
}  // namespace


int queue_dr_read(int width) {
  const int slices = width / 16;
  enter_shift_dr();
  int last = -1;
  for (int i = 0; i < slices; ++i)
    last = queue_interface_op(i == slices - 1 ? 0x8000 : 0, 0, 16, i == 0 ? first_slice_tag(width) : 0);
  leave_to_idle();
  return last;
}

uint32_t dr_read_now(int width) {
  queue_dr_read(width);
  return flush_interface_queue(walk_all).value();
}

void queue_dr_write(int width, std::initializer_list<uint32_t> words) {
  std::vector<uint16_t> halves;
  for (uint32_t w : words) {
    halves.push_back(uint16_t(w));
    halves.push_back(uint16_t(w >> 16));
  }
  const size_t slices = size_t(width / 16);
  halves.resize(slices, 0);
  enter_shift_dr();
  for (size_t i = 0; i < slices; ++i) queue_interface_write(i == slices - 1 ? 0x8000 : 0, halves[i], 16, 0);
  leave_to_idle();
}

void dr_write_now(int width, std::initializer_list<uint32_t> words) {
  queue_dr_write(width, words);
  flush_interface_queue(walk_none);
}

int queue_once_command(uint16_t command) {
  enter_shift_ir();
  return once_command_block(command, tag_once_status);
}

void once_command(uint16_t command) {
  queue_once_command(command);
  flush_interface_queue(walk_all);
}

void queue_once_command_chained(uint16_t command) {
  enter_shift_ir();
  queue_interface_write(0, command & 0x3FF, 10, 0);
  queue_interface_write(0x0600, command & 0x3FF, 12, 0);
}

void queue_chip_instruction(uint8_t instruction) {
  if (instruction > 31) return;
  queue_interface_op(0x0606, uint16_t(instruction << 5), 12, 0);
}

void return_to_chip_tap() {
  if (is_dual_core()) {
    if (once().selected_tap == 1 || once().selected_tap == 2) queue_once_command(once_reg_none);
    else if (once().selected_tap == 3) queue_once_command_chained(once_reg_none);
  } else {
    queue_once_command(once_reg_none);
  }
  queue_interface_op(0x0035, 0, 8, 0);
  once().chip_owns_port = true;
}

int queue_status_read() { return queue_once_command(once_read | once_reg_none); }

uint16_t read_once_status() {
  queue_status_read();
  flush_interface_queue(walk_all);
  current_context().once_status = iq().once_status;
  return iq().once_status;
}

void queue_once_write(uint16_t reg, int width, uint32_t value) {
  queue_once_command(reg);
  queue_dr_write(width, {value});
}

int queue_once_read(uint16_t reg, int width) {
  queue_once_command(uint16_t(once_read | reg));
  return queue_dr_read(width);
}

void once_write_register(uint16_t reg, int width, uint32_t value) {
  if (width != 16 && width != 32) return;
  queue_once_write(reg, width, value);
  flush_interface_queue(walk_all);
}

uint32_t once_read_register(uint16_t reg, int width) {
  if (width != 16 && width != 32) return 0;
  return flush_interface_queue(queue_once_read(reg, width)).value();
}

void once_write_registers_both(std::initializer_list<once_register_value> writes) {
  return_to_chip_tap();
  queue_chip_instruction(0x1C);
  // Both TAPs now hold the port: the reselection below must leave them with the chained form,
  // or the shorter scan leaves core 2 with a stray command and the port is never handed back.
  once().selected_tap = 3;
  for (const auto& w : writes) {
    queue_once_command_chained(w.reg);
    queue_dr_write(64, {w.value, w.value});
  }
  flush_interface_queue(walk_all);
}

void select_core_tap(uint32_t n) {
  if (!is_dual_core()) return;
  // The core left behind holds its own state before the port turns away from it.
  queue_core_state_put_back();
  if (once().selected_tap == 3) queue_once_command_chained(once_reg_none);
  else queue_once_command(once_reg_none);
  return_to_chip_tap();
  if (n == 1 || n == 2) {
    queue_chip_instruction(n == 1 ? 0x11 : 0x19);
    queue_status_read();
  } else if (n == 3) {
    queue_chip_instruction(0x1C);
  }
  once().selected_tap = n;
}

bool is_memory_access_instruction(uint32_t ir, bool vle) {
  const uint32_t spr_form = ir & 0xFC0007FE;
  if (spr_form == insn_mfspr || spr_form == insn_mtspr) return true;
  const uint32_t op = ir & 0xFC00000F;
  if (!vle) {
    // sth is checked like the other stores: a failed half-word store must not go unnoticed.
    for (uint32_t m : {0x90000000u, 0xB4000000u, 0xB0000000u, 0x98000000u, 0x80000000u, 0xA0000000u, 0x88000000u})
      if (op == m) return true;
    return (ir & 0xFC0007FF) == insn_evldd;  // the doubleword read of a line fill
  }
  for (uint32_t m : {0x54000000u, 0x34000000u, 0x5C000000u, 0x50000000u, 0x58000000u, 0x30000000u})
    if (op == m) return true;
  return (ir & 0xFC00FF0F) == 0x18000500;
}

int core_access(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high, bool feed_forward, bool vle, int result_width) {
  note_instruction_queued(ir, feed_forward);
  const uint32_t ctl = (feed_forward ? ctl_ffra : 0u) | (vle ? ctl_vle : 0u);
  queue_once_command(once_go | once_reg_cpuscr);
  if (feed_forward) queue_dr_write(192, {wbbr_low, wbbr_high, once().msr_exec, once().pc_exec, ir, ctl});
  else queue_dr_write(128, {once().msr_exec, once().pc_exec, ir, ctl});
  // One command lets the instruction complete; the one after it (the result's read or the status
  // check) is the second, and its captured status is the one checked.
  queue_once_command(once_reg_none);
  const uint16_t check = is_memory_access_instruction(ir, vle) ? 0x41 : 0x81;
  if (result_width == 0) {
    enter_shift_ir();
    return once_command_block(once_reg_none, check);
  }
  enter_shift_ir();
  once_command_block(once_read | once_reg_cpuscr, uint16_t(tag_once_status | check));
  // WBBR low (and high) come first out of the scan: a result of 32 or 64 bits ends the scan there
  // (the Update-DR of a read changes nothing).
  return queue_dr_read(result_width == 32 || result_width == 64 ? result_width : 192);
}

namespace {
uint16_t status_check_tag(uint32_t ir, bool vle) {
  return uint16_t(tag_once_status | (is_memory_access_instruction(ir, vle) ? 0x41 : 0x81));
}
}  // namespace

int core_access_chain::add(uint32_t ir) { return add_scan(ir, false, 0, 0); }

int core_access_chain::add_fed(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high) {
  return add_scan(ir, true, wbbr_low, wbbr_high);
}

int core_access_chain::add_scan(uint32_t ir, bool fed, uint32_t wbbr_low, uint32_t wbbr_high) {
  note_instruction_queued(ir, fed);
  // The status this command captures is the one after the instruction before (its second command).
  enter_shift_ir();
  once_command_block(once_go | once_reg_cpuscr, open_ ? status_check_tag(last_ir_, vle_) : uint16_t(tag_once_status));
  // Fed, the scan carries WBBR too (192 bits); either way its first 64 bits out are the result before.
  const uint32_t ctl = (vle_ ? uint32_t(ctl_vle) : 0u) | (fed ? uint32_t(ctl_ffra) : 0u);
  const uint32_t all[6] = {wbbr_low, wbbr_high, once().msr_exec, once().pc_exec, ir, ctl};
  const uint32_t* words = fed ? all : all + 2;
  const int halves = fed ? 12 : 8;
  enter_shift_dr();
  int result = -1;
  for (int i = 0; i < halves; ++i) {
    const uint16_t half = uint16_t(words[i / 2] >> (16 * (i % 2)));
    const uint16_t tms = i == halves - 1 ? 0x8000 : 0;
    if (open_ && i < 4)
      result = queue_interface_op(tms, half, 16, i == 0 ? tag_values_2 : 0);
    else
      queue_interface_write(tms, half, 16, 0);
  }
  leave_to_idle();
  queue_once_command(once_reg_none);
  open_ = true;
  last_ir_ = ir;
  return result;
}

int core_access_chain::finish() {
  if (!open_) return -1;
  open_ = false;
  enter_shift_ir();
  once_command_block(once_read | once_reg_cpuscr, status_check_tag(last_ir_, vle_));
  return queue_dr_read(64);
}

void queue_untagged_access(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high, uint32_t ctl) {
  enter_shift_ir();
  once_command_block(once_go | once_reg_cpuscr, 0);
  queue_dr_write(192, {wbbr_low, wbbr_high, once().msr_exec, once().pc_exec, ir, ctl});
  // The command after the next one lets it complete (the next access's GO or the scan chain write).
  enter_shift_ir();
  once_command_block(once_reg_none, 0);
}

void queue_untagged_cpuscr_write(std::initializer_list<uint32_t> words) {
  enter_shift_ir();
  once_command_block(once_reg_cpuscr, 0);
  queue_dr_write(192, words);
}

queue_result core_access_now(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high, bool feed_forward, bool vle,
                             int result_width) {
  core_access(ir, wbbr_low, wbbr_high, feed_forward, vle, result_width);
  return flush_interface_queue(walk_all);
}

void queue_nexus_write(uint8_t reg, uint32_t value, bool select) {
  if (select) queue_once_command(once_reg_nexus);
  nexus_command(reg, true);
  queue_dr_write(32, {value});
}

int queue_nexus_read(uint8_t reg, bool select) {
  if (select) queue_once_command(once_reg_nexus);
  nexus_command(reg, false);
  return queue_dr_read(32);
}

void queue_nexus_reads_chained(uint8_t reg, int n, int* last_frames) {
  if (n <= 0) return;
  const uint16_t command = uint16_t(reg << 1);  // the read form: R/W (bit 0) clear
  for (int k = 0; k < n; ++k) {
    // From Run-Test/Idle (the first) or Exit1-DR (the ones after): to Shift-DR, the command scan ending
    // in Update-DR, and on through Select-DR to Shift-DR again for the data; no visit to Run-Test/Idle
    // in between, so the command and both moves fit one 16-bit frame.
    if (k == 0) queue_interface_write(0x1C01, uint16_t(command << 3), 15, 0);
    else queue_interface_write(0x3803, uint16_t(command << 4), 16, 0);
    queue_interface_op(0, 0, 16, tag_value_32);
    last_frames[k] = queue_interface_op(0x8000, 0, 16, 0);
  }
  leave_to_idle();
}

void write_nexus_register(uint8_t reg, uint32_t value) {
  queue_nexus_write(reg, value, true);
  flush_interface_queue(walk_none);
}

uint32_t read_nexus_register(uint8_t reg) {
  const int index = queue_nexus_read(reg, true);
  return flush_interface_queue(index).value();
}

int queue_rwcs_check(bool expect_done, bool force_error) {
  nexus_command(nexus_rwcs, false);
  enter_shift_dr();
  queue_interface_op(0, 0, 16, tag_value_32);
  const int last =
      queue_interface_op(0x8000, 0, 16, force_error ? tag_force_error : expect_done ? tag_rwcs_done : tag_rwcs_idle);
  leave_to_idle();
  return last;
}

void rwcs_check_now(bool expect_done, bool force_error) {
  const int index = queue_rwcs_check(expect_done, force_error);
  flush_interface_queue(index);
}

}  // namespace zdb::ppc
