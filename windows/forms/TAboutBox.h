// TAboutBox: the About box of the debugger (and, with its own texts, of the flash programmer).
#pragma once
#include <QDialog>

class QLabel;

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr, bool programmer = false);

  QLabel* ProductName = nullptr;
  QLabel* ProductShadow = nullptr;
  QLabel* Version = nullptr;
  QLabel* OSLabel = nullptr;
};
