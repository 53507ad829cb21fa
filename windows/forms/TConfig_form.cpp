/*
 * Dialog for the debug options, with one YES/NO combo box per row of debug_option_rows. lists_in
 * copies debug_options().lists into the combos, and lists_out copies them back. The constructor
 * creates the options model and installs this form as the view; the destructor restores the
 * previous view and then destroys the model. Default Settings resets the model and reloads the
 * combos without closing the dialog.
 */
#include "windows/forms/TConfig_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "shell/forms/form_guard.h"
#include "shell/forms/nobody_to_answer.h"

namespace win = zdb::windows;

TConfig_form::TConfig_form(QWidget* parent) : QDialog(parent) {
  setObjectName("TConfig_form");
  setWindowTitle(win::debug_options_caption);
  auto* form = new QFormLayout;
  // Index k ties combo k to debug_option_rows[k] and to debug_options().lists[k]. YES is item 0.
  for (size_t k = 0; k < lists.size(); ++k) {
    lists[k] = new QComboBox(this);
    lists[k]->addItems({"YES", "NO"});
    form->addRow(win::debug_option_rows[k].label, lists[k]);
  }
  OK_button = new QPushButton("OK", this);
  Cancel_button = new QPushButton("Cancel", this);
  Default_Button = new QPushButton("&Default Settings", this);
  Default_Button->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Default_Button);
  buttons->addStretch(1);
  buttons->addWidget(OK_button);
  buttons->addWidget(Cancel_button);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  connect(OK_button, &QPushButton::clicked, this, [this] {
    // The combos are written back only on OK; Cancel leaves debug_options() as lists_in last read
    // it.
    lists_out();
    accept();
  });
  connect(Cancel_button, &QPushButton::clicked, this, [this] { reject(); });
  connect(Default_Button, &QPushButton::clicked, this, [this] {
    zdb::forms::guarded([this] {
      win::debug_options_defaults();
      lists_in();
    });
  });
  zdb::forms::guarded([] { win::debug_options_create(); });
  previous_ = win::debug_options_form.replace(*this);
}

TConfig_form::~TConfig_form() {
  win::debug_options_form.restore(previous_);
  zdb::forms::guarded([] { win::debug_options_destroy(); });
}

void TConfig_form::lists_in() {
  for (size_t k = 0; k < lists.size(); ++k) lists[k]->setCurrentIndex(win::debug_options().lists[k]);
}

void TConfig_form::lists_out() {
  // YES (index 0) is stored as 0. NO, or -1 when nothing is selected, is stored as 1.
  for (size_t k = 0; k < lists.size(); ++k) win::debug_options().lists[k] = lists[k]->currentIndex() == 0 ? 0 : 1;
}

bool TConfig_form::show_options_modal() {
  // The combos are loaded before the nobody_to_answer check, which returns false without entering
  // exec.
  lists_in();
  if (zdb::forms::nobody_to_answer(windowTitle().toStdString(), "Cancel taken")) return false;
  return exec() == QDialog::Accepted;
}
