// Tlptaddrform: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tlptaddrform : public QWidget {
 public:
  explicit Tlptaddrform(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tlptaddrform"); }
};
