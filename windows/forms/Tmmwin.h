// Tmmwin: the "Modify Memory" dialog over the memory edit model of windows/memory_window.h.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "windows/memory_window.h"

class Tmmwin : public QDialog, public zdb::windows::memory_edit_view {
 public:
  explicit Tmmwin(QWidget* parent = nullptr);
  ~Tmmwin() override;

  QLineEdit* Edit1;       // address
  QLabel* Label3;         // present value
  QRadioButton* ByteRadio;
  QRadioButton* WordRadio;
  QRadioButton* LongRadio;
  QLineEdit* Edit2;       // new value
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* PrevBtn;   // "<<"
  QPushButton* StayBtn;   // "="
  QPushButton* NextBtn;   // ">>"

  void FormShow();
  void Edit1Exit();

  // memory_edit_view
  void show_fields() override;
  void close_dialog(bool ok) override;
  bool show_modal() override;

 private:
  void take_new_value();
  bool syncing_ = false;
  bool closing_ = false;
};
