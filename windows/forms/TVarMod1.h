// TVarMod1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TVarMod1 : public QWidget {
 public:
  explicit TVarMod1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TVarMod1"); }
};
