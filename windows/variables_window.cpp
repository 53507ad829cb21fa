/*
 * Keeps the two watch-variable windows, each a list of watched expressions that ends in a blank
 * record, and handles their refresh, desktop-file save and load, popup and double-click choices,
 * and the VAR command family. Adding a variable inserts it before the selection (or before the
 * blank record), renumbers the list, refreshes that line, and then refreshes every visible window
 * unless a loading scope is open. Each line refresh bypasses the read cache, selects the window's
 * core on a dual-core device, evaluates the expression, and appends either a state or the
 * formatted value after " : ". The `ending` flag stops refreshes and view notifications, and
 * `loading` holds back the window-wide refresh until a desktop load finishes.
 */
#include "windows/variables_window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/source_map.h"
#include "debuginfo/symbol_lookup.h"
#include "platform/ini_file.h"
#include "ppc/target_output.h"
#include "ppc/device_ident.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/host_commands.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "windows/window_colors.h"

namespace zdb::windows {

using code = shell::command_code;

// variables_window only hands out slots 1 and 2, so the window number doubles as the index.
variables_windows_record variables_windows;
platform::service<variable_dialogs_view> variable_dialogs("windows::variable_dialogs", "windows::variable_dialogs");

// The previous value is saved so that a nested scope restores the outer setting instead of
// clearing it.
variables_loading_scope::variables_loading_scope() : was_(variables_windows.loading) {
  variables_windows.loading = true;
}
variables_loading_scope::~variables_loading_scope() { variables_windows.loading = was_; }

// The window records are released first; then every field, including the count and the flags,
// returns to its default.
void reset_variables_windows() {
  for (auto& w : variables_windows.windows) w.reset();
  variables_windows = variables_windows_record{};
}

// Any number other than 1 or 2 gives null, and so does an empty slot.
variables_window_record* variables_window(int n) {
  return n == 1 || n == 2 ? variables_windows.windows[static_cast<size_t>(n)].get() : nullptr;
}

// The blank record is recognised by its expression text alone.
bool blank_record(const TVariable& v) { return v.expression == blank_record_name; }

namespace {

// Only this device code shows the core panel and makes window_core_scope switch cores.
constexpr uint8_t dual_core_device = 6;

bool running() { return ppc::target_running(); }

// line_index has to match the vector position after every insert or erase, because
// snapshot_variables_windows looks up rows by it.
void renumber(variables_window_record& w) {
  for (size_t i = 0; i < w.variables.size(); ++i) w.variables[i]->line_index = static_cast<int32_t>(i);
}

// Views are not notified once shutdown has set `ending`.
void changed(variables_window_record& w) {
  if (w.view && !variables_windows.ending) w.view->lines_changed();
}

// For example, window 2 keeps its count in section "2USRVAR" and its variables in "2USRVAR0",
// "2USRVAR1" and so on.
std::string section_name(const variables_window_record& w) { return std::to_string(w.window_number) + "USRVAR"; }

// While the target runs, refresh_variable_line leaves a realtime line with one of these states
// untouched, so the state stays until the target stops.
bool shows_state_kept_while_running(const std::string& line) {
  for (const char* s : {"[Bus Error Occured]", "[Out Of Scope]", "[Unknown]"})
    if (line.find(s) != std::string::npos) return true;
  return false;
}

// The read cache is bypassed and the current core's memory read for the span of one line.
class line_read_scope {
  ppc::read_cache_scope cache_{false};
  ppc::memory_access_core_scope core_{1};
};

// If any of these flags is set, the failed evaluation shows "[Out Of Scope]" rather than
// "[Unknown]".
bool evaluation_out_of_scope() {
  return debuginfo::get_expression_out_of_scope() || debuginfo::get_expression_unavailable() ||
         debuginfo::lookup_extra().location_unavailable;
}

// A watched name of the program that did not evaluate as a symbol (out of scope, optimised out) would
// otherwise be read as a number when it is made of hex digits ("add", "face").
bool names_no_number(const shell::param_value_record& evaluated, const std::string& expression) {
  // This is true only when debug info is loaded, the trimmed text names a debug symbol, and the
  // evaluator did not find that symbol.
  return !evaluated.symbol_found && debuginfo::get_debug_info_loaded() &&
         debuginfo::is_debug_symbol_name(shell::trim_blanks(expression));
}

// The line's state or value after " : ".
void evaluate_line(variables_window_record& w, TVariable& v) {
  // The scope lasts for the whole evaluation, so symbol lookup and reads use the window's core;
  // the previous core comes back on every return path.
  window_core_scope core(w);
  // With memory reads blocked, a stopped target or a realtime line shows the reset state; a
  // running non-realtime line falls through to "[Running]".
  if (ppc::memory_read_blocked() && (!running() || v.realtime)) {
    v.display_line += "[Core in Reset]";
    return;
  }
  // A running target's scope and memory are not the stopped ones: evaluating now would show a state
  // ("[Out Of Scope]", "[Unknown]") that is not the line's.
  if (running() && !v.realtime) {
    v.display_line += shell::app_state.quiet ? "[In Quiet Mode]" : "[Running]";
    return;
  }
  // A register-field line skips expression evaluation; format_variable_value works from its
  // register description.
  if (v.display_type != vt_register_field) {
    // These flags are cleared before evaluating, so evaluation_out_of_scope sees only this line's
    // evaluation.
    debuginfo::clear_symbol_found();
    debuginfo::set_expression_out_of_scope(0);
    debuginfo::set_expression_unavailable(0);
    const shell::param_value_record evaluated = evaluate_expression(v.expression);
    if (evaluated.failed || names_no_number(evaluated, v.expression)) {
      v.display_line += evaluation_out_of_scope() ? "[Out Of Scope]" : "[Unknown]";
      return;
    }
    // Results are taken only after a successful evaluation, so the formatters read this line's
    // evaluated_variable.
    take_evaluation_results();
  }
  // Quiet mode is checked here too, which covers a realtime line on a running target that passed
  // the earlier test.
  if (shell::app_state.quiet) {
    v.display_line += "[In Quiet Mode]";
  } else if (running() && !v.realtime) {
    v.display_line += "[Running]";
  } else {
    format_variable_value(v);
    v.display_line += v.value_text;
  }
}

// The blank record is added only to an empty list, so it becomes the last line and later variables
// are inserted in front of it.
void add_blank_record(variables_window_record& w) {
  TVariable blank;
  blank.expression = blank_record_name;
  add_watch_variable(w, blank);
}

// Empty text, or text with any character below 32 such as a tab, is rejected; loading stops at the
// first such entry.
bool valid_expression_text(const std::string& s) {
  return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

}  // namespace

// A device change is noticed whenever a scope is opened: panel visibility is recomputed and the
// view is told. On other devices no core is switched.
window_core_scope::window_core_scope(variables_window_record& w) {
  const uint8_t device = ppc::device().device_type_code;
  if (device != w.last_device_type) {
    w.last_device_type = device;
    w.core_panel_visible = device == dual_core_device;
    if (w.view && !variables_windows.ending) w.view->controls_changed();
  }
  if (device != dual_core_device) return;
  remembered_ = debuginfo::selected_core();
  // With Z1 checked the window reads core 1, otherwise core 2.
  debuginfo::set_current_core(w.z1_checked ? 1 : 2);
}

// Only a nonzero remembered core is set back.
window_core_scope::~window_core_scope() {
  if (remembered_) debuginfo::set_current_core(static_cast<uint8_t>(remembered_));
}

// A third or later creation reuses slot 2, because count keeps growing and min caps it (count 2
// becomes 3, giving n = 2), which replaces the window held there.
variables_window_record& create_variables_window(variables_window_view* view, const std::string& desktop_file) {
  auto& all = variables_windows;
  const int n = std::min(++all.count, 2);
  auto& slot = all.windows[static_cast<size_t>(n)];
  slot = std::make_unique<variables_window_record>();
  variables_window_record& w = *slot;
  w.window_number = static_cast<uint8_t>(n);
  w.caption = "Variables Window " + std::to_string(n);
  w.z1_checked = n == 1;
  w.view = view;
  add_blank_record(w);
  // Colour ids are base + 0 (normal), base + 1 (selected) and base + 6 (pointer).
  // set_variables_window_color splits them with item / 10 and item % 10; for example, 26 is window
  // 2's pointer colour.
  const auto base = static_cast<uint16_t>(10 * n);
  auto& colors = shell::window_colors();
  colors.register_window_color(set_variables_window_color, w.caption + " - Variable Color", w.normal_text,
                               w.normal_background, base, kind_both);
  // The pointer colour passes pointer_text for both text and background; only its text part is
  // applied by case 6.
  colors.register_window_color(set_variables_window_color, w.caption + " - Pointer Variable Color", w.pointer_text,
                               w.pointer_text, base + 6, kind_both);
  colors.register_window_color(set_variables_window_color, w.caption + " - Selected Variable Color",
                               w.selected_text, w.selected_background, base + 1, kind_both);
  // Loading happens after the blank record exists, because load_user_variables clears the list and
  // adds its variables in front of it.
  if (!desktop_file.empty()) load_user_variables(w, desktop_file);
  return w;
}

void destroy_variables_window(int n, const std::string& desktop_file) {
  variables_window_record* w = variables_window(n);
  if (!w) return;
  // Only a list that changed is written back: an exit leaves an untouched desktop file as it was.
  if (!desktop_file.empty() && w->changed_since_saved) save_user_variables(*w, desktop_file);
  variables_windows.windows[static_cast<size_t>(n)].reset();
  // count never drops below 0, even after destroying more windows than were counted.
  variables_windows.count = std::max(0, variables_windows.count - 1);
}

void refresh_variable_line(variables_window_record& w, TVariable& v, bool update_list) {
  if (variables_windows.ending) return;
  // A realtime line that shows a failure state is left alone while running, as described at
  // shows_state_kept_while_running.
  if (running() && v.realtime && shows_state_kept_while_running(v.display_line)) return;
  // The old text is kept so the view is told only when the line actually changed.
  const std::string before = v.display_line;
  line_read_scope reads;
  const ppc::quiet_window_reads quiet_reads;
  if (blank_record(v)) {
    v.display_line.clear();
  } else {
    // The expression is passed through short_string before " : " is added, and the whole line is
    // passed through it again once the value is appended.
    v.display_line = shell::short_string(v.expression) + " : ";
    v.value_text.clear();
    evaluate_line(w, v);
    v.display_line = shell::short_string(v.display_line);
  }
  if (update_list && v.display_line != before) changed(w);
}

// Hidden windows and windows that hold only the blank record are skipped. Lines are refreshed
// without notifying the view, and one change notice is sent per window.
void refresh_variables_windows() {
  if (variables_windows.ending) return;
  for (int n : {1, 2}) {
    variables_window_record* w = variables_window(n);
    if (!w || !w->view || !w->view->window_visible() || w->variables.size() <= 1) continue;
    // The selection is restored after the pass over all lines.
    const int selected = w->selected;
    for (auto& v : w->variables)
      if (!blank_record(*v)) refresh_variable_line(*w, *v, false);
    w->selected = selected;
    changed(*w);
  }
}

// The new line goes at the selected index; a selection out of range goes to the last index, which
// is the blank record. A blank source or an empty list goes at 0. For example, with three
// variables plus the blank (size 4) and selection 1, the new line goes at 1 and the selection
// moves to 2, the line that was at 1.
void add_watch_variable(variables_window_record& w, const TVariable& source) {
  window_core_scope core(w);
  const int last = static_cast<int>(w.variables.size()) - 1;
  int at = w.selected;
  if (blank_record(source) || w.variables.empty()) at = 0;
  else if (at < 0 || at > last) at = last;  // past the end means the blank record
  auto v = std::make_unique<TVariable>();
  v->expression = shell::short_string(source.expression);
  v->display_type = source.display_type;
  v->base = source.base;
  v->string_length = source.string_length;
  v->realtime = 0;
  // A register description is shared only for register-field lines; other display types leave it
  // empty.
  if (source.display_type == vt_register_field) {
    v->register_description = source.register_description;
    v->register_field = source.register_field;
  }
  TVariable& added = *v;
  // Adding the blank record does not count as a change to save.
  if (!blank_record(source)) w.changed_since_saved = true;
  w.variables.insert(w.variables.begin() + at, std::move(v));
  renumber(w);
  refresh_variable_line(w, added, true);
  w.selected = std::min(at + 1, static_cast<int>(w.variables.size()) - 1);
  changed(w);
  // While loading, the refresh of every window is left to load_user_variables, which does it once
  // at the end.
  if (!variables_windows.loading) refresh_variables_windows();
}

// The last row, the blank record, cannot be deleted: row must be at most count - 2. With two
// variables and the blank record, only rows 0 and 1 qualify.
void delete_watch_variable(variables_window_record& w, int row) {
  if (running()) {
    shell::command_error("Variables window : Can't delete variable while RUNNING.");
    return;
  }
  const int count = static_cast<int>(w.variables.size());
  if (row < 0 || row > count - 2) return;
  w.variables.erase(w.variables.begin() + row);
  w.changed_since_saved = true;
  // The selection stays on the deleted row's index, which now holds the next line.
  w.selected = std::min(row, static_cast<int>(w.variables.size()) - 1);
  renumber(w);
  changed(w);
}

void clear_all_variables(variables_window_record& w) {
  window_core_scope core(w);
  // A list that holds only the blank record is left unmarked.
  if (w.variables.size() > 1) w.changed_since_saved = true;
  w.variables.clear();
  w.selected = 0;
  add_blank_record(w);
  w.selected = 0;
  changed(w);
}

// The line is refreshed before the dialog opens so the dialog starts from the current value. The
// list is marked changed whatever the dialog returns.
void modify_watch_variable(variables_window_record& w, TVariable& v) {
  refresh_variable_line(w, v, true);
  variable_dialogs().run_modify_variable(w, v);
  w.changed_since_saved = true;
  shell::refresh_all_windows();
}

void save_user_variables(variables_window_record& w, const std::string& file) {
  const std::string path = shell::settings_file_path(file);
  try {
    platform::IniFile ini(path);
    const std::string section = section_name(w);
    const int32_t old = ini.read_integer(section, "NUMVAR", -1);
    // The old numbered sections are erased first so a shorter list leaves no stale entries; with
    // NUMVAR absent the count reads as -1 and nothing is erased.
    for (int32_t i = 0; i < old; ++i) ini.erase_section(section + std::to_string(i));
    int32_t n = 0;
    for (const auto& v : w.variables) {
      // The blank record is not saved, and saved entries are numbered without gaps.
      if (blank_record(*v)) continue;
      const std::string s = section + std::to_string(n++);
      ini.write_string(s, "VSTRING", v->expression);
      ini.write_integer(s, "VKIND", v->display_type);
      ini.write_integer(s, "VBASE", v->base);
      ini.write_integer(s, "VLEN", v->string_length);
      ini.write_bool(s, "VREALTIME", v->realtime != 0);
    }
    ini.write_integer(section, "NUMVAR", n);
    ini.update_file();
    w.changed_since_saved = false;
  } catch (const std::exception& e) {
    // On failure changed_since_saved stays set, and the message is written only when
    // report_ini_failure allows it.
    if (shell::report_ini_failure(path)) shell::status_writeln_and_stderr(w.caption + ": " + e.what());
  }
}

void load_user_variables(variables_window_record& w, const std::string& file) {
  clear_all_variables(w);
  std::vector<TVariable> found;
  try {
    platform::IniFile ini(shell::settings_file_path(file));
    const std::string section = section_name(w);
    const int32_t count = ini.read_integer(section, "NUMVAR", -1);
    for (int32_t i = 0; i < count; ++i) {
      const std::string s = section + std::to_string(i);
      TVariable v;
      v.expression = ini.read_string(s, "VSTRING", "");
      const int32_t kind = ini.read_integer(s, "VKIND", -1);
      const int32_t base = ini.read_integer(s, "VBASE", -1);
      const int32_t len = ini.read_integer(s, "VLEN", -1);
      // Reading stops at the first invalid entry, and the entries before it are still added. An
      // exception likewise keeps what was read into `found` before it.
      if (!valid_expression_text(v.expression) || kind < 0 || kind > 12 || base < 0 || base > 3 || len < 0) break;
      v.display_type = static_cast<uint8_t>(kind);
      v.base = static_cast<uint8_t>(base);
      // A String length is clamped to 1 through 30, and other lengths are capped at 255. For
      // example, VLEN 45 for a String gives 30, and VLEN 0 gives 1.
      v.string_length = kind == vt_string ? static_cast<uint8_t>(std::clamp(len, 1, 30))
                                          : static_cast<uint8_t>(std::min(len, 255));
      v.realtime = ini.read_bool(s, "VREALTIME", false);
      // Register-field entries are read but dropped, because the file holds no register
      // description for them.
      if (kind != vt_register_field) found.push_back(std::move(v));
    }
  } catch (const std::exception& e) {
    shell::status_writeln_and_stderr(w.caption + ": " + e.what());
  }
  // One refresh for the whole desktop, not one per variable.
  {
    const variables_loading_scope loading;
    for (const TVariable& v : found) {
      // Pointing the selection at the blank record before each add puts every variable just in
      // front of it, so the file order is kept.
      w.selected = static_cast<int>(w.variables.size()) - 1;  // the blank record: in file order
      add_watch_variable(w, v);
    }
  }
  // The load itself is not a change that needs saving.
  w.changed_since_saved = false;
  refresh_variables_windows();
}

void snapshot_variables_windows() {
  for (int n : {1, 2}) {
    const variables_window_record* w = variables_window(n);
    if (!w) continue;
    // A line of 78 asterisks separates the windows in the log.
    shell::log_boxed_line(std::string(78, '*'));
    shell::log_boxed_line(w->caption + " - SNAPSHOT");
    // The log gets the row as drawn: a pointer value's marker is not text.
    for (const auto& v : w->variables) shell::log_boxed_line(variable_row_text(*w, v->line_index));
  }
}

void update_variables_windows_lists() {
  if (variables_windows.ending) return;
  for (int n : {1, 2}) {
    variables_window_record* w = variables_window(n);
    if (!w) continue;
    const bool visible = w->view && w->view->window_visible();
    const bool loaded = debuginfo::get_debug_info_loaded() != 0;
    // Without debug info, or with the window hidden, the list button is shown but disabled and the
    // combo is hidden.
    if (!loaded || !visible) {
      w->list_button_visible = true;
      w->list_button_enabled = false;
      w->combo_visible = false;
    } else if (debuginfo::get_debug_format() == 1) {
      w->list_button_visible = true;
      w->list_button_enabled = true;
      w->combo_visible = false;
    } else {
      w->list_button_visible = false;
      w->combo_visible = true;
      w->combo_enabled = true;
    }
    if (w->view) w->view->controls_changed();
  }
}

bool any_variables_window_visible() {
  for (int n : {1, 2})
    if (const variables_window_record* w = variables_window(n); w && w->view && w->view->window_visible()) return true;
  return false;
}

std::string variable_row_text(const variables_window_record& w, int row) {
  if (variables_windows.ending) return {};
  std::string text;
  if (row >= 0 && static_cast<size_t>(row) < w.variables.size()) text = w.variables[static_cast<size_t>(row)]->display_line;
  // A leading character below 10, such as pointer_marker, is dropped. A row out of range gives a
  // line of blanks.
  if (!text.empty() && static_cast<unsigned char>(text[0]) < 10) text.erase(0, 1);
  // Text is padded to characters_per_line, and longer text is not cut.
  if (text.size() < w.characters_per_line) text.append(w.characters_per_line - text.size(), ' ');
  return text;
}

bool variable_row_is_pointer(const variables_window_record& w, int row) {
  // The marker counts only as the first character of the line.
  return row >= 0 && static_cast<size_t>(row) < w.variables.size() &&
         w.variables[static_cast<size_t>(row)]->display_line.rfind(pointer_marker, 0) == 0;
}

void set_variables_window_color(int item, uint32_t text, uint32_t background) {
  variables_window_record* w = variables_window(item / 10);
  if (!w) return;
  // Units digit 0 is the normal colour, 1 the selected colour and 6 the pointer text; any other id
  // changes nothing and does not notify the view.
  switch (item % 10) {
    case 0: w->normal_text = text, w->normal_background = background; break;
    case 1: w->selected_text = text, w->selected_background = background; break;
    case 6: w->pointer_text = text; break;
    default: return;
  }
  if (w->view && !variables_windows.ending) w->view->controls_changed();
}

void set_characters_per_line(variables_window_record& w, int columns) {
  // For example, 1200 columns become 1000, and a negative count becomes 0.
  w.characters_per_line = static_cast<uint16_t>(std::clamp(columns, 0, 1000));
}

TVariable* selected_variable(variables_window_record& w) {
  // There is no variable for an out-of-range selection or for the blank record.
  if (w.selected < 0 || static_cast<size_t>(w.selected) >= w.variables.size()) return nullptr;
  TVariable* v = w.variables[static_cast<size_t>(w.selected)].get();
  return blank_record(*v) ? nullptr : v;
}

namespace {

// Examine is offered only for debug format 3.
bool elf_information() { return debuginfo::get_debug_format() == 3; }

// The selected line evaluated afresh; its type kind as the evaluation left it.
uint32_t fresh_type_kind(variables_window_record& w, TVariable& v) {
  // Refreshing notifies the view if the text changed, then loads this line's evaluation results
  // before type_number is read.
  refresh_variable_line(w, v, true);
  return take_evaluation_results(), evaluated_variable.type_number;
}

bool examinable(uint32_t kind, const std::string& line) {
  // Kinds 83, 79 and 80 are always examinable; kind 90 is examinable only when the line contains
  // no '*'.
  return kind == 83 || kind == 79 || kind == 80 || (kind == 90 && line.find('*') == std::string::npos);
}

}  // namespace

popup_state variables_popup(variables_window_record& w) {
  popup_state p;
  // Add and Delete need a stopped target, and Delete also needs a real variable selected.
  p.add_enabled = !running();
  TVariable* v = selected_variable(w);
  p.delete_enabled = v && !running();
  // Modify and Examine need a non-empty line with no '&'. The line is evaluated again only when
  // debug format 3 can offer Examine.
  if (!v || v->display_line.empty() || v->display_line.find('&') != std::string::npos) return p;
  p.modify_enabled = true;
  if (elf_information()) p.examine_enabled = examinable(fresh_type_kind(w, *v), v->display_line);
  return p;
}

variable_action variables_double_click(variables_window_record& w) {
  TVariable* v = selected_variable(w);
  // With no selection, or with the blank record selected, a double click adds a variable.
  if (!v || v->display_line.empty()) return variable_action::add;
  const std::string& line = v->display_line;
  const bool has_marker = line.find(pointer_marker) != std::string::npos;
  if (line.find('&') != std::string::npos) return variable_action::none;
  if (!elf_information()) return has_marker ? variable_action::none : variable_action::modify;
  const uint32_t kind = fresh_type_kind(w, *v);
  if (kind == 83 || kind == 79 || kind == 80) return variable_action::examine;
  if (kind == 90) return line.find('*') == std::string::npos ? variable_action::examine : variable_action::none;
  return v->display_line.find(pointer_marker) != std::string::npos ? variable_action::none : variable_action::modify;
}

// Each of these writes one line to stderr and leaves the window and the variable unchanged.
void no_variable_dialogs::run_add_variable(variables_window_record&, uint8_t) {
  std::fprintf(stderr, "Add Variable: nobody to answer, Cancel taken.\n");
}

void no_variable_dialogs::run_modify_variable(variables_window_record&, TVariable&) {
  std::fprintf(stderr, "Modify Variable: nobody to answer, Cancel taken.\n");
}

void no_variable_dialogs::run_examiner(variables_window_record&, const std::string&) {
  std::fprintf(stderr, "Examine Variable: nobody to answer, closed.\n");
}

namespace {

class register_field_variables final : public register_variables_service {
 public:
  void add_register_field_variable(uint8_t window, const std::string& name,
                                   const std::shared_ptr<register_description>& description,
                                   uint8_t field) override {
    // Only windows 1 and 2 take register fields; any other number reports an error.
    variables_window_record* w = variables_window(window);
    if (!w) return shell::command_error("Command not available in this build.");
    TVariable v;
    v.expression = name;
    v.display_type = vt_register_field;
    v.register_description = description;
    v.register_field = field;
    add_watch_variable(*w, v);
  }
};

}  // namespace

register_variables_service& variables_register_fields() {
  // The service keeps no state of its own.
  static register_field_variables one;  // the windows hold the state
  return one;
}

namespace {

class register_blocks_for_variables final : public shell::register_block_commands_service {
 public:
  // The pattern names files of the data folder; the register window searches its own folders.
  bool choose_register_block(int window, const std::string& file_pattern) override {
    if (!variables_window(window)) return false;
    // Only the file-name part of the pattern is kept; for example, "sub/x*" becomes "x*".
    const std::string files = std::filesystem::path(file_pattern).filename().string();
    return windows::choose_register_block(files, shell::console_state.address_mask, "", 0, uint8_t(window));
  }
};

}  // namespace

shell::register_block_commands_service& variables_register_blocks() {
  static register_blocks_for_variables one;
  return one;
}

// ---- The VAR family ----

namespace {

struct var_form {
  // `size` picks the display type and byte length in var_command: B, W or L for unsigned byte,
  // word or long, and S for string.
  int window;
  char size;     // 0, 'B', 'W', 'L', 'S'
  bool realtime;
  bool refused;  // the RTVAR2 sized forms exist only to be refused
};

// This length is used when the third word is missing or is not a number.
constexpr int32_t default_string_length = 10;

void var_command(const var_form& f, const shell::command_line& line) {
  variables_window_record* w = variables_window(f.window);
  if (!w) return;
  const bool has_expression = line.count() > 1;
  // The checks run in order: a bare command during macro playback, then a refused form, then
  // showing a hidden window (a bare command ends there), then a running target.
  if (!has_expression && shell::gui_status.macro_playing()) return shell::show_message(36);
  if (f.refused) return shell::show_message(16);
  if (w->view && !w->view->window_visible()) {
    w->view->show_window();
    if (!has_expression) return;
  }
  if (running()) return shell::show_message(54);
  uint8_t type = vt_default;
  uint8_t length = 1;
  switch (f.size) {
    case 'B': type = vt_unsigned_byte; break;
    case 'W': type = vt_unsigned_word, length = 2; break;
    case 'L': type = vt_unsigned_long, length = 4; break;
    case 'S': type = vt_string; break;
    default: break;
  }
  // With no expression, the Add dialog opens preset to the form's display type.
  if (!has_expression) return variable_dialogs().run_add_variable(*w, type);
  if (f.size == 'S') {
    int32_t n = default_string_length;
    if (line.count() < 3 || !shell::text_to_long(line.word(3), n)) n = default_string_length;
    // For example, a third word of 40 gives 30 and a status line; a value of 0 or a negative value
    // gives 1 through the max below.
    if (n > 30) {
      shell::status_writeln("String truncated to maximum of 30 characters.");
      n = 30;
    }
    length = static_cast<uint8_t>(std::max(1, n));  // an empty string watch shows nothing useful
  }
  TVariable v;
  // Word 2 holds the expression, and word 1 is the command itself.
  v.expression = line.word(2);
  v.display_type = type;
  v.string_length = length;
  v.base = base_hex;
  v.realtime = f.realtime;
  add_watch_variable(*w, v);
}

void clear_var_command(int window) {
  if (variables_window_record* w = variables_window(window)) clear_all_variables(*w);
}

// The VAR forms by code; RTVAR and the RTVAR sizes of window 1 (rtvar, rtvar_b to rtvar_s) stay the
// host table's no-ops.
std::optional<var_form> var_form_for(shell::command_code code) {
  switch (code) {
    case code::var: return var_form{1, 0, false, false};
    case code::var_b: return var_form{1, 'B', false, false};
    case code::var_w: return var_form{1, 'W', false, false};
    case code::var_l: return var_form{1, 'L', false, false};
    case code::var_s: return var_form{1, 'S', false, false};
    case code::var2: return var_form{2, 0, false, false};
    case code::rtvar2: return var_form{2, 0, true, false};
    case code::var2_b: return var_form{2, 'B', false, false};
    case code::var2_w: return var_form{2, 'W', false, false};
    case code::var2_l: return var_form{2, 'L', false, false};
    case code::var2_s: return var_form{2, 'S', false, false};
    case code::rtvar2_b: return var_form{2, 'B', true, true};
    case code::rtvar2_w: return var_form{2, 'W', true, true};
    case code::rtvar2_l: return var_form{2, 'L', true, true};
    case code::rtvar2_s: return var_form{2, 'S', true, true};
    default: return std::nullopt;
  }
}

}  // namespace

bool run_variables_command(const shell::command_line& line, shell::command_pass pass) {
  // The VAR forms are matched first, then CLEARVAR and CLEARVAR2; any other code returns false.
  if (const std::optional<var_form> form = var_form_for(line.code()))
    return shell::owns(pass, [&] { var_command(*form, line); });
  switch (line.code()) {
    case code::clearvar: return shell::owns(pass, [&] { clear_var_command(1); });
    case code::clearvar2: return shell::owns(pass, [&] { clear_var_command(2); });
    default: return false;
  }
}

}  // namespace zdb::windows
