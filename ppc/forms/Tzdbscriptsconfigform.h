// Tzdbscriptsconfigform: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tzdbscriptsconfigform : public QWidget {
 public:
  explicit Tzdbscriptsconfigform(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tzdbscriptsconfigform"); }
};
