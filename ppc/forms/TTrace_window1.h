// TTrace_window1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TTrace_window1 : public QWidget {
 public:
  explicit TTrace_window1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TTrace_window1"); }
};
