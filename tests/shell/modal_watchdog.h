#pragma once
// For the runs with nobody at the screen: a modal box still waiting after a while is closed, so that
// the test fails rather than hangs.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace zdb::test {

struct modal_watchdog {
  bool waited = false;  // a box was still waiting
  QTimer timer;
  explicit modal_watchdog(int ms) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        waited = true;
        w->close();
      }
    });
    timer.start(ms);
  }
};

}  // namespace zdb::test
