#include "windows/spr_map.h"

#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "ppc/device_ident.h"
#include "ppc/target_operations.h"
#include "debuginfo/debug_context.h"
#include "platform/dialogs.h"

namespace zdb::windows {

namespace {

spr_map_record g_spr;

std::string column(const std::string& s, size_t first, size_t last) {  // 1-based, inclusive
  if (s.size() < first) return {};
  return s.substr(first - 1, last - first + 1);
}

// On the dual-core device the chosen core is current for the reads; the selected one comes back after.
class core_choice {
 public:
  core_choice() {
    if (!ppc::is_dual_core()) return;
    saved_ = debuginfo::selected_core();
    debuginfo::set_current_core(g_spr.z0_selected ? 2 : 1);
  }
  ~core_choice() {
    if (saved_) debuginfo::set_current_core(saved_);
  }

 private:
  uint8_t saved_ = 0;
};

std::string value_text(const std::string& entry, bool& shown) {
  shown = true;
  const uint8_t mode = ppc::core_mode();
  if (mode != 1 && mode != 2) return shell::pad_right(ppc::core_mode_text(mode), 15);
  int32_t number = 0;
  if (!shell::text_to_long(shell::trim_blanks(column(entry, 64, 73)), number) || number < 0 || number > 1023) {
    shown = false;
    return {};
  }
  const auto r = ppc::read_current_spr(uint32_t(number));
  if (!r.ok) return shell::pad_right("N/A", 15);
  return shell::pad_right("$" + shell::hex_long(r.value), 15);
}

bool has_control_character(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

}  // namespace

void addspr_command(const shell::command_line& line) {
  if (line.count() < 3) return shell::show_error(1);
  const shell::param_number number = line.number(3);
  if (!number.ok) return shell::show_error(1);
  const std::string& raw = line.raw();
  const size_t colon = raw.find(':');
  const std::string description = colon == std::string::npos ? "" : raw.substr(colon + 1);
  if (!add_spr_map_entry(line.word(2), number.value, description)) shell::show_error(1);
}

spr_map_record& spr_map() { return g_spr; }
void set_spr_map_view(spr_map_view* view) { g_spr.view = view; }
void reset_spr_map() { g_spr = {}; }

bool add_spr_map_entry(const std::string& name, int32_t number, const std::string& description) {
  if (number < 0 || number > 1023) return false;
  if (!g_spr.view) return true;
  const std::string symbol = shell::pad_right(shell::trim_blanks(name).substr(0, 15), 15);
  const std::string text = shell::pad_right(shell::trim_blanks(description).substr(0, 33), 33);
  g_spr.spr_map_entries.push_back(symbol + std::string(15, ' ') + text +
                                  shell::pad_right(std::to_string(number).substr(0, 10), 10));
  return true;
}

void clear_spr_map() { g_spr.spr_map_entries.clear(); }

void fill_spr_map() {
  if (!g_spr.view) return;
  g_spr.lines.clear();
  g_spr.radios_visible = ppc::is_dual_core();
  {
    core_choice choice;
    for (const auto& entry : g_spr.spr_map_entries) {
      bool shown = false;
      const std::string value = value_text(entry, shown);
      if (shown) g_spr.lines.push_back(entry.substr(0, 15) + value + (entry.size() > 30 ? entry.substr(30) : ""));
    }
  }
  g_spr.view->lines_changed();
}

void show_spr_map() {
  if (!g_spr.view) return;
  fill_spr_map();
  g_spr.view->show_window();
}

void dump_spr_map() {
  if (!g_spr.view) return;
  shell::status_writeln(spr_dump_header);
  for (const auto& line : g_spr.lines) shell::status_writeln(shell::trim_blanks(line));
}

void spr_map_double_click(int index, int top_index) {
  if (!g_spr.view || index < 0 || size_t(index) >= g_spr.lines.size()) return;
  core_choice choice;
  const std::string& line = g_spr.lines[size_t(index)];
  std::string value = shell::trim_blanks(column(line, 17, 30));
  const std::string name =
      size_t(index) < g_spr.spr_map_entries.size() ? shell::trim_blanks(column(g_spr.spr_map_entries[size_t(index)], 1, 15)) : "";
  if (!platform::dialogs().input_box("Change " + name + " Value", "New Value", value)) return;
  // A typed line break or other control character could smuggle a second command in.
  if (has_control_character(value)) return shell::show_error(1);
  shell::run_command_text("spr " + shell::trim_blanks(column(line, 64, 73)) + "T" + " " + value);
  fill_spr_map();
  g_spr.view->select_line(index, top_index);
}
}  // namespace zdb::windows
