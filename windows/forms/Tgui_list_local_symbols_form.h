// Tgui_list_local_symbols_form: a symbol-list window (see symbol_list_form.h).
#pragma once
#include "windows/forms/symbol_list_form.h"

class Tgui_list_local_symbols_form : public zdb::forms::symbol_list_form {
  Q_OBJECT
 public:
  explicit Tgui_list_local_symbols_form(QWidget* parent = nullptr)
      : symbol_list_form(zdb::debuginfo::list_locals, "Tgui_list_local_symbols_form", parent) {}
};
