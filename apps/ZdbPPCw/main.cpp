// ZdbPPCw: the debugger. Start-up proper lives in core/.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle("ZDBPPCNEXUS Debugger");
  w.show();
  return app.exec();
}
