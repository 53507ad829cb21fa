// TMemWin: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TMemWin : public QWidget {
 public:
  explicit TMemWin(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TMemWin"); }
};
