// TPickWIndow1: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TPickWIndow1 : public QWidget {
 public:
  explicit TPickWIndow1(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TPickWIndow1"); }
};
