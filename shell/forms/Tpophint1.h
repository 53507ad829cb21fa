// Tpophint1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tpophint1 : public QWidget {
 public:
  explicit Tpophint1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tpophint1"); }
};
