// TSerialcom2: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TSerialcom2 : public QWidget {
 public:
  explicit TSerialcom2(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("TSerialcom2");
    setAccessibleName("Serial port");
  }
};
