// The five symbol-list windows: one grid model (Name, Address, Scope, Description) filled by the store
// for a listing kind, and the command a chosen row issues (VAR / VAR2 with the name, or showcode).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "debuginfo/symbol_grid.h"

namespace zdb::windows {

struct symbol_list_form_row {
  const char* form;
  const char* caption;
  uint8_t kind;  // debuginfo::symbol_listing_kind
  const char* add_caption;
};
extern const std::array<symbol_list_form_row, 5> symbol_list_forms;

// The grid's cells in one block of strings (a table view reads them; no widget per cell).
class symbol_table : public debuginfo::SymbolGrid {
 public:
  void set_shape(int columns, int rows, int fixed_rows) override;
  int row_count() const override { return rows_; }
  void set_row_count(int rows) override;
  void set_cell(int column, int row, const std::string& text) override;
  int column_count() const { return columns_; }
  int fixed_rows() const { return fixed_; }
  const std::string& cell(int column, int row) const;

 private:
  int columns_ = 0, rows_ = 0, fixed_ = 0;
  std::vector<std::string> cells_;
};

class symbol_list_view {
 public:
  virtual ~symbol_list_view() = default;
  virtual void table_changed() = 0;
  virtual void show_modal() = 0;
};

struct symbol_list_record {
  uint8_t variables_window = 1;
  symbol_table table;
  symbol_list_view* view = nullptr;  // set while the form exists
};
// By listing kind 0..4.
symbol_list_record& symbol_list(uint8_t kind);
void reset_symbol_lists();

// Header row and one empty row.
void clear_symbol_grid(symbol_table& table);
// FormShow: the store fills the grid, or it is cleared.
void fill_symbol_list(uint8_t kind);
// The command for a grid row (1 or below the header), empty when the row gives none.
std::string symbol_list_command(uint8_t kind, int row);
// addVarClick / StringGrid1DblClick: issues the row's command; the window stays open.
void symbol_list_choose(uint8_t kind, int row);
// For variables window n (1 or 2); shown only when debug information is loaded.
void show_symbol_list(uint8_t kind, uint8_t variables_window);

}  // namespace zdb::windows
