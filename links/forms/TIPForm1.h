// TIPForm1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TIPForm1 : public QWidget {
 public:
  explicit TIPForm1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TIPForm1"); }
};
