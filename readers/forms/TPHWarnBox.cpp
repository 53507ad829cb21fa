/*
 * A modal Qt dialog asks whether a load takes its addresses from p_paddr or p_vaddr. The
 * constructor fills seven labels, a "don't ask again" box and Yes, No and Help buttons, all with
 * texts from phwarn_model. ask() runs the dialog and passes the button and the check box state to
 * phwarn_model::answer. ask_phwarn_box first checks whether anyone can answer, and only then
 * builds and asks the box.
 */
#include "readers/forms/TPHWarnBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/forms/form_guard.h"
#include "shell/forms/nobody_to_answer.h"
#include "platform/dialogs.h"
#include "readers/phwarn_model.h"

using zdb::readers::phwarn_model;

TPHWarnBox::TPHWarnBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(phwarn_model::caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // The pointers to the seven label members let the loop below create and place each label in
  // turn, in the order the model lists its texts.
  QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7};
  for (size_t i = 0; i < phwarn_model::labels.size(); ++i) {
    *labels[i] = new QLabel(QString::fromUtf8(phwarn_model::labels[i]), this);
    layout->addWidget(*labels[i]);
  }
  dontAsk = new QCheckBox(phwarn_model::dont_ask_caption, this);
  layout->addWidget(dontAsk);
  auto* buttons = new QHBoxLayout();
  yesButton = new QPushButton(phwarn_model::yes_caption, this);
  noButton = new QPushButton(phwarn_model::no_caption, this);
  helpButton = new QPushButton(phwarn_model::help_caption, this);
  buttons->addWidget(yesButton);
  buttons->addWidget(noButton);
  buttons->addWidget(helpButton);
  layout->addLayout(buttons);
  // Yes and No end the modal loop with Accepted or Rejected, and ask() turns that result into the
  // answer.
  connect(yesButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(noButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  // Help is not tied to done(), so its message box opens over the question and the dialog stays
  // open afterwards.
  connect(helpButton, &QPushButton::clicked, this, [this] { zdb::forms::guarded([this] { helpButtonClick(); }); });
}

zdb::readers::PhysicalAddressAnswer TPHWarnBox::ask() {
  // exec() blocks until done() is called; any result other than Accepted, such as closing the
  // window, counts as No.
  const bool yes = exec() == QDialog::Accepted;
  return phwarn_model::answer(yes, dontAsk->isChecked());
}

void TPHWarnBox::helpButtonClick() {
  zdb::platform::dialogs().message_box("", phwarn_model::help_text(), zdb::platform::MsgIcon::None,
                                       zdb::platform::BtnOk);
}

namespace zdb::readers {

std::optional<PhysicalAddressAnswer> ask_phwarn_box() {
  // When nobody can answer, no dialog is built and nullopt tells the caller to keep the address
  // field chosen before.
  if (zdb::forms::nobody_to_answer(phwarn_model::caption, "the address field chosen before kept")) return std::nullopt;
  TPHWarnBox box;
  return box.ask();
}

}  // namespace zdb::readers
