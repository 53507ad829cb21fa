// A child for the font tests: font_probe <out file>; writes the family chosen for columns of hex and
// whether its columns line up, under whatever font configuration the caller gave it.
#include <QGuiApplication>

#include <fstream>

#include "platform/forms/fixed_font.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  QGuiApplication app(argc, argv);
  const QFont f = zdb::platform::fixed_pitch_font(15);
  std::ofstream(argv[1]) << f.family().toStdString() << "\n" << zdb::platform::columns_line_up(f) << "\n";
  return 0;
}
