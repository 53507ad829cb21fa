// TBreakWin1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TBreakWin1 : public QWidget {
 public:
  explicit TBreakWin1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TBreakWin1"); }
};
