// TChangeColor1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TChangeColor1 : public QWidget {
 public:
  explicit TChangeColor1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TChangeColor1"); }
};
