// The debugger's frame: tool bar and main menu; every click becomes a command line.
#pragma once

#include <QMainWindow>
#include <map>
#include <string>

#include "shell/command_services.h"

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
  // The shell reaches this window through main_window_ui while it exists.
  class ui_service : public zdb::shell::main_window_ui_service {
   public:
    explicit ui_service(TMainWin1& w) : w_(w) {}
    void set_control_enabled(std::string_view name, bool enabled) override {
      w_.set_control_enabled(std::string(name), enabled);
    }
    void close_main_window() override { w_.close(); }
    void show_beta_buttons() override { w_.show_beta_buttons(); }

   private:
    TMainWin1& w_;
  };
  ui_service ui_{*this};
  zdb::shell::main_window_ui_service* previous_ui_ = nullptr;

  void FormCreate();
  void build_tool_bar();
  void build_menu();
  void toggle_window(const std::string& name, int index);
};
