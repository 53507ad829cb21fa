// TGuiMap: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TGuiMap : public QWidget {
 public:
  explicit TGuiMap(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TGuiMap"); }
};
