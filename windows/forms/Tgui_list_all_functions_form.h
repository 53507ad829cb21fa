// Tgui_list_all_functions_form: a symbol-list window (see symbol_list_form.h).
#pragma once
#include "windows/forms/symbol_list_form.h"

class Tgui_list_all_functions_form : public zdb::forms::symbol_list_form {
  Q_OBJECT
 public:
  explicit Tgui_list_all_functions_form(QWidget* parent = nullptr)
      : symbol_list_form(zdb::debuginfo::list_functions, "Tgui_list_all_functions_form", parent) {}
};
