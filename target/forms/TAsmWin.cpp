#include "target/forms/TAsmWin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TAsmWin::TAsmWin(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Assembly Window");
  Label1 = new QLabel("Current Instruction", this);
  Label2 = new QLabel("NOP", this);
  Label3 = new QLabel("New Instruction", this);
  Label4 = new QLabel("Address", this);
  Label5 = new QLabel("$0100", this);
  Label6 = new QLabel("Error in Instruction", this);
  Label6->hide();
  Edit1 = new QLineEdit("NOP", this);
  Edit1->setMaxLength(80);
  Button1 = new QPushButton("Enter", this);
  Button2 = new QPushButton("Exit", this);
}
