/*
 * Connects the debug-information store to the debugger shell. It keeps a map mode per core and
 * caches whether each module's source file exists. It converts between names and addresses, trying
 * user-defined symbols first and then debug records. It also clears debug information per core or
 * for every core, keeps breakpoint source lines and their display text current, and lists symbols.
 * All of it shares `source_map_state`: many lookups write its `position` record and `symbol_found`
 * flag as a side effect, and callers such as the resolver and `find_symbol_address` read those
 * fields right after the lookup that set them.
 */
#include "debuginfo/source_map.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/register_names.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/symbol_index.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_texts.h"
#include "platform/paths.h"
#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/window_commands.h"

namespace zdb::debuginfo {

// The one shared record; `reset_source_map_state` replaces it whole, so the mode, cache, user
// symbols and position all return to their defaults.
source_map_state_record source_map_state;

void reset_source_map_state() { source_map_state = source_map_state_record{}; }
namespace {
// Core 2 uses slot 1 and every other core value uses slot 0, so each core can stay in its own map
// mode.
uint8_t& core_map_mode() { return source_map_state.map_modes[current_core() == 2 ? 1 : 0]; }
}  // namespace
void set_map_mode(uint8_t mode) { core_map_mode() = mode; }
uint8_t map_mode() { return core_map_mode(); }
void clear_symbol_found() { source_map_state.symbol_found = false; }
platform::service<SourceMapWindows> source_map_windows("debuginfo::source_map_windows", "the source map's windows");
platform::service<BreakpointTable> breakpoint_table("debuginfo::breakpoint_table", "the breakpoint table");
platform::service<expression_lookup_service> expression_lookup("debuginfo::expression_lookup", "the expression lookup");
platform::service<MapViewer> map_viewer("debuginfo::map_viewer", "the map viewer");

void no_map_viewer::show() { shell::write_not_in_build(); }

namespace {
// Adapts the store's `lookup_symbol` to the expression-lookup service interface;
// `store_expression_lookup` hands out its single instance.
class store_symbol_lookup final : public expression_lookup_service {
 public:
  bool lookup_expression(const std::string& expression, uint32_t pc, debug_symbol_record*& symbol) override {
    return lookup_symbol(expression, pc, symbol);
  }
};
}  // namespace

expression_lookup_service& store_expression_lookup() {
  static store_symbol_lookup one;
  return one;
}
// Emptying the cache makes the next `source_file_found` search the disk again for every module.
void forget_source_files() { source_map_state.source_checks.clear(); }

namespace {

auto& st() { return source_map_state; }
auto& pos() { return source_map_state.position; }
bool debug_mode() { return map_mode() == 1; }

// After the reset the upper scope bound is set to the largest address, so a cleared position's
// scope is open-ended at the top.
void clear_position() {
  auto& p = pos();
  p = source_position_record{};
  p.scope_high = 0xFFFFFFFFu;
}

// "C:\src" becomes "C:\src\", "src/" is kept as it is, and an empty folder stays empty so that the
// name alone is then tried.
std::string with_backslash(std::string_view folder) {
  std::string f(folder);
  if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
  return f;
}

// "a\b.c" is relative, while "\a.c", "/a.c" and "C:a.c" are not; an empty name counts as not
// relative.
bool relative_name(std::string_view name) {
  return !name.empty() && name[0] != '\\' && name[0] != '/' && !(name.size() >= 2 && name[1] == ':');
}

// A file named in the debug information, as it stands on this machine: "\" converted, a drive
// prefix dropped, each component matched without regard to case.
bool source_file_exists(std::string_view name) {
  std::string n(name);
  // "C:\src\a.c" becomes "\src\a.c" before separators are converted for this machine.
  if (n.size() >= 2 && n[1] == ':') n.erase(0, 2);
  return platform::find_existing_path(platform::convert_separators(n)).has_value();
}

// Tries in order: the compile folder (relative names only), the name itself or the source folder
// plus a bare name, the source folder plus the name's file part, then the source path; the first
// hit wins.
bool find_source_file(const std::string& name, const std::string& compile_folder) {
  const std::string folder = shell::trim_blanks(source_modules.source_folder);
  if (!compile_folder.empty() && relative_name(name) && source_file_exists(with_backslash(compile_folder) + name))
    return true;
  std::string full = name;
  if (shell::folder_part(name).empty()) full = with_backslash(folder) + name;
  if (source_file_exists(full)) return true;
  if (source_file_exists(with_backslash(folder) + shell::file_part(name))) return true;
  return !shell::find_on_source_path(name).empty();
}

// The answer is kept per module until the next load, clear or change of folders: the code
// windows ask at every stop and step.
bool source_file_found(uint32_t module) {
  auto& checks = st().source_checks;
  const std::string name = shell::upcase_str(source_module_name(module));
  const std::string& folder = source_modules.source_folder;
  const std::string& path = shell::app_state.source_path;
  // Growing the table keeps `module` a valid index; the new entries have empty names, so they
  // never count as cached answers.
  if (module >= checks.size()) checks.resize(module + 1);
  auto& c = checks[module];
  // A cached answer is used only while the upper-cased name, source folder and source path all
  // still match; changing any of them forces a new search.
  if (!c.name.empty() && c.name == name && c.folder == folder && c.path == path) return c.found;
  // An empty module name is stored as not found without touching the disk.
  c = {name, folder, path, !name.empty() && find_source_file(name, module_folder(module))};
  return c.found;
}

bool debug_select_line(int window, int index) {
  auto* w = &source_map_windows();
  if (index < 0 || !w->code_window_exists(window)) return false;
  debug_line_record* r = find_line_by_file_line(w->code_window_module(window), static_cast<uint32_t>(index) + 1);
  if (!r) return false;
  w->set_code_window_address(window, r->address);
  return true;
}

// Takes the window's selected line and writes that line record's address, file and line into the
// shared position; it fails if there is no window, no selection or no record.
bool debug_select_module(int window) {
  auto* w = &source_map_windows();
  if (!w->code_window_exists(window)) return false;
  const int selected = w->code_window_selected_line(window);
  if (selected < 0) return false;
  debug_line_record* r = find_line_by_file_line(w->code_window_module(window), static_cast<uint32_t>(selected) + 1);
  if (!r) return false;
  pos().address = r->address;
  pos().file_number = r->file_number();
  pos().line = static_cast<uint16_t>(r->line_number());
  return true;
}

// Searches newest first, so a later definition of a name shadows an earlier one; names are
// compared with blanks trimmed. A hit sets `symbol_found` and rebuilds the position from the user
// symbol alone.
bool user_symbol_address(std::string_view name, int64_t& value) {
  const std::string key = shell::trim_blanks(name);
  auto& users = st().user_symbols;
  for (auto it = users.rbegin(); it != users.rend(); ++it) {
    if (shell::trim_blanks(it->name) != key) continue;
    st().symbol_found = true;
    clear_position();
    pos().address = it->value;
    pos().name = it->name;
    value = it->value;
    return true;
  }
  return false;
}

// Records whose address field holds a register number or a frame offset name no address.
// An inlined copy lies inside the code of the function it was inlined into: that function names the
// address, as the program's own symbol table does.
bool names_an_address(const debug_symbol_record* s) {
  const uint8_t a = s->attribute;
  if (a == 4 && is_inlined_copy(s)) return false;
  // Which attribute codes are excluded depends on the format: formats 3 and 4 exclude 2 and 96 to
  // 99, the others exclude 1, 2 and 10.
  if (get_debug_format() == 3 || get_debug_format() == 4) return a != 2 && a != 98 && a != 99 && a != 96 && a != 97;
  return a != 1 && a != 2 && a != 10;
}

// The address tree's records at one address in list order; stops when f says so.
template <class F>
bool visit_address(uint32_t address, F&& f) {
  auto& records = current_store().index.addresses;
  if (!records.built()) return false;
  // `lower_bound` lands on the first record at or above `address`; the loop ends at the first
  // record of another address. An unbuilt tree yields false without calling `f`.
  for (auto it = records.lower_bound(address); it != records.end(); ++it) {
    const debug_address_record r = *it;
    if (r.address != address) break;
    if (f(&r)) return true;
  }
  return false;
}

// Adapts this file's lookups to the shell's resolver interface.
class store_symbol_resolver final : public shell::SymbolResolver {
 public:
  bool find_symbol_address(const std::string& name, uint32_t& address) override {
    const int64_t v = debuginfo::find_symbol_address(name);
    // Success is judged by `symbol_found` and not by the value, since a failed lookup returns -1;
    // a found value is cut to 32 bits.
    if (!st().symbol_found) return false;
    address = static_cast<uint32_t>(v);
    return true;
  }
  shell::addressless_symbol found_without_address() override { return st().found_without_address; }
  bool get_symbol_out_of_scope() override { return debuginfo::get_symbol_out_of_scope() != 0; }
  void set_expression_out_of_scope(bool on) override { debuginfo::set_expression_out_of_scope(on); }
  void set_expression_unavailable(bool on) override { debuginfo::set_expression_unavailable(on); }
  std::vector<uint32_t> function_entries(const std::string& name) override { return debuginfo::function_entries(name); }
};
store_symbol_resolver resolver;

}  // namespace

// Digit counts outside 1 to 8 fall back to 8. With 4 digits the text from index 4 onward is kept,
// so "0012ABCD" shows as "ABCD".
std::string address_text(uint32_t address) {
  int n = shell::console_state.address_hex_digits;
  if (n < 1 || n > 8) n = 8;
  return shell::hex_long(address).substr(static_cast<size_t>(8 - n));
}

// ---- Srcmapw ----

bool srcmap_line_at_address(uint32_t address) {
  // Answers only in map mode 1 with information loaded. On success the position takes the line
  // record's own address, file and line.
  if (!debug_mode() || !get_debug_info_loaded()) return false;
  debug_line_record* r = find_line_by_address(address);
  if (!r) return false;
  pos().address = r->address;
  pos().file_number = r->file_number();
  pos().line = static_cast<uint16_t>(r->line_number());
  return true;
}

// The position is filled even when the line's source file is then not found.
bool srcmap_lookup_address(uint32_t address) {
  return srcmap_line_at_address(address) && source_file_found(pos().file_number);
}

bool any_source_line() {
  // A line record is a source line for stepping whether or not its file is found.
  return debug_mode() && get_debug_info_loaded() && current_store().index.lines.built();
}

bool srcmap_select_line(int window, int line_index) { return debug_mode() && debug_select_line(window, line_index); }

namespace {

// What the lookup that just succeeded designates, when that is no address: a value held in a register
// (the lookup address is then the register's number) or one the debug information computes.
shell::addressless_symbol addressless_result() {
  shell::addressless_symbol r;
  const uint8_t cls = get_lookup_class();
  const bool kind_address = get_lookup_symbol_kind() == 1;  // "&name"
  const auto& x = lookup_extra();
  if (x.value_held) {
    r.no_address = true;
    r.where = "in the debug information only";
    // A value is offered only for a plain name, not "&name", and only when the bytes fit in 32
    // bits.
    r.has_value = !kind_address && x.value_bytes.size() <= 4;
    r.value = get_lookup_address();
    if (!x.value_bytes.empty()) {
      r.value = 0;
      // Bytes fold high byte first: {0x12, 0x34} gives 0x1234.
      for (uint8_t b : x.value_bytes) r.value = (r.value << 8) | b;
    }
  } else if (cls == 2 || cls == 10 || cls == 96 || cls == 97) {
    const uint32_t n = get_lookup_address();
    r.no_address = true;
    r.where = "in register " + get_register_name(static_cast<int32_t>(n));
    if (!kind_address) {
      // The flag is cleared first so that `has_value` reflects only this read, not a failure left
      // by an earlier one.
      clear_read_failed();
      r.value = read_debug_register(n);
      r.has_value = !io695_state.read_failed;
    }
  }
  return r;
}

}  // namespace

int64_t find_symbol_address(std::string_view name) {
  // The MAP-file side holds no symbols: both modes come to the debug-information side.
  st().found_without_address = {};
  const int64_t address = lookup_symbol_address(name);
  if (st().symbol_found && st().found_by_lookup) st().found_without_address = addressless_result();
  return address;
}

std::string find_address_symbol(uint32_t address) {
  std::string name;
  lookup_address_symbol(address, name);
  return name;
}

// In debug mode every core is cleared; otherwise the information is only marked unloaded. Either
// way the cached file answers and code-window source modes are dropped.
void clear_source_map() {
  if (debug_mode()) clear_all_debug_information();
  else set_debug_info_loaded(0);
  forget_source_files();
  source_map_windows().reset_code_windows_source_mode();
  shell::update_variables_windows_lists();
}

// Unlike `clear_source_map`, only the current core is cleared, so the other core's information
// survives this core's load.
void clear_source_map_for_load() {
  if (debug_mode()) {
    clear_core_debug_information();
    for (int n : {1, 2})
      if (source_map_windows().code_window_exists(n)) source_map_windows().clear_code_window_source_state(n);
  } else {
    set_debug_info_loaded(0);
  }
  forget_source_files();
  source_map_windows().reset_code_windows_source_mode();
  shell::update_variables_windows_lists();
}

// Each entry carries its module number as the last four digits of `hex_long(n)`, for example
// "MAIN.C" for module 5 becomes "MAIN.C" plus "0005". The number therefore travels with its name
// through the sort, and the shown list drops those four characters.
bool choose_source_module(int window) {
  if (!get_debug_info_loaded() || !debug_mode()) {
    shell::command_error("Code Window : MAP not loaded. Cannot select source module.");
    return false;
  }
  std::vector<std::string> entries;
  for (uint32_t n = 1; n <= source_modules.source_module_count && n <= source_module_capacity; ++n) {
    const std::string name = shell::trim_blanks(shown_module_name(n));
    if (!name.empty()) entries.push_back(name + shell::hex_long(n).substr(4));
  }
  if (entries.empty()) {
    shell::command_error("Code Window : No source modules referenced in MAP.");
    return false;
  }
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> shown;
  for (const auto& e : entries) shown.push_back(e.substr(0, e.size() - 4));
  auto* w = &source_map_windows();
  int choice = 1;
  bool picked = false;
  // A false return from the picker is reported as lack of memory. If nothing was picked, or the
  // choice is out of range, the window keeps its module.
  if (!w->pick_from_list(shown, " MODULES ", choice, picked)) {
    shell::command_error("not enough memory");
    return false;
  }
  if (!picked || choice < 1 || static_cast<size_t>(choice) > entries.size()) return false;
  const std::string& chosen = entries[static_cast<size_t>(choice) - 1];
  int32_t module = 0;
  // The four digits are read back with a "$" prefix, the form in which they were written with
  // `hex_long`.
  if (!shell::text_to_long("$" + chosen.substr(chosen.size() - 4), module)) return false;
  w->set_code_window_module(window, static_cast<uint16_t>(module));
  return true;
}

void free_map_file() {
  // The MAP-file list never holds a symbol.
  shell::show_message(34);
}

void refresh_breakpoint_lines() { fill_breakpoint_lines(); }

// ---- mapdllw ----

bool select_first_code_module() {
  // Window 1 is preferred: the first existing window with a selected line decides, and its result
  // is returned even when it fails.
  auto* w = &source_map_windows();
  for (int n : {1, 2})
    if (w->code_window_exists(n) && w->code_window_selected_line(n) >= 0) return debug_select_module(n);
  return false;
}

// Marking unloaded comes first, so `update_breakpoint_positions` finds no line for any breakpoint
// and sets each one's file and line to 0.
void clear_core_debug_information() {
  set_debug_info_loaded(0);
  free_debug_records();
  free_object_records();
  update_breakpoint_positions();
}

void clear_all_debug_information() {
  // Every core, loaded or not: clearing only an empty current core would leave the other core's
  // information to be doubled by its next load.
  const uint8_t saved = selected_core();
  // At least core 1 is cleared even when `core_count` reports 0. The selected core is restored
  // afterwards.
  for (uint8_t n = 1; n <= std::max<uint8_t>(core_count(), 1); ++n) {
    set_current_core(n);
    clear_core_debug_information();
  }
  set_current_core(saved);
  for (int n : {1, 2})
    if (source_map_windows().code_window_exists(n)) source_map_windows().clear_code_window_source_state(n);
  clear_source_module_entries();
  forget_source_files();
  // Nothing is left to list.
  shell::update_variables_windows_lists();
}

// `srcmap_line_at_address` answers only in mode 1, so the mode is forced for the loop and then
// restored. Each lookup also overwrites the shared position.
void update_breakpoint_positions() {
  auto& b = breakpoint_table();
  const uint8_t saved_mode = map_mode();
  set_map_mode(1);
  for (uint32_t n = 1; n <= b.breakpoint_count(); ++n) {
    if (srcmap_line_at_address(b.breakpoint_address(n)))
      b.set_breakpoint_source(n, pos().file_number, pos().line);
    else b.set_breakpoint_source(n, 0, 0);
  }
  set_map_mode(saved_mode);
  fill_breakpoint_lines();
}

// Shows at most 7 breakpoints: a name cut to 15 characters, the hit count with a "T" suffix padded
// to 9, and the line and module only when both are nonzero.
void fill_breakpoint_lines() {
  std::vector<std::string> lines;
  auto* b = &breakpoint_table();
  for (uint32_t n = 1; n <= 7 && n <= b->breakpoint_count(); ++n) {
    std::string name;
    // The name lookup falls back to the address text and also rewrites the shared position.
    if (debug_mode()) lookup_address_symbol(b->breakpoint_address(n), name);
    else name = address_text(b->breakpoint_address(n));
    std::string line = shell::pad_right(name.substr(0, 15), 15) + shell::pad_right(std::to_string(b->breakpoint_hits(n)) + "T", 9);
    if (b->breakpoint_file(n) && b->breakpoint_line(n))
      line += shell::pad_right(std::to_string(b->breakpoint_line(n)) + "T", 9) + shown_module_name(b->breakpoint_file(n));
    lines.push_back(line);
  }
  source_map_windows().set_breakpoint_lines(lines);
}

// The name is stored through `short_string`. If allocation fails, the error is reported and the
// list keeps its earlier contents.
void add_user_symbol(std::string_view name, uint32_t value) {
  try {
    st().user_symbols.push_back({shell::short_string(name), value});
  } catch (const std::bad_alloc&) {
    shell::command_error("No more room for symbols.");
  }
}

// Lists two symbols per status line, newest first, and stops once a key is waiting. Blank names
// are skipped, and names longer than 16 characters are cut and marked with '\x04'.
void list_user_symbols() {
  auto& users = st().user_symbols;
  if (users.empty()) return shell::show_message(34);
  std::string pending;
  bool half = false;
  for (auto it = users.rbegin(); it != users.rend() && !shell::console_state.key_waiting; ++it) {
    const std::string trimmed = shell::trim_blanks(it->name);
    if (trimmed.empty()) continue;
    const std::string entry = shell::pad_left(it->name.substr(0, 16), 16) + (trimmed.size() > 16 ? '\x04' : ' ') +
                              " $" + address_text(it->value);
    if (!half) {
      pending = entry + " ";
      half = true;
    } else {
      shell::status_writeln(pending + entry);
      half = false;
    }
  }
  // An odd last entry is written alone, without the separating blank that `pending` carries.
  if (half) shell::status_writeln(pending.substr(0, pending.size() - 1));
}

void clear_user_symbols() {
  if (st().user_symbols.empty()) return shell::show_message(34);
  st().user_symbols.clear();
}

// Position and `symbol_found` are cleared first so a failed lookup leaves nothing stale behind;
// with no information loaded, the lookup is skipped altogether.
bool find_symbol_position(std::string_view name) {
  clear_position();
  st().symbol_found = false;
  if (!get_debug_info_loaded()) return false;
  const uint32_t pc = get_current_pc();
  debug_symbol_record* symbol = nullptr;
  bool ok;
  // Format 3 goes through the replaceable expression-lookup service; the other formats call
  // `lookup_symbol` directly.
  if (get_debug_format() == 3) ok = expression_lookup().lookup_expression(std::string(name), pc, symbol);
  else ok = lookup_symbol(name, pc, symbol);
  // The position's symbol record is set even on failure, when it may be null.
  set_position_symbol_record(symbol);
  if (!ok || !symbol) return false;
  auto& p = pos();
  p.name = symbol->name;
  p.address = get_lookup_address();
  p.scope_low = symbol->scope_low;
  p.scope_high = symbol->scope_high;
  p.type_number = static_cast<uint16_t>(get_lookup_type_number());
  p.storage = get_lookup_storage();
  p.attribute = symbol->attribute;
  p.symbol_kind = get_lookup_symbol_kind();
  p.type_record = get_lookup_type_record();
  p.symbol_record = symbol;
  st().symbol_found = true;
  return true;
}

// Order: user symbols, then debug records, each with the full name. Only names over 16 characters
// in formats other than 3 and 4 are retried cut to 16, for example "very_long_variable" becomes
// "very_long_variab". `found_by_lookup` is true only when debug records answered, and failure
// returns -1 with `symbol_found` false.
int64_t lookup_symbol_address(std::string_view name) {
  int64_t value = -1;
  st().found_by_lookup = false;
  if (user_symbol_address(name, value)) return value;
  if (find_symbol_position(name)) return st().found_by_lookup = true, pos().address;
  const uint8_t format = get_debug_format();
  if (name.size() <= 16 || format == 3 || format == 4) {
    st().symbol_found = false;
    return -1;
  }
  const std::string_view cut = name.substr(0, 16);
  if (user_symbol_address(cut, value)) return value;
  if (find_symbol_position(cut)) return st().found_by_lookup = true, pos().address;
  st().symbol_found = false;
  return -1;
}

// User symbols come first, newest first with blank names skipped, then the first address record
// whose symbol names an address. Otherwise the hex text is returned with false.
bool lookup_address_symbol(uint32_t address, std::string& name) {
  auto& users = st().user_symbols;
  for (auto it = users.rbegin(); it != users.rend(); ++it) {
    if (it->value != address || shell::trim_blanks(it->name).empty()) continue;
    name = shell::trim_blanks(it->name);
    pos().address = it->value;
    pos().file_number = 0;
    pos().line = 0;
    pos().name = it->name;
    return true;
  }
  if (get_debug_info_loaded()) {
    debug_symbol_record* found = nullptr;
    visit_address(address, [&](const debug_address_record* r) {
      if (!r->symbol || !names_an_address(r->symbol)) return false;
      found = r->symbol;
      return true;
    });
    if (found) {
      name = found->name;
      auto& p = pos();
      p.name = found->name;
      p.address = address;
      p.scope_low = found->scope_low;
      p.scope_high = found->scope_high;
      // No type or storage is known from an address alone, so these fields are zeroed rather than
      // left from an earlier lookup.
      p.type_number = 0;
      p.storage = p.attribute = p.symbol_kind = 0;
      return true;
    }
  }
  name = address_text(address);
  return false;
}

// Only format 3 is searched. The first in-scope symbol, in name order, whose storage covers
// `address` wins.
bool find_variable_at_address(uint32_t address, debug_symbol_record*& symbol, debug_type_record*& type) {
  symbol = nullptr;
  type = nullptr;
  if (get_debug_format() != 3) return false;
  // The records in scope, in name order, taken first: the lookups below go through the same tree.
  const uint32_t pc = get_current_pc();
  std::vector<debug_symbol_record*> records;
  try {
    records = symbols_in_scope(pc);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (debug_symbol_record* s : records) {
    uint32_t at = s->address;
    debug_type_record* t = nullptr;
    const uint8_t a = s->attribute;
    // For these attributes, or a zero address, the real address and type need a full lookup; a
    // different record or a value held only in the debug information is skipped.
    if (a == 1 || a == 98 || a == 99 || at == 0) {
      symbol_details d;
      if (!lookup_symbol_details(s->name, pc, d) || d.symbol != s || d.extra.value_held) continue;
      at = d.address;
      t = d.type_record;
    } else if (!find_type_record(s->type_number, t)) {
      continue;
    }
    if (!t || !t->more) continue;
    // Kind 'Z' is sized by `total_size` and the other kinds by `byte_size`. With `at` 0x1000 and
    // size 8, addresses 0x1000 to 0x1007 match.
    const uint32_t size = t->kind == 'Z' ? t->more->total_size : t->more->byte_size;
    // The bound is computed in 64 bits, so `at + size` past 0xFFFFFFFF cannot wrap.
    if (size == 0 || address < at || uint64_t{address} >= uint64_t{at} + size) continue;
    symbol = s;
    type = t;
    return true;
  }
  return false;
}

// Read in storage order (a few of a large program's records are in scope: walking the name tree would
// visit every record in scattered memory), then put in name order: names as the name list orders
// them, and records of one name in their chain's order.
std::vector<debug_symbol_record*> symbols_in_scope(uint32_t pc) {
  std::vector<debug_symbol_record*> found;
  current_store().index.symbols.for_each([&](debug_symbol_record& s) {
    // Only records that belong to a name chain and whose scope contains `pc` are kept.
    if (chain_of(&s) && unsigned_in_range(pc, s.scope_low, s.scope_high)) found.push_back(&s);
  });
  std::sort(found.begin(), found.end(), [](const debug_symbol_record* a, const debug_symbol_record* b) {
    return std::string_view(a->name) < std::string_view(b->name);
  });
  // Each run sharing one name entry is reordered: the name's chain is walked from its first
  // member, and run members are written back in the order met; runs of one record are left alone.
  for (size_t i = 0, j = 0; i < found.size(); i = j) {
    const symbol_name_entry* name = found[i]->name.entry();
    j = i + 1;
    while (j < found.size() && found[j]->name.entry() == name) ++j;
    if (j - i < 2) continue;
    const std::unordered_set<const debug_symbol_record*> run(found.begin() + i, found.begin() + j);
    size_t k = i;
    for (debug_symbol_record* e = name->chain->member; e && k < j; e = e->chain)
      if (run.count(e)) found[k++] = e;
  }
  return found;
}

// ---- MAP mode and listings ----

// Name order is the tree's in-order: walking it leaves the tree as it is, which is what turning it
// into its list and back would leave, without relinking every record of a large program.
void for_each_symbol(const std::function<void(debug_symbol_record*)>& f, uint32_t max_names) {
  uint32_t names = 0;
  auto visit = [&](debug_symbol_record* m) {
    // Every record on a name's chain goes to `f`, but only names count toward `max_names`.
    for (debug_symbol_record* s = m; s; s = s->chain) f(s);
    return ++names < max_names;
  };
  debug_symbol_record* node = get_symbol_tree_root();
  // Without a tree the name list is walked through `right()` links instead.
  if (!node) {
    for (debug_symbol_record* m = get_symbol_list_head(); m && names < max_names; m = m->right()) visit(m);
    return;
  }
  // The in-order walk uses an explicit stack, so a deep, unbalanced tree costs heap memory rather
  // than call depth.
  std::vector<debug_symbol_record*> stack;
  while (node || !stack.empty()) {
    for (; node; node = node->left()) stack.push_back(node);
    node = stack.back();
    stack.pop_back();
    if (!visit(node)) return;
    node = node->right();
  }
}

void loadmap_not_active(std::string_view) { shell::status_writeln("Loadmap is not active in this version."); }

void list_symbols() {
  // Nothing is listed without a tree root, even if a name list exists; output is capped at 10000
  // names.
  if (!get_symbol_tree_root()) return;
  for_each_symbol([](debug_symbol_record* s) { shell::status_writeln(format_symbol_line(s)); }, 10000);
}

void list_symbols_to_viewer() {
  if (!get_symbol_tree_root()) return;
  MapViewer& v = map_viewer();
  v.clear();
  // The viewer is cleared, filled with each record's line keyed by its name, then shown.
  for_each_symbol([&v](debug_symbol_record* s) { v.add_line(s->name, format_symbol_line(s)); }, 10000);
  v.show();
}

shell::SymbolResolver& store_symbol_resolver() { return resolver; }

}  // namespace zdb::debuginfo
