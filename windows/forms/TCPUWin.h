// TCPUWin: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TCPUWin : public QWidget {
 public:
  // Until its window is built, the desktop keeps this window's section as read and never shows it.
  explicit TCPUWin(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("TCPUWin");
    setProperty("zdb_not_built", true);
  }
};
