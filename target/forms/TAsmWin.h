// Assembly window: patch target code one instruction at a time.
#pragma once
#include <QWidget>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class TAsmWin : public QWidget {
  Q_OBJECT
 public:
  explicit TAsmWin(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;

  uint32_t assembly_address = 0;
};
