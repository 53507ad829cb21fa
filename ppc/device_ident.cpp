#include "ppc/device_ident.h"


#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "links/port_link.h"
#include "ppc/core_context.h"
#include "ppc/interface_queue.h"
#include "links/io_delay.h"
#include "links/jtag_frames.h"
#include "ppc/once_jtag.h"
#include "ppc/target_memory.h"
#include "ppc/target_output.h"
#include "ppc/target_context.h"

namespace zdb::ppc {
namespace {

struct device_row {
  uint8_t code;
  const char* banner;
  const char* pattern;
  uint32_t reset_status;
};

constexpr device_row device_rows[] = {
    {device_other, "MPC55XX Device detected.", "*.reg", 0xC3F9000C},
    {device_5554, "MPC5554 Device detected.", "5554*.reg", 0xC3F9000C},
    {device_5553, "MPC5553 Device detected.", "5553*.reg", 0xC3F9000C},
    {device_5534, "MPC5534 Device detected.", "5534*.reg", 0xC3F9000C},
    {device_5565, "MPC5565 Device detected.", "5565*.reg", 0xC3F9000C},
    {device_5516, "MPC5516 Device detected.", "5516*.reg", 0xFFFE800C},
    {device_5566, "MPC5566 Device detected.", "5566*.reg", 0xC3F9000C},
    {device_5567, "MPC5567 Device detected.", "5567*.reg", 0xC3F9000C},
};

const device_row* row_of(uint8_t code) {
  for (const auto& r : device_rows)
    if (r.code == code) return &r;
  return nullptr;
}

void set_device(uint8_t code) {
  const device_row* r = row_of(code);
  device().device_type_code = code;
  device().register_file_pattern = r->pattern;
  device().reset_status_address = r->reset_status;
}

void set_core_count(uint8_t n) { target_events().set_core_count(n); }

}  // namespace

platform::service<target_events_service> target_events("ppc::target_events", "the target events service");

uint8_t device_type_from_id(uint32_t id) {
  // A dead or floating link reads all zeros or all ones; only a well-formed ID of this maker counts.
  if (id == 0 || id == 0xFFFFFFFF || (id & 0xFFF) != 0x01D) return device_other;
  switch (id & 0x2FF000) {
  case 0: return device_5554;
  case 0x53000: return device_5553;
  case 0x65000: return device_5565;
  case 0x66000: return device_5566;
  case 0x67000: return device_5567;
  case 0x34000: return device_5534;
  default: break;
  }
  const uint32_t part = id & 0x3FF000;
  if (part == 0x116000 || part == 0x114000) return device_5516;
  return device_other;
}

void identify_device() {
  device().device_identified = true;
  const uint16_t control = uint16_t(links::port_link().port_base + 2);
  links::write_port_register(control, 1);
  links::wait_microseconds(100);
  links::write_port_register(control, 0);
  queue_and_flush_write(0x00FF, 0, 9);
  links::wait_microseconds(100);
  queue_chip_instruction(1);
  device().jtag_id = dr_read_now(32);
  memory_state().tlb_last_entry = 31;
  target().has_64bit_gprs = true;
  links::wait_microseconds(100);
  queue_chip_instruction(0x11);
  once_command(once_reg_enable);
  set_core_count(1);
  const uint8_t code = device_type_from_id(device().jtag_id);
  set_device(code);
  if (code == device_5534) memory_state().tlb_last_entry = 15;
  if (code == device_5516) {
    memory_state().tlb_last_entry = 7;
    target().has_64bit_gprs = false;
    set_core_count(2);
    select_target_core(core_id::core2);
    once_command(once_reg_enable);
    select_target_core(core_id::core1);
  }
}

void show_device_banner(bool print) {
  const device_row* r = row_of(device().device_type_code);
  if (!r) return;
  device().reset_status_address = r->reset_status;
  if (!print) return;
  target_writeln(r->banner);
  if (r->code != device_5565) return;
  if ((nexus_read_word(0xC3F90004) & 0xFFFF) == 0x5567) {
    set_device(device_5567);
    target_writeln("MPC5567 Device detected.");
  } else {
    target_writeln(r->banner);
  }
}

uint8_t core_mode_from_status(uint32_t status) {
  if (status & osr_reset) return mode_reset;
  if (status & osr_chkstop) return mode_checkstop;
  if (status & osr_debug) return mode_debug;
  if (status & osr_halt) return mode_halt;
  if (status & osr_stop) return mode_stop;
  return mode_running;
}

std::string core_mode_text(uint8_t mode) {
  static const char* const texts[] = {"In Reset", "Checkstop Mode", "Debug Mode", "Halt Mode", "Stop Mode", "Running"};
  return mode <= 5 ? texts[mode] : "";
}

namespace {
// A core found in debug mode that stopped since the last look is captured before anything runs on it:
// a register read now would leave the debugger's scratch state in its scan chain, and a save after it
// would take that for the core's context.
uint16_t read_status_capturing() {
  const uint16_t status = read_once_status();
  auto& c = current_context();
  if ((status & osr_mode_mask) == osr_in_debug && !c.context_saved) save_core_context(c);
  return status;
}
}  // namespace

uint8_t core_mode() { return core_mode_from_status(read_status_capturing()); }
bool core_in_debug_mode() { return (read_status_capturing() & osr_mode_mask) == osr_in_debug; }

namespace {
uint32_t halt_dbcr0() { return dbcr0_edm | (target().programmer_variant ? dbcr0_trap : 0); }
}  // namespace

void request_debug_mode() {
  once_write_register(once_reg_ocr, 32, ocr_request_debug);
  once_write_register(once_reg_dbcr0, 32, halt_dbcr0());
  once_write_register(once_reg_dbcr0, 32, halt_dbcr0());
}

void request_debug_mode_both() {
  if (!is_dual_core()) {
    request_debug_mode();
    return;
  }
  // One selection of both TAPs for the three writes.
  once_write_registers_both(
      {{once_reg_ocr, ocr_request_debug}, {once_reg_dbcr0, halt_dbcr0()}, {once_reg_dbcr0, halt_dbcr0()}});
  select_target_core(target().target_core);
}

void report_debug_event(core_context_record& c, bool report) {
  queue_once_read(once_reg_dbsr, 32);
  queue_once_write(once_reg_dbsr, 32, dbsr_clear_all); // the write carries no value: the walk keeps the read's
  const uint32_t dbsr = flush_interface_queue(walk_all).value();
  if (report) show_debug_events(c, dbsr);
}

void read_both_core_statuses() {
  const core_id current = target().target_core;
  select_target_core(current == core_id::core1 ? core_id::core2 : core_id::core1);
  select_target_core(current);
}

light_stop_capture::light_stop_capture() {
  target().light_capture = true;
  target().light_capture_core = target().target_core;
}

light_stop_capture::~light_stop_capture() { target().light_capture = false; }

bool poll_core_stopped() {
  auto& t = target();
  t.context_capture_armed = true;
  bool stopped;
  if (is_dual_core()) {
    read_both_core_statuses();
    stopped = true;
    for (auto& c : t.cores) {
      c.stop_status = c.once_status;
      const uint8_t mode = core_mode_from_status(c.once_status);
      if (mode == mode_checkstop && !c.checkstopped) {
        c.checkstopped = true;
        target_end_line();
        shell::status_writeln_and_stderr(std::string(c.id == core_id::core2 ? "Z0 Core : " : "Z1 Core : ") +
                                         "The core stopped in " + core_mode_text(mode_checkstop) + ".");
      }
      if (mode == mode_halt || mode == mode_stop || mode == mode_running) stopped = false;
    }
    if (stopped) request_debug_mode_both();
  } else {
    const uint16_t status = read_once_status();
    stopped = (status & osr_mode_mask) == osr_in_debug;
    if (stopped) {
      t.current_core().stop_status = status;  // before the context save's own instructions clear ERR
      save_core_context(t.current_core());
    } else if (status & osr_chkstop) {
      // A checkstopped core never enters debug mode by itself: say so, and bring it in as the
      // dual-core poll does, so a run or step ends instead of waiting for ever.
      t.current_core().checkstopped = true;
      target_end_line();
      shell::status_writeln_and_stderr("The core stopped in " + core_mode_text(mode_checkstop) + ".");
      request_debug_mode();
    }
  }
  if (!stopped) shell::refresh_cpu_window_on_core_change();
  return stopped;
}

core_id select_target_core(core_id n) {
  auto& t = target();
  const core_id previous = t.target_core;
  if (!is_dual_core()) {
    t.target_core = core_id::core1;
    return previous;
  }
  if (n == previous && !once().chip_owns_port && once().selected_tap == core_number(n)) return previous;
  t.core(previous).saved_pc = t.target_pc;
  t.target_core = n;
  select_core_tap(core_number(n));
  // The core's own TAP holds the port now (the selection passed through the chip's): selecting the
  // same core again changes nothing.
  once().chip_owns_port = false;
  flush_interface_queue(walk_all);
  auto& c = t.core(n);
  c.once_status = iq().once_status;
  if (core_mode_from_status(c.once_status) == mode_reset) c.halted_by_debugger = false;
  if (!c.context_saved && (c.once_status & osr_mode_mask) == osr_in_debug) save_core_context(c);
  else if (c.context_saved && !(c.once_status & osr_debug)) c.context_saved = false;
  // Also when no context could be taken: the PC shown is this core's, never the other core's.
  t.target_pc = c.saved_pc;
  return previous;
}

void set_watchdog_mode(bool) {}

}  // namespace zdb::ppc
