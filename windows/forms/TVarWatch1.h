// TVarWatch1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TVarWatch1 : public QWidget {
 public:
  explicit TVarWatch1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TVarWatch1"); }
};
