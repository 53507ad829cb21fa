// TLoadDialog1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TLoadDialog1 : public QWidget {
 public:
  explicit TLoadDialog1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TLoadDialog1"); }
};
