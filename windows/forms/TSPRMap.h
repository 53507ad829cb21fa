// TSPRMap: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TSPRMap : public QWidget {
 public:
  explicit TSPRMap(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TSPRMap"); }
};
