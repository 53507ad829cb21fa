// Tconnectiondialog1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tconnectiondialog1 : public QWidget {
 public:
  explicit Tconnectiondialog1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tconnectiondialog1"); }
};
