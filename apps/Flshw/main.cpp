// Flshw: the flash programmer. Its start-up proper lives in programmer/.
#include <QApplication>
#include <QMainWindow>

#include "platform/forms/qt_platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zdb::platform::install_qt_platform();
  QMainWindow w;
  w.setWindowTitle("CFLSHPPCZ Programmer");
  w.show();
  return app.exec();
}
