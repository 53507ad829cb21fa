// The program-wide table of source-module names that loads fill: the names of the source files
// of all loaded stores, one after another. Line records of DWARF information index it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdb::debuginfo {

inline constexpr uint32_t source_module_capacity = 20000;

struct source_module_state {
  std::vector<std::string> source_module_table = std::vector<std::string>(source_module_capacity);
  std::vector<uint16_t> module_line_counts = std::vector<uint16_t>(source_module_capacity);
  // The compilation folder of each module's unit (empty when the debug information names none):
  // a relative module name is looked up there first.
  std::vector<std::string> module_folders = std::vector<std::string>(source_module_capacity);
  uint32_t source_module_count = 0;
  std::string source_folder;  // folder of the last debug file loaded
};
extern source_module_state source_modules;

// Name of module n; empty when n is outside 1..min(count, 20000) ("no source").
std::string source_module_name(uint32_t n);
// The name as this machine writes paths, for what is shown ("\" of the stored name becomes "/").
std::string shown_module_name(uint32_t n);
bool source_module_valid(uint32_t n);
// Compilation folder of module n; empty when unknown.
std::string module_folder(uint32_t n);
// Every entry emptied and every line count zeroed; the count is left alone.
void clear_source_module_entries();
void reset_source_modules();
// The line count the code window keeps of module n's source file (0: not counted yet).
void set_module_line_count(uint32_t n, uint16_t count);
// Appends a module (its name and its unit's folder); false when the table is full.
bool add_source_module(std::string name, std::string folder = {});
// The table holds no module; the entries stay as they are.
void forget_source_module_count();

}  // namespace zdb::debuginfo
