// Tmmwin: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tmmwin : public QWidget {
 public:
  explicit Tmmwin(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tmmwin"); }
};
