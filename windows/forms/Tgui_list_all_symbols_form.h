// Tgui_list_all_symbols_form: created at start-up in its fixed place; its window fills it in.
#pragma once
#include <QWidget>

class Tgui_list_all_symbols_form : public QWidget {
 public:
  explicit Tgui_list_all_symbols_form(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("Tgui_list_all_symbols_form"); }
};
