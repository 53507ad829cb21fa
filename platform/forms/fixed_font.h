// The font of every window that shows columns of hex: one whose printable ASCII characters all have the
// same width, so that columns line up whatever fonts the machine has.
#pragma once

#include <QFont>
#include <QString>

#include <functional>
#include <vector>

namespace zdb::platform {

// The first family whose printable ASCII characters all advance alike at the given pixel size: the system's
// fixed family, then the monospace families of the common font sets, then any family that passes.
QFont fixed_pitch_font(int pixel_size = 0, bool bold = false);

// True when every printable ASCII character of the font has one advance.
bool columns_line_up(const QFont& font);

// The choice itself, over candidates in order and a test of each; the first that passes, else the first.
QString first_fixed_family(const std::vector<QString>& candidates, const std::function<bool(const QString&)>& lines_up);

}  // namespace zdb::platform
