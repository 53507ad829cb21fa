#include "debuginfo/source_modules.h"

#include <algorithm>

#include "platform/paths.h"

namespace zdb::debuginfo {

source_module_state source_modules;

bool source_module_valid(uint32_t n) {
  return n >= 1 && n <= std::min(source_modules.source_module_count, source_module_capacity);
}

std::string source_module_name(uint32_t n) {
  return source_module_valid(n) ? source_modules.source_module_table[n - 1] : std::string();
}

std::string module_folder(uint32_t n) {
  return source_module_valid(n) ? source_modules.module_folders[n - 1] : std::string();
}

std::string shown_module_name(uint32_t n) { return platform::convert_separators(source_module_name(n)); }

void clear_source_module_entries() {
  for (auto& name : source_modules.source_module_table) name.clear();
  for (auto& folder : source_modules.module_folders) folder.clear();
  std::fill(source_modules.module_line_counts.begin(), source_modules.module_line_counts.end(), 0);
}

void reset_source_modules() { source_modules = source_module_state{}; }
void set_module_line_count(uint32_t n, uint16_t count) { source_modules.module_line_counts[n - 1] = count; }

bool add_source_module(std::string name, std::string folder) {
  auto& m = source_modules;
  if (m.source_module_count >= source_module_capacity) return false;
  m.module_folders[m.source_module_count] = std::move(folder);
  m.source_module_table[m.source_module_count++] = std::move(name);
  return true;
}

void forget_source_module_count() { source_modules.source_module_count = 0; }

}  // namespace zdb::debuginfo
