#include "windows/register_window.h"

#include <algorithm>
#include <filesystem>

#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/host_commands.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "ppc/device_ident.h"
#include "ppc/run_state.h"
#include "ppc/target_operations.h"
#include "platform/paths.h"
#include "windows/pick_window.h"

namespace zdb::windows {

platform::service<register_window_dialogs_service> register_window_dialogs("windows::register_window_dialogs",
                                                                           "register window dialogs");
platform::service<register_variables_service> register_variables("windows::register_variables", "register variables");

namespace {

int register_size(const register_description& d) { return d.width_code == 'B' ? 1 : d.width_code == 'W' ? 2 : 4; }

register_window_record g_reg;

// "*" and "?" with letters compared without regard to case.
bool wildcard_match(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || shell::upcase_char(p[pi]) == shell::upcase_char(s[si]))) {
      ++pi, ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

void report_bad_file(const std::string& path, const reg_error& e) {
  const std::string where = e.line ? path + " line " + std::to_string(e.line) : path;
  const std::string text = "Register file " + where + ": " + e.reason + ".";
  shell::status_writeln(text);
  register_window_dialogs().message_box(text);
}

// Step 1-3 of choosing a block: false when there is none or the user left with Esc.
bool choose_register_file(const std::string& pattern, const std::string& preselect) {
  g_reg.blocks.clear();
  const auto files = find_register_files(pattern);
  if (files.empty()) {
    shell::status_writeln(no_register_files_text);
    register_window_dialogs().message_box(no_register_files_text);
    return false;
  }
  int choice = 0;
  for (const auto& path : files) {
    // Only the title is needed for the list; a damaged file is refused when chosen.
    std::string title = read_reg_file_title(path);
    if (title.empty()) title = std::filesystem::path(path).filename().string();
    g_reg.blocks.push_back({title, path});
    if (!preselect.empty() &&
        shell::upcase_str(std::filesystem::path(path).filename().string()) == shell::upcase_str(preselect))
      choice = int(g_reg.blocks.size());
  }
  if (!choice || !preselect.size()) {
    std::vector<std::string> titles;
    for (const auto& b : g_reg.blocks) titles.push_back(b.title);
    choice = 1;
    if (!register_window_dialogs().pick(titles, register_pick_title, choice)) return false;
  }
  if (choice < 1 || size_t(choice) > g_reg.blocks.size()) return false;
  g_reg.block = size_t(choice - 1);
  reg_error e;
  if (!read_reg_file(g_reg.blocks[g_reg.block].path, g_reg.address_mask, g_reg.address_base, g_reg.file, e)) {
    report_bad_file(g_reg.blocks[g_reg.block].path, e);
    return false;
  }
  g_reg.register_choice = 1;
  return true;
}

// The register pick list: false on Esc.
bool choose_register() {
  std::vector<std::string> rows;
  for (const auto& r : g_reg.file.registers) rows.push_back(r.text.size() > 2 ? r.text.substr(2) : r.text);
  int choice = std::max(1, g_reg.register_choice);
  if (!register_window_dialogs().pick(rows, register_pick_title, choice)) return false;
  if (choice < 1 || size_t(choice) > rows.size()) return false;
  g_reg.register_choice = choice;
  g_reg.caption = g_reg.file.registers[size_t(choice - 1)].text;
  return true;
}

void fill_labels() {
  const auto& d = *g_reg.description;
  const register_field& f = d.fields[g_reg.current_field];
  g_reg.access = field_access(f);
  g_reg.access_label = access_text(g_reg.access);
  if (d.width_code == 'X') g_reg.value_label = std::string(8, '-');
  else if (!g_reg.readable) g_reg.value_label = bus_error_text;
  else g_reg.value_label = register_value_text(d.width_code, g_reg.edited_value);
}

std::string row_text(const register_field& f) {
  const auto& d = *g_reg.description;
  if (g_reg.readable) return field_row_text(d, f, g_reg.edited_value);
  const std::string shown = d.width_code == 'X' ? std::string(field_value_text(f, 0).size(), '-') : bus_error_text;
  return field_bits_text(d, f) + "\t" + field_description(f) + "\t" + shown + "\t" + std::string(30, ' ');
}

void fill_rows() {
  g_reg.rows.clear();
  for (const auto& f : g_reg.description->fields) g_reg.rows.push_back(row_text(f));
  fill_labels();
}

void load_register() {
  g_reg.description = std::make_shared<register_description>(
      load_register_description(g_reg.file, size_t(g_reg.register_choice - 1)));
  g_reg.read_value = read_register_value(*g_reg.description, g_reg.readable);
  g_reg.edited_value = g_reg.read_value;
  g_reg.current_field = 0;
}

void finish() {
  g_reg.blocks.clear();
  g_reg.file = {};
  g_reg.open = false;
  if (g_reg.view) g_reg.view->hide_window();
  g_reg.busy = false;
  shell::refresh_code_windows();
  shell::refresh_memory_windows_only();
  shell::refresh_variables_if_shown();
}

// From the register list of the chosen block (or the block list first): the next register shown, or the end.
void next_register(bool block_first, const std::string& pattern, const std::string& preselect) {
  for (bool pick_block = block_first, first = true;; first = false) {
    // Back in the block list nothing is preselected: the user chooses again.
    if (pick_block && !choose_register_file(pattern, first ? preselect : "")) return finish();
    pick_block = true;
    if (!choose_register()) continue;
    load_register();
    fill_rows();
    g_reg.open = true;
    if (g_reg.view) g_reg.view->show_register();
    return;
  }
}

std::string g_pattern;  // of the running R: its block list comes back after the register list

void write_register(const register_description& d, uint32_t value) {
  if (!ppc::write_core_memory(d.address, register_size(d), value))
    shell::command_error("Bus Error occurred during write.");
}

void leave_register() {
  g_reg.open = false;
  const auto d = g_reg.description;
  if (d && g_reg.readable && d->width_code != 'X' && g_reg.edited_value != g_reg.read_value &&
      register_window_dialogs().confirm_write())
    write_register(*d, g_reg.edited_value);
  if (g_reg.view) g_reg.view->hide_window();
  next_register(false, g_pattern, "");
}

void set_field(uint32_t value) {
  const register_field& f = g_reg.description->fields[g_reg.current_field];
  g_reg.edited_value = with_field_value(f, g_reg.edited_value, value);
  g_reg.rows[g_reg.current_field] = row_text(f);
  fill_labels();
  if (g_reg.view) g_reg.view->rows_changed();
}

bool field_editable() {
  return g_reg.readable && g_reg.description->width_code != 'X' &&
         field_access(g_reg.description->fields[g_reg.current_field]) != 'R';
}

void pick_field_value() {
  const register_field& f = g_reg.description->fields[g_reg.current_field];
  if (f.values.empty()) return;
  int choice = 1;
  const std::string title = " " + f.line.substr(std::min<size_t>(4, f.line.size()), 30) + " ";
  if (!register_window_dialogs().pick(field_value_pick_rows(f), title, choice) || choice < 1) return;
  uint32_t value = 0;
  if (field_editable() && field_value_choice(f, size_t(choice - 1), value)) set_field(value);
}

int digit_value(int code) {
  if (code >= '0' && code <= '9') return code - '0';
  if (code >= 'A' && code <= 'F') return code - 'A' + 10;
  return -1;
}

std::string command_pattern() { return ppc::device().register_file_pattern; }

}  // namespace

void r_command() {
  modify_peripheral_register(command_pattern(), shell::console_state.address_mask, "", 0);
}

register_window_record& register_window() { return g_reg; }
void set_register_window_view(register_window_view* view) { g_reg.view = view; }
void reset_register_window() {
  register_window_view* v = g_reg.view;
  g_reg = {};
  g_reg.view = v;
  g_pattern.clear();
}

std::vector<std::string> find_register_files(const std::string& pattern) {
  std::vector<std::string> out;
  for (const auto& dir : {platform::data_folder(), platform::settings_folder()}) {
    std::error_code ec;
    std::vector<std::string> here;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (!e.is_regular_file(ec)) continue;
      if (wildcard_match(pattern, e.path().filename().string())) here.push_back(e.path().string());
    }
    std::sort(here.begin(), here.end());
    out.insert(out.end(), here.begin(), here.end());
  }
  return out;
}

