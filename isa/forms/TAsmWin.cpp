#include "isa/forms/TAsmWin.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include "isa/assembler.h"
#include "isa/assembler_window.h"

using namespace zdb::isa;

TAsmWin::TAsmWin(QWidget* parent)
    : QWidget(parent), assembly_address(asm_window_state().assembly_address) {
  setWindowTitle("Assembly Window");
  setFont(QFont("System"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  Label1 = new QLabel("Current Instruction", this);
  Label2 = new QLabel("NOP", this);
  Label3 = new QLabel("New Instruction", this);
  Label4 = new QLabel("Address", this);
  Label5 = new QLabel("$0100", this);
  Label6 = new QLabel("Error in Instruction", this);
  Label6->setStyleSheet("color: red");
  Label6->hide();
  Edit1 = new QLineEdit("NOP", this);
  Label3->setBuddy(Edit1);
  Edit1->setMaxLength(80);
  Button1 = new QPushButton("Enter", this);
  Button1->setDefault(true);
  Button2 = new QPushButton("Exit", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label4, 0, 0);
  grid->addWidget(Label5, 0, 1);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(Label2, 1, 1, 1, 2);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(Edit1, 2, 1, 1, 2);
  grid->addWidget(Label6, 3, 0, 1, 3);
  grid->addWidget(Button1, 4, 1);
  grid->addWidget(Button2, 4, 2);
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Button2);

  // Key preview: the form sees Enter and Esc before the edit box does.
  Edit1->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

int TAsmWin::ShowModal() {
  ModalResult = 0;
  setWindowModality(Qt::ApplicationModal);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    adjustSize();
    move(r.center() - rect().center());
  }
  show();
  FormShow();
  QEventLoop loop;
  loop_ = &loop;
  if (ModalResult == 0) loop.exec();
  loop_ = nullptr;
  hide();
  return ModalResult;
}

void TAsmWin::set_modal_result(int result) {
  ModalResult = result;
  if (loop_) loop_->quit();
}

void TAsmWin::FormShow() {
  Label6->hide();
  setPalette(QApplication::palette());
  show_state();
}

void TAsmWin::show_state() {
  Label5->setText(QString::fromStdString(asm_address_text(assembly_address)));
  Label2->setText(QString::fromStdString(asm_instruction_text(assembly_address)));
  Edit1->setText(Label2->text());
  Edit1->setFocus();
  Edit1->selectAll();
}

void TAsmWin::Button1Click() {
  try {
    const QString text = Edit1->text();
    bool ok = AssembleString(text.toStdString());
    Label6->setVisible(!ok);
    if (text.trimmed() == ".") set_modal_result(2);
    show_state();
  } catch (...) {
    Label6->show();  // nothing crosses the slot; the line counts as failed
  }
}

void TAsmWin::leave(int result) {
  try {
    asm_window_exit_echo();
  } catch (...) {
  }
  set_modal_result(result);
}

void TAsmWin::Button2Click() { leave(2); }

void TAsmWin::FormKeyPress(int& key) {
  if (key != 27) return;
  key = 0;  // swallowed
  leave(1);
}

void TAsmWin::FormClose() {}

bool TAsmWin::AssembleString(const std::string& line) { return zdb::isa::AssembleString(line); }

uint8_t TAsmWin::AssembleOld(uint32_t address) { return zdb::isa::AssembleOld(address); }

bool TAsmWin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Escape) {
      int key = 27;
      FormKeyPress(key);
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Button1->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TAsmWin::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    int key = 27;
    FormKeyPress(key);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TAsmWin::closeEvent(QCloseEvent* event) {
  FormClose();
  if (loop_ && ModalResult == 0) Button2Click();  // closing the window leaves it as Exit does
  event->accept();
}
