#pragma once
// What run control and breakpoints need of the layers above the target layer: the core switch,
// source lines and symbols. Programs install theirs; no_run_services stands for a build without
// those layers (the target's own core switch, no symbols). Windows are refreshed through the shell's
// refresh routines (shell/command_window.h).
#include <cstdint>
#include <string>

#include "platform/service.h"

namespace zdb::ppc {

struct source_line_ref {
  uint32_t file = 0;
  uint16_t line = 0;
};

class RunServices {
public:
  virtual ~RunServices() = default;
  // The core switch of the debug store (which also selects the target core).
  virtual uint8_t selected_core() = 0;
  virtual void set_current_core(uint8_t n) = 0;
  // Whether the current core holds loaded debug information.
  virtual bool debug_info_loaded() = 0;
  // The source line at an address; false when the address is on none.
  virtual bool srcmap_lookup_address(uint32_t address, source_line_ref& where) = 0;
  // Whether any address of the current core's program is on a source line (srcmap_lookup_address finds one).
  virtual bool any_source_line() = 0;
  // The symbol text of an address.
  virtual std::string find_address_symbol(uint32_t address) = 0;
  // The breakpoint listing's source lines.
  virtual void refresh_breakpoint_lines() = 0;
  // The disassembly line of an address (trace listings).
  virtual std::string disassemble_line(uint32_t address) = 0;
};

// No layers above the target: the target's own core switch, addresses in hex.
class no_run_services final : public RunServices {
public:
  uint8_t selected_core() override;
  void set_current_core(uint8_t n) override;
  bool debug_info_loaded() override { return false; }
  bool srcmap_lookup_address(uint32_t, source_line_ref&) override { return false; }
  bool any_source_line() override { return false; }
  std::string find_address_symbol(uint32_t address) override;
  void refresh_breakpoint_lines() override {}
  std::string disassemble_line(uint32_t address) override { return find_address_symbol(address); }
};

extern platform::service<RunServices> run_services;

// Target access with nothing above it listening: no identification events, no_run_services, and reads
// through no read cache.
void install_target_access_alone();

} // namespace zdb::ppc
