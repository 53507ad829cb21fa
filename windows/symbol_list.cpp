#include "windows/symbol_list.h"

#include "shell/command_window.h"
#include "shell/strutil.h"
#include "debuginfo/debug_store.h"

namespace zdb::windows {

const std::array<symbol_list_form_row, 5> symbol_list_forms = {{
    {"Tgui_list_all_symbols_form", "List All Variables", debuginfo::list_all, "&Add to Variables Window"},
    {"Tgui_list_all_functions_form", "List All Functions", debuginfo::list_functions, "&Show function"},
    {"Tgui_list_global_symbols_form", "List Global Variables", debuginfo::list_globals, "&Add to Variables Window"},
    {"Tgui_list_local_symbols_form", "List Local Variables", debuginfo::list_locals, "&Add to Variables Window"},
    {"Tgui_list_register_symbols_form", "List Register Variables", debuginfo::list_registers,
     "&Add to Variables Window"},
}};

namespace {

std::array<symbol_list_record, 5> g_lists;

bool has_control_character(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

}  // namespace

void symbol_table::set_shape(int columns, int rows, int fixed_rows) {
  columns_ = std::max(columns, 0);
  fixed_ = std::max(fixed_rows, 0);
  cells_.clear();
  set_row_count(rows);
}

void symbol_table::set_row_count(int rows) {
  rows_ = std::max(rows, 0);
  cells_.resize(size_t(rows_) * size_t(columns_));
}

void symbol_table::set_cell(int column, int row, const std::string& text) {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
  cells_[size_t(row) * size_t(columns_) + size_t(column)] = text;
}

const std::string& symbol_table::cell(int column, int row) const {
  static const std::string none;
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return none;
  return cells_[size_t(row) * size_t(columns_) + size_t(column)];
}

symbol_list_record& symbol_list(uint8_t kind) { return g_lists[kind < 5 ? kind : 0]; }

void reset_symbol_lists() {
  for (auto& l : g_lists) {
    symbol_list_view* v = l.view;
    l = {};
    l.view = v;
  }
}

void clear_symbol_grid(symbol_table& table) {
  table.set_shape(4, 2, 1);
  const char* headers[] = {"Name", "Address", "Scope", "Description"};
  for (int c = 0; c < 4; ++c) table.set_cell(c, 0, headers[c]);
}

void fill_symbol_list(uint8_t kind) {
  auto& l = symbol_list(kind);
  if (!debuginfo::fill_symbol_grid(l.table, kind)) clear_symbol_grid(l.table);
  if (l.view) l.view->table_changed();
}

std::string symbol_list_command(uint8_t kind, int row) {
  const auto& l = symbol_list(kind);
  if (row < 1 || row >= l.table.row_count()) return {};
  const std::string name = shell::trim_blanks(l.table.cell(0, row));
  // A name or address with a control character could carry a second command line.
  if (name.empty() || has_control_character(l.table.cell(0, row))) return {};
  if (kind == debuginfo::list_functions) {
    const std::string address = shell::trim_blanks(l.table.cell(1, row));
    if (address.empty() || has_control_character(l.table.cell(1, row))) return {};
    return "showcode " + address;
  }
  return (l.variables_window == 1 ? "VAR " : "VAR2 ") + name;
}

void symbol_list_choose(uint8_t kind, int row) {
  const std::string command = symbol_list_command(kind, row);
  if (!command.empty()) shell::run_command_text(command);
}

void show_symbol_list(uint8_t kind, uint8_t variables_window) {
  auto& l = symbol_list(kind);
  if (variables_window != 1 && variables_window != 2) return;
  l.variables_window = variables_window;
  if (!debuginfo::get_debug_info_loaded() || !l.view) return;
  l.view->show_modal();
}

}  // namespace zdb::windows
