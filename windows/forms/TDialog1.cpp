#include "windows/forms/TDialog1.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "shell/forms/form_guard.h"
#include "windows/message_dialog.h"

namespace w = zdb::windows;
using zdb::forms::guarded;

TDialog1::TDialog1(QWidget* parent) : QDialog(parent) {
  setObjectName("TDialog1");
  setWindowTitle("Dialog");
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  Label1 = new QLabel(panel);
  Label1->setWordWrap(true);
  Label1->setMinimumWidth(300);
  auto* pl = new QVBoxLayout(panel);
  pl->addWidget(Label1);
  Button1 = new QPushButton(this);
  Button2 = new QPushButton(this);
  Button3 = new QPushButton(this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (auto* b : {Button1, Button2, Button3}) buttons->addWidget(b);
  buttons->addStretch(1);
  auto* all = new QVBoxLayout(this);
  all->addWidget(panel, 1);
  all->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([&] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { guarded([&] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { guarded([&] { Button3Click(); }); });
  previous_ = zdb::shell::message_dialog_form.replace(*this);
}

TDialog1::~TDialog1() { zdb::shell::message_dialog_form.restore(previous_); }

int TDialog1::run_message_dialog(const std::string& title, const std::string& text, int count,
                                 const std::string& caption1, const std::string& caption2,
                                 const std::string& caption3) {
  if (!w::prepare_message_dialog(title, text, count, caption1, caption2, caption3)) return -1;
  const auto& m = w::message_dialog;
  QPushButton* b[] = {Button1, Button2, Button3};
  for (size_t i = 0; i < 3; ++i) {
    b[i]->setText(QString::fromStdString(m.button_captions[i]));
    b[i]->setVisible(m.button_visible[i]);
  }
  Label1->setText(QString::fromStdString(m.message));
  setWindowTitle(QString::fromStdString(m.caption));
  Button1->setFocus();
  // Nobody to press a button: the platform's boxes answer (a script in tests, stderr and Esc headless).
  if (QGuiApplication::platformName() == "offscreen")
    return zdb::shell::ask_through_platform_dialogs(title, text, count, caption1, caption2, caption3);
  exec();
  return w::message_dialog.result;
}

void TDialog1::Button1Click() {
  w::message_dialog_button(1);
  accept();
}
void TDialog1::Button2Click() {
  w::message_dialog_button(2);
  accept();
}
void TDialog1::Button3Click() {
  w::message_dialog_button(3);
  accept();
}

void TDialog1::FormKeyPress(int key) {
  if (key != Qt::Key_Escape) return;
  w::message_dialog_escape();
  reject();
}

void TDialog1::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    guarded([&] { FormKeyPress(e->key()); });
    return;
  }
  QDialog::keyPressEvent(e);
}