uint32_t read_register_value(const register_description& d, bool& readable) {
  readable = false;
  if (d.width_code == 'X' || ppc::target_running()) return 0;
  const auto r = ppc::read_core_memory(d.address, register_size(d));
  readable = r.ok;
  return r.value;
}

namespace {

// R and _TR share the window: a second one only brings the open register forward.
bool begin_register_command(uint32_t mask, uint32_t base) {
  if (g_reg.busy) {
    if (g_reg.open && g_reg.view) g_reg.view->bring_forward();
    return false;
  }
  g_reg.busy = true;
  g_reg.address_mask = mask;
  g_reg.address_base = base;
  return true;
}

}  // namespace

void modify_peripheral_register(const std::string& pattern, uint32_t mask, const std::string& preselect,
                                uint32_t base) {
  if (!begin_register_command(mask, base)) return;
  g_pattern = pattern;
  next_register(true, pattern, preselect);
}

bool choose_register_block(const std::string& pattern, uint32_t mask, const std::string& preselect, uint32_t base,
                           uint8_t window) {
  if (!begin_register_command(mask, base)) return false;
  bool added = false;
  for (bool pick_block = true, first = true;; first = false) {
    if (pick_block && !choose_register_file(pattern, first ? preselect : "")) break;
    pick_block = true;
    if (!choose_register()) continue;
    auto d = std::make_shared<register_description>(
        load_register_description(g_reg.file, size_t(g_reg.register_choice - 1)));
    std::vector<std::string> rows;
    for (const auto& f : d->fields) rows.push_back("Add '" + field_description(f) + "'");
    rows.push_back("Add ALL Fields.");
    int choice = 1;
    if (!register_window_dialogs().pick(rows, register_pick_title, choice) || choice < 1) {
      pick_block = false;
      continue;
    }
    auto add = [&](size_t n) {
      const register_field& f = d->fields[n];
      if (field_access(f) == 'W' || field_not_implemented(f)) return;
      register_variables().add_register_field_variable(window, d->name + "->" + field_name(f), d, uint8_t(n + 1));
      added = true;
    };
    if (size_t(choice) > d->fields.size())
      for (size_t n = 0; n < d->fields.size(); ++n) add(n);
    else
      add(size_t(choice - 1));
    break;
  }
  g_reg.blocks.clear();
  g_reg.file = {};
  g_reg.busy = false;
  return added;
}

