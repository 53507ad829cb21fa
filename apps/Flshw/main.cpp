// Flshw: the flash programmer. Its start-up proper lives in programmer/.
#include <QApplication>
#include <QMainWindow>

#include "sim/sim_cable.h"
#include "platform/forms/qt_platform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zdb::platform::install_qt_platform();
  zdb::sim::register_sim_port_backend(); // ZDB_SIM=<device> wires the parallel cable to a simulated board
  QMainWindow w;
  w.setWindowTitle("CFLSHPPCZ Programmer");
  w.show();
  return app.exec();
}
