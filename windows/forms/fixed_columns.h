// Column headers laid over a fixed-pitch list: each caption starts at its column.
#pragma once
#include <QFont>
#include <QString>

#include "platform/forms/fixed_font.h"

#include <string>
#include <utility>
#include <vector>

namespace zdb::forms {

inline QString header_over_columns(const std::vector<std::pair<int, std::string>>& captions) {
  std::string line;
  for (const auto& [at, text] : captions) {
    if (line.size() < size_t(at)) line.resize(size_t(at), ' ');
    else if (!line.empty()) line += ' ';
    line += text;
  }
  return QString::fromStdString(line);
}

inline QFont fixed_pitch_font(bool bold = false) { return platform::fixed_pitch_font(15, bold); }

}  // namespace zdb::forms