void register_window_key(int code) {
  if (!g_reg.open || !g_reg.description) return;
  const int digit = digit_value(code);
  switch (code) {
    case key_reg_escape: return leave_register();
    case key_reg_up:
    case key_reg_down: fill_labels(); break;
    case key_reg_left:
    case key_reg_right: {
      if (!field_editable()) break;
      const register_field& f = g_reg.description->fields[g_reg.current_field];
      const uint32_t max = field_value(f, 0xFFFFFFFFu);
      const uint32_t v = field_value(f, g_reg.edited_value);
      set_field(code == key_reg_right ? (v == max ? 0 : v + 1) : (v == 0 ? max : v - 1));
      return;
    }
    case key_reg_space: return pick_field_value();
    default:
      if (digit < 0 || !field_editable()) return;
      {
        const register_field& f = g_reg.description->fields[g_reg.current_field];
        const uint32_t max = field_value(f, 0xFFFFFFFFu);
        set_field(uint32_t(((uint64_t(field_value(f, g_reg.edited_value)) << 4) + uint32_t(digit)) & max));
      }
      return;
  }
  if (g_reg.view) g_reg.view->rows_changed();
}

void register_window_select(int row) {
  if (!g_reg.description || row < 0 || size_t(row) >= g_reg.description->fields.size()) return;
  g_reg.current_field = size_t(row);
  fill_labels();
}

std::string register_field_text(const register_description& d, uint8_t field) {
  if (field < 1 || field > d.fields.size()) return {};
  bool readable = false;
  const uint32_t v = read_register_value(d, readable);
  if (!readable) return d.width_code == 'X' ? "--------" : bus_error_text;
  const register_field& f = d.fields[field - 1u];
  return shell::trim_blanks(field_meaning_text(f, field_value(f, v))) + "(" +
         shell::trim_blanks(field_value_text(f, field_value(f, v))) + ")";
}

namespace {

class pick_window_dialogs final : public register_window_dialogs_service {
 public:
  bool pick(const std::vector<std::string>& rows, const std::string& title, int& choice) override {
    bool picked = false;
    if (!pick_from_strings(rows, title, choice, picked)) {
      shell::status_writeln("Insufficient memory for Register Display.");
      return false;
    }
    return picked;
  }
  bool confirm_write() override {
    return shell::show_message_dialog("Value Modified!",
                                      "The specified register value has been modified. Write register with new value?",
                                      2, "&Yes", "&No") == 1;
  }
  void message_box(const std::string& text) override { shell::show_message_dialog("Register Window", text, 1, "OK"); }
};

}  // namespace

register_window_dialogs_service& pick_window_register_dialogs() {
  static pick_window_dialogs one;
  return one;
}
}  // namespace zdb::windows
