// TRegisterWindow: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TRegisterWindow : public QWidget {
 public:
  explicit TRegisterWindow(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TRegisterWindow"); }
};
