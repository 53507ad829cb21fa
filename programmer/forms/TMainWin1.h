#pragma once
// The programmer's main window: the Abort/Quit button and the verdict panel above the status
// window's output, the menus by tag, and the two timers (the run, the busy indicator).
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <map>

#include "shell/messages.h"

namespace zdb::programmer::forms {

class TMainWin1 : public QMainWindow, public shell::OutputSink {
 public:
  TMainWin1();
  ~TMainWin1() override;

  QWidget* Panel1 = nullptr;  // the hidden speed-button bar
  QWidget* Panel2 = nullptr;
  QPushButton* CflshCancelBtn = nullptr;
  QLabel* StatusPanel = nullptr;
  QListWidget* StatusList = nullptr;  // the status window's output
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  std::map<int, QAction*> menu_items;  // by tag
  std::vector<QPushButton*> speed_buttons;

  void FormCreate();
  void CflshCancelBtnClick();
  void Exit1Click(int tag);
  void ChooseModuleButtonClick();
  void Timer1Timer();
  void Timer2Timer();
  // Copies the model (button, panel, new output lines) into the widgets.
  void refresh();

  void output_changed(const shell::ResponseList&) override { dirty_ = true; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Ends the program with code (the message loop returns it).
  void halt(int code);
  QAction* add_item(QMenu* menu, const char* caption, int tag, bool visible);
  bool dirty_ = false;
  uint64_t shown_ = 0;
  shell::OutputSink* previous_output_ = nullptr;
};

class TAlgorithm_Source_window : public QDialog {
 public:
  TAlgorithm_Source_window();
  QListWidget* ListBox1 = nullptr;
  QPushButton* Done_Button = nullptr;
  void FormShow();  // the lines of the current algorithm file
  void Done_ButtonClick() { done(1); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace zdb::programmer::forms
