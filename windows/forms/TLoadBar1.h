// TLoadBar1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TLoadBar1 : public QWidget {
 public:
  explicit TLoadBar1(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("TLoadBar1");
    setAccessibleName("Load progress");
  }
};
