#pragma once
// What run control and breakpoints need of the layers above the target layer: the core switch,
// source lines and symbols, and the windows. Programs install theirs; the defaults stand for a
// build without those layers (one core, no symbols, no windows).
#include <cstdint>
#include <string>

namespace zdb::ppc {

struct source_line_ref {
  uint32_t file = 0;
  uint16_t line = 0;
};

class RunServices {
public:
  virtual ~RunServices() = default;
  // The core switch of the debug store (which also selects the target core).
  virtual uint8_t selected_core();
  virtual void set_current_core(uint8_t n);
  // The source line at an address; false when the address is on none.
  virtual bool srcmap_lookup_address(uint32_t address, source_line_ref& where);
  // The symbol text of an address; without symbols, the address in hex.
  virtual std::string find_address_symbol(uint32_t address);
  virtual void refresh_breakpoint_lines() {}
  virtual void refresh_code_windows() {}
  virtual void refresh_all_windows() {}
  virtual void refresh_cpu_and_stack() {}
  virtual void refresh_pc_display() {}
  virtual void refresh_code_memory_variables() {}
  virtual void refresh_unheld_code_windows() {}
  virtual void set_window_redraw() {}
  // The disassembly line of an address (trace listings); without a disassembler, the address.
  virtual std::string disassemble_line(uint32_t address) { return find_address_symbol(address); }
};

RunServices& run_services();
// nullptr: back to the defaults. The caller keeps ownership.
void set_run_services(RunServices* services);

} // namespace zdb::ppc
