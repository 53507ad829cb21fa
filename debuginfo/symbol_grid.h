// The symbol-list windows' grid: name, address, scope and description of the current core's
// symbols of one listing kind, in name order.
#pragma once

#include <cstdint>
#include <string>

namespace zdb::debuginfo {

// The string grid a symbol-list window shows (a form adapts its grid widget to it).
class SymbolGrid {
 public:
  virtual ~SymbolGrid() = default;
  virtual void set_shape(int columns, int rows, int fixed_rows) = 0;
  virtual int row_count() const = 0;
  virtual void set_row_count(int rows) = 0;
  virtual void set_cell(int column, int row, const std::string& text) = 0;
};

enum symbol_listing_kind : uint8_t { list_all = 0, list_functions = 1, list_globals = 2, list_locals = 3, list_registers = 4 };

// False with the grid untouched when the store holds no symbols or the kind is unknown.
bool fill_symbol_grid(SymbolGrid& grid, uint8_t kind);

}  // namespace zdb::debuginfo
