// The seams table of docs/architecture.md as the wiring tests compare it with the seams a program
// has: each seam name (first column, backticks dropped) with what a program's column says installs it
// ("-": the program does not).
#pragma once

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zdb::test {

inline std::vector<std::string> table_cells(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));  // after the leading '|'
  std::string cell;
  while (std::getline(in, cell, '|')) {
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

inline std::string without_backticks(std::string s) {
  std::erase(s, '`');
  return s;
}

// column_heading: "installed in ZdbPPCw by" or "installed in Flshw by".
inline std::map<std::string, std::string> seam_rows_in_architecture_page(const std::string& column_heading) {
  std::ifstream page(std::string(ZDB_SOURCE_DIR) + "/docs/architecture.md");
  if (!page) throw std::runtime_error("docs/architecture.md cannot be read");
  std::string line;
  while (std::getline(page, line) && line != "### The seams") {
  }
  while (std::getline(page, line) && line.rfind("| seam |", 0) != 0) {
  }
  const auto heading = table_cells(line);
  size_t column = 0;
  while (column < heading.size() && heading[column] != column_heading) ++column;
  if (column == heading.size()) throw std::runtime_error("no column \"" + column_heading + "\" in the seams table");
  std::map<std::string, std::string> rows;
  while (std::getline(page, line) && line.rfind('|', 0) == 0) {
    if (line.rfind("|---", 0) == 0) continue;
    const auto cells = table_cells(line);
    if (cells.size() > column) rows[without_backticks(cells[0])] = cells[column];
  }
  return rows;
}

}  // namespace zdb::test
