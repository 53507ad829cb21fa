// TCPUWin: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TCPUWin : public QWidget {
 public:
  explicit TCPUWin(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TCPUWin"); }
};
