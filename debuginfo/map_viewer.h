// The MAP symbol viewer's content, without Qt: the lines, the name behind each line, and the
// variables window a chosen symbol goes to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdb::debuginfo {

struct map_viewer_model {
  std::vector<std::string> lines;
  std::vector<std::string> names;  // the symbol name of each line
  uint8_t target_window = 0;       // 1 or 2; anything else sends to window 2

  void clear();
  void add_line(const std::string& name, const std::string& text);
  // "VAR " + name for window 1, else "VAR2 " + name; empty (nothing to send) without a selected line.
  std::string add_command(int selected_line) const;
};

}  // namespace zdb::debuginfo
