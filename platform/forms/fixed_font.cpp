#include "platform/forms/fixed_font.h"

#include <QFontMetricsF>
#include <QStyle>
#include <cmath>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

namespace zdb::platform {

bool columns_line_up(const QFont& font) {
  const QFontMetrics m(font);
  const int width = m.horizontalAdvance(QLatin1Char('0'));
  if (width <= 0) return false;
  for (char c = ' '; c <= '~'; ++c)
    if (m.horizontalAdvance(QLatin1Char(c)) != width) return false;
  return true;
}

QString first_fixed_family(const std::vector<QString>& candidates, const std::function<bool(const QString&)>& lines_up) {
  for (const QString& family : candidates)
    if (!family.isEmpty() && lines_up(family)) return family;
  return candidates.empty() ? QString() : candidates.front();
}

namespace {

// The monospace families of the font sets a desktop installs (one of them comes with the font
// configuration itself); Qt may call some of them not fixed-pitch although their columns line up.
const char* const known_fixed_families[] = {
    "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono", "Bitstream Vera Sans Mono", "Cousine",
    "FreeMono", "Nimbus Mono PS", "TeX Gyre Cursor", "Ubuntu Mono", "Courier New", "Courier 10 Pitch", "Monospace",
};

QFont sized(const QString& family, int pixel_size) {
  QFont f(family);
  f.setStyleHint(QFont::TypeWriter);
  if (pixel_size > 0) f.setPixelSize(pixel_size);
  return f;
}

std::vector<QString> candidates() {
  std::vector<QString> c{QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
  const QStringList installed = QFontDatabase::families();
  for (const char* name : known_fixed_families)
    if (installed.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) c.push_back(QString::fromLatin1(name));
  for (const QString& family : installed)
    if (QFontDatabase::isFixedPitch(family)) c.push_back(family);
  for (const QString& family : installed) c.push_back(family);
  return c;
}

}  // namespace

QFont fixed_pitch_font(int pixel_size, bool bold) {
  // Every window asks, most of them many times: the fonts the machine has are looked through once a run.
  static QString family;
  if (family.isEmpty())
    family = first_fixed_family(candidates(), [](const QString& f) {
      // The family must be the one drawn, not a substitute of another width.
      const QFont font = sized(f, 15);
      return QFontInfo(font).family().compare(f, Qt::CaseInsensitive) == 0 && columns_line_up(font);
    });
  QFont f = sized(family, pixel_size);
  if (pixel_size <= 0) f.setPointSizeF(QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSizeF());
  f.setBold(bold);
  return f;
}

}  // namespace zdb::platform

namespace zdb::platform {

double char_advance(const QFont& font) { return QFontMetricsF(font).horizontalAdvance(QLatin1Char('1')); }

int item_text_margin(const QWidget* list) {
  return list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
}

int columns_fitting(double pixels, const QFont& font) {
  const double advance = char_advance(font);
  if (advance <= 0 || pixels <= 0) return 0;
  return static_cast<int>(std::floor(pixels / advance + 1e-9));
}

}  // namespace zdb::platform
