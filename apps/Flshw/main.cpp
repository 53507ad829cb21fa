// Flshw: the flash programmer. Its start-up proper lives in programmer/.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle("CFLSHPPCZ Programmer");
  w.show();
  return app.exec();
}
