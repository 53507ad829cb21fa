// TVarAdd1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TVarAdd1 : public QWidget {
 public:
  explicit TVarAdd1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TVarAdd1"); }
};
