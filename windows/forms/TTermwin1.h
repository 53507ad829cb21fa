// TTermwin1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TTermwin1 : public QWidget {
 public:
  explicit TTermwin1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TTermwin1"); }
};
