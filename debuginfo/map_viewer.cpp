#include "debuginfo/map_viewer.h"

namespace zdb::debuginfo {

void map_viewer_model::clear() {
  lines.clear();
  names.clear();
}

void map_viewer_model::add_line(const std::string& name, const std::string& text) {
  names.push_back(name);
  lines.push_back(text);
}

std::string map_viewer_model::add_command(int selected_line) const {
  if (selected_line < 0 || static_cast<size_t>(selected_line) >= names.size()) return {};
  return (target_window == 1 ? "VAR " : "VAR2 ") + names[static_cast<size_t>(selected_line)];
}

}  // namespace zdb::debuginfo
