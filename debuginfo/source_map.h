// Source mapping: source lines at addresses and back, names at addresses and back, source modules,
// user symbols, and the variable that covers an address. Each question goes to the implementation
// of the current map mode (debug information, or the MAP-file side, which holds nothing) and, for
// names, on to the other one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/records.h"

#include "platform/service.h"
#include "shell/strutil.h"

namespace zdb::debuginfo {

struct source_position_record {
  uint32_t first = 0;  // not used here
  uint32_t address = 0;
  uint32_t file_number = 0;
  uint16_t line = 0;
  uint32_t scope_low = 0;
  uint32_t scope_high = 0;
  uint16_t type_number = 0;
  uint8_t storage = 0;
  uint8_t attribute = 0;
  uint8_t symbol_kind = 0;
  debug_type_record* type_record = nullptr;
  debug_symbol_record* symbol_record = nullptr;
  std::string name;
};

// What source mapping needs of the windows; the debugger installs its code and variables windows.
class SourceMapWindows {
 public:
  virtual ~SourceMapWindows() = default;
  virtual bool code_window_exists(int window) = 0;  // 1 or 2
  virtual uint16_t code_window_module(int window) = 0;
  virtual void set_code_window_module(int window, uint16_t module) = 0;
  virtual int code_window_selected_line(int window) = 0;  // -1: none
  virtual void set_code_window_address(int window, uint32_t address) = 0;
  virtual void clear_code_window_source_state(int window) = 0;
  virtual void reset_code_windows_source_mode() = 0;
  // The modal pick list; false when it cannot be shown. choice is 1-based; picked says the user chose.
  virtual bool pick_from_list(const std::vector<std::string>& entries, const std::string& title, int& choice,
                              bool& picked) = 0;
  // The breakpoint window's lines as the breakpoint listing fills them.
  virtual void set_breakpoint_lines(const std::vector<std::string>& lines) = 0;
};

// The breakpoints as source mapping sees them (1-based): run control's table.
class BreakpointTable {
 public:
  virtual ~BreakpointTable() = default;
  virtual uint32_t breakpoint_count() = 0;
  virtual uint32_t breakpoint_address(uint32_t n) = 0;
  virtual uint32_t breakpoint_hits(uint32_t n) = 0;
  virtual uint32_t breakpoint_file(uint32_t n) = 0;
  virtual uint32_t breakpoint_line(uint32_t n) = 0;
  virtual void set_breakpoint_source(uint32_t n, uint32_t file, uint32_t line) = 0;
};

extern platform::service<SourceMapWindows> source_map_windows;
extern platform::service<BreakpointTable> breakpoint_table;

// A program without code or variables windows: none exists, no list can be shown.
class no_source_map_windows final : public SourceMapWindows {
 public:
  bool code_window_exists(int) override { return false; }
  uint16_t code_window_module(int) override { return 0; }
  void set_code_window_module(int, uint16_t) override {}
  int code_window_selected_line(int) override { return -1; }
  void set_code_window_address(int, uint32_t) override {}
  void clear_code_window_source_state(int) override {}
  void reset_code_windows_source_mode() override {}
  bool pick_from_list(const std::vector<std::string>&, const std::string&, int&, bool&) override { return false; }
  void set_breakpoint_lines(const std::vector<std::string>&) override {}
};

// No breakpoints to place on lines.
class no_breakpoint_table final : public BreakpointTable {
 public:
  uint32_t breakpoint_count() override { return 0; }
  uint32_t breakpoint_address(uint32_t) override { return 0; }
  uint32_t breakpoint_hits(uint32_t) override { return 0; }
  uint32_t breakpoint_file(uint32_t) override { return 0; }
  uint32_t breakpoint_line(uint32_t) override { return 0; }
  void set_breakpoint_source(uint32_t, uint32_t, uint32_t) override {}
};

// A name in an ELF/DWARF program: the variables windows' expression evaluator, or in a program without
// them the store's symbol lookup. True with symbol set when found; the lookup results are left set.
class expression_lookup_service {
 public:
  virtual ~expression_lookup_service() = default;
  virtual bool lookup_expression(const std::string& expression, uint32_t pc, debug_symbol_record*& symbol) = 0;
};
extern platform::service<expression_lookup_service> expression_lookup;
expression_lookup_service& store_expression_lookup();

// The MAP symbol viewer as the listings fill it; TGuiMap puts itself in while it exists.
class MapViewer {
 public:
  virtual ~MapViewer() = default;
  virtual void clear() = 0;
  virtual void add_line(const std::string& name, const std::string& text) = 0;
  virtual void show() = 0;
};
extern platform::service<MapViewer> map_viewer;
// No viewer form: GUIMAP says the command is not in this build.
class no_map_viewer final : public MapViewer {
 public:
  void clear() override {}
  void add_line(const std::string&, const std::string&) override {}
  void show() override;
};

struct user_symbol_record {
  std::string name;
  uint32_t value = 0;
};

struct source_map_state_record {
  // Per core (current_core() 1 and 2): 0 MAP file, 1 debug information. A load on one core of the
  // MPC5516 leaves the other core's source lines as they were.
  std::array<uint8_t, 2> map_modes{};
  bool symbol_found = false;
  bool found_by_lookup = false;                     // the last name was a debug symbol, not a user's
  shell::addressless_symbol found_without_address;  // of the last find_symbol_address
  source_position_record position;
  std::vector<user_symbol_record> user_symbols;  // oldest first; walks go newest first
  struct source_check {
    std::string name, folder, path;
    bool found = false;
  };
  std::vector<source_check> source_checks;  // per module number; reset by loads, clears
};
extern source_map_state_record source_map_state;
void reset_source_map_state();
// The current core's: 0 names and lines from a MAP file; 1 from the debug information.
void set_map_mode(uint8_t mode);
uint8_t map_mode();
// Before a lookup whose outcome symbol_found tells.
void clear_symbol_found();
// Forget which source files were found (a load, a clear or a new source path).
void forget_source_files();

// ---- Srcmapw: by map_mode ----
bool srcmap_lookup_address(uint32_t address);
// A line record starts at the address (position filled), whether or not its source file is found:
// what stepping and breakpoints go by; the file is only needed to show text.
bool srcmap_line_at_address(uint32_t address);
// Whether any address of the loaded program has a line record (srcmap_line_at_address finds it).
bool any_source_line();
bool srcmap_select_line(int window, int line_index);
// -1 when unknown (symbol_found then clear). A name whose value has no address gives the lookup's
// address (a register number): source_map_state.found_without_address says so.
int64_t find_symbol_address(std::string_view name);
std::string find_address_symbol(uint32_t address);
void clear_source_map();
// What a load clears: the current core's information only; another core's stays loaded.
void clear_source_map_for_load();
bool choose_source_module(int window);
void free_map_file();
void refresh_breakpoint_lines();

// ---- mapdllw ----
bool select_first_code_module();
void clear_all_debug_information();
void clear_core_debug_information();
void update_breakpoint_positions();
void fill_breakpoint_lines();
void add_user_symbol(std::string_view name, uint32_t value);
void list_user_symbols();
void clear_user_symbols();
int64_t lookup_symbol_address(std::string_view name);
bool lookup_address_symbol(uint32_t address, std::string& name);  // false: the address text
bool find_symbol_position(std::string_view name);
bool find_variable_at_address(uint32_t address, debug_symbol_record*& symbol, debug_type_record*& type);
std::string address_text(uint32_t address);

// ---- MAP mode and listings ----
// Every record of at most max_names names, in name order (each name's definitions in chain order).
// Every symbol record whose scope holds the address, in the order for_each_symbol gives.
std::vector<debug_symbol_record*> symbols_in_scope(uint32_t pc);
void for_each_symbol(const std::function<void(debug_symbol_record*)>& f, uint32_t max_names);
void loadmap_not_active(std::string_view file_name);
void list_symbols();
void list_symbols_to_viewer();

// The store as the parameters' symbol resolver.
shell::SymbolResolver& store_symbol_resolver();

}  // namespace zdb::debuginfo
