// TDialog1: the message dialog ("Dialog"): a word-wrapped message over up to three buttons of the
// caller's captions. While it exists it answers show_message_dialog.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "shell/message_dialog.h"

class TDialog1 : public QDialog, public zdb::shell::message_dialog_view {
  Q_OBJECT
 public:
  explicit TDialog1(QWidget* parent = nullptr);
  ~TDialog1() override;

  int run_message_dialog(const std::string& title, const std::string& text, int count, const std::string& caption1,
                         const std::string& caption2, const std::string& caption3) override;

  QLabel* Label1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void FormKeyPress(int key);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  zdb::shell::message_dialog_view* previous_ = nullptr;
};
