// The debugger's frame: tool bar and main menu; every click becomes a command line.
#pragma once

#include <QMainWindow>
#include <map>
#include <string>

class QAction;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

class TMainWin1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainWin1(QWidget* parent = nullptr);
  ~TMainWin1() override;

  QToolBar* Panel1;
  QMenu* Windows1;
  QMenu* DebugHints1;
  QTimer* MessageTimer;
  std::map<std::string, QToolButton*> buttons;
  std::map<std::string, QAction*> button_actions;  // their places on the tool bar (visibility)
  std::map<std::string, QAction*> items;

  void SpeedButton1Click(int tag);
  void Exit1Click(int tag);
  void Windows1Click();
  void update_hint_menu();
  // Enables a button or menu item by its component name (the status flags' setters use it).
  void set_control_enabled(const std::string& name, bool enabled);
  void show_beta_buttons();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate();
  void build_tool_bar();
  void build_menu();
  void toggle_window(const std::string& name, int index);
};
