// TDialog1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TDialog1 : public QWidget {
 public:
  explicit TDialog1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TDialog1"); }
};
