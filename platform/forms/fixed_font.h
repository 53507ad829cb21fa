// The font of every window that shows columns of hex: one whose printable ASCII characters all have the
// same width, so that columns line up whatever fonts the machine has.
#pragma once

#include <QFont>
#include <QWidget>
#include <QString>

#include <functional>
#include <vector>

namespace zdb::platform {

// The first family whose printable ASCII characters all advance alike at the given pixel size: the system's
// fixed family, then the monospace families of the common font sets, then any family that passes.
QFont fixed_pitch_font(int pixel_size = 0, bool bold = false);

// The advance of one character of a fixed-pitch font with its fraction: a row of n characters is n times
// this wide as drawn, not n times the advance rounded to whole pixels.
double char_advance(const QFont& font);
// How many characters of the font fit whole into the pixels.
int columns_fitting(double pixels, const QFont& font);

// The blank a list view's item leaves on each side of its text.
int item_text_margin(const QWidget* list);

// True when every printable ASCII character of the font has one advance.
bool columns_line_up(const QFont& font);

// The choice itself, over candidates in order and a test of each; the first that passes, else the first.
QString first_fixed_family(const std::vector<QString>& candidates, const std::function<bool(const QString&)>& lines_up);

}  // namespace zdb::platform
