// Windows colour values (0x00BBGGRR, system colours 0xFF0000nn) as Qt colours: system colours map to
// the palette role that stands for them.
#pragma once
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <cstdint>

namespace zdb::forms {

inline QColor qcolor_of(uint32_t c) {
  if ((c & 0xFF000000u) == 0xFF000000u) {
    const QPalette p = QApplication::palette();
    switch (c & 0xFF) {
      case 0x02: return p.color(QPalette::Active, QPalette::Highlight);  // active caption
      case 0x05: return p.color(QPalette::Base);
      case 0x08: return p.color(QPalette::Text);
      case 0x0D: return p.color(QPalette::Highlight);
      case 0x0E: return p.color(QPalette::HighlightedText);
      case 0x0F: return p.color(QPalette::Button);
      default: return p.color(QPalette::Window);
    }
  }
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace zdb::forms
