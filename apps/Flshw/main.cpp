// Flshw: the flash programmer. Its start-up proper lives in programmer/.
#include <QApplication>
#include <QMainWindow>

#include "apps/Flshw/wiring.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zdb::wiring::start_programmer_modules();
  QMainWindow w;
  w.setWindowTitle("CFLSHPPCZ Programmer");
  w.show();
  return app.exec();
}
