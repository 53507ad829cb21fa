// TConfig_form: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class TConfig_form : public QWidget {
 public:
  explicit TConfig_form(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("TConfig_form"); }
};
