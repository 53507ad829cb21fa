// TVarWatch1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TVarWatch1 : public QWidget {
 public:
  // Until its window is built, the desktop keeps this window's section as read and never shows it.
  explicit TVarWatch1(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("TVarWatch1");
    setProperty("zdb_not_built", true);
  }
};
