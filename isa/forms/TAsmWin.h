// Assembly window: patch target code one instruction at a time. The texts and the steps
// come from the Qt-free model in isa/assembler_window.h.
#pragma once
#include <QWidget>
#include <cstdint>
#include <string>

class QEventLoop;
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

  // The target address of the instruction shown and of the next line; kept by the model so
  // that the ASM command in a macro file patches from the same place.
  uint32_t& assembly_address;
  // 0 while open; 1 after Esc, 2 after Exit or a line ".".
  int ModalResult = 0;

  // Shows the window modally and returns its modal result.
  int ShowModal();

  void FormShow();
  void FormKeyPress(int& key);
  void FormClose();
  void Button1Click();
  void Button2Click();
  bool AssembleString(const std::string& line);
  uint8_t AssembleOld(uint32_t address);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void show_state();
  void set_modal_result(int result);
  // Echoes the closing "." and ends the window with result.
  void leave(int result);
  QEventLoop* loop_ = nullptr;
};
