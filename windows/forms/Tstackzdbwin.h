// Tstackzdbwin: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tstackzdbwin : public QWidget {
 public:
  // Until its window is built, the desktop keeps this window's section as read and never shows it.
  explicit Tstackzdbwin(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("Tstackzdbwin");
    setProperty("zdb_not_built", true);
  }
};
