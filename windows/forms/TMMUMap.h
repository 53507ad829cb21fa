// TMMUMap: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TMMUMap : public QWidget {
 public:
  explicit TMMUMap(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TMMUMap"); }
};
