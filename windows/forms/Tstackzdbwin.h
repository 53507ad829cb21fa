// Tstackzdbwin: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tstackzdbwin : public QWidget {
 public:
  explicit Tstackzdbwin(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tstackzdbwin"); }
};
