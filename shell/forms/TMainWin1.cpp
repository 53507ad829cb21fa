#include "shell/forms/TMainWin1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/desktop_file.h"
#include "shell/hint_popup.h"
#include "shell/forms/form_guard.h"
#include "shell/forms/form_registry.h"
#include "shell/forms/window_placement.h"
#include "shell/host_commands.h"
#include "shell/hr_timer.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"

using namespace zdb;
using zdb::forms::guarded;

namespace {

// Short captions stand in for the original glyphs; the hint says what a button does.
const std::map<std::string, const char*> button_captions = {
    {"SpeedButton1", "Load"},        {"SpeedButton2", "Reload"},     {"Reset_button", "Reset"},
    {"step_button", "Step"},         {"stepfor_button", "MStep"},    {"go_button", "Go"},
    {"SpeedButton8", "Stop"},        {"hload_button", "HLoad"},      {"Hstep_button", "HStep"},
    {"HStepfor_button", "HMStep"},   {"hGO_button", "HGo"},          {"SpeedButton3", "MapLoad"},
    {"SpeedButton7", "Play"},        {"SpeedButton9", "Record"},     {"SpeedButton14", "StopMac"},
    {"SpeedButton10", "Log"},        {"SpeedButton15", "StopLog"},   {"SpeedButton16", "Reg"},
    {"SPRButton", "SPR"},            {"MMUButton", "MMU"},           {"hcs08DebugSetup", "Trig"},
    {"HCS08DebugArm", "Arm"},        {"HCS08DebugShow", "Data"},     {"SpeedButton13", "Help"},
    {"SpeedButton11", "Editor"},
};

// Buttons whose enabled state follows the status flags; the click guard leaves them alone.
bool follows_status(const std::string& name) {
  return name == "SpeedButton7" || name == "SpeedButton9" || name == "SpeedButton10" || name == "SpeedButton14" ||
         name == "SpeedButton15";
}

}  // namespace

TMainWin1::TMainWin1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("TMainWin1");
  build_tool_bar();
  build_menu();
  MessageTimer = new QTimer(this);
  connect(MessageTimer, &QTimer::timeout, this, [] { guarded([] { shell::poll_instance_messages(); }); });
  MessageTimer->start(100);
  previous_ui_ = shell::main_window_ui.replace(ui_);
  FormCreate();
}

TMainWin1::~TMainWin1() {
  shell::main_window_ui.restore(previous_ui_);
}

void TMainWin1::build_tool_bar() {
  Panel1 = new QToolBar(this);
  Panel1->setObjectName("Panel1");
  Panel1->setMovable(false);
  Panel1->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, Panel1);
  for (const auto& row : shell::tool_buttons) {
    auto* b = new QToolButton(Panel1);
    b->setObjectName(row.name);
    b->setText(button_captions.at(row.name));
    b->setToolTip(row.hint);
    b->setAutoRaise(true);
    const int tag = row.tag;
    const std::string name = row.name;
    connect(b, &QToolButton::clicked, this, [this, tag, name, b] {
      guarded([&] {
        // A button's own command may not start again while it runs.
        const bool guard = !follows_status(name) && tag != 7 && tag != 17;
        if (guard) b->setEnabled(false);
        struct enable_again {
          QToolButton* button;
          bool active;
          ~enable_again() {
            if (active) button->setEnabled(true);
          }
        } again{b, guard};
        SpeedButton1Click(tag);
      });
    });
    buttons[row.name] = b;
    button_actions[row.name] = Panel1->addWidget(b);
    button_actions[row.name]->setVisible(row.visible);
  }
  set_control_enabled("SpeedButton14", false);
  set_control_enabled("SpeedButton15", false);
}

void TMainWin1::build_menu() {
  std::map<std::string, QMenu*> menus;
  std::map<std::string, QMenu*> submenus;
  for (const auto& row : shell::menu_items) {
    QMenu*& top = menus[row.menu];
    if (!top) {
      top = menuBar()->addMenu(row.menu);
      if (std::string(row.menu) == "Debug Module") top->menuAction()->setVisible(false);
      if (std::string(row.menu) == "&Windows") {
        Windows1 = top;
        Windows1->setObjectName("Windows1");
        connect(Windows1, &QMenu::aboutToShow, this, [this] { guarded([&] { Windows1Click(); }); });
      }
    }
    QMenu* target = top;
    if (*row.submenu) {
      QMenu*& sub = submenus[row.submenu];
      if (!sub) {
        sub = top->addMenu(row.submenu);
        DebugHints1 = sub;
        connect(sub, &QMenu::aboutToShow, this, [this] { update_hint_menu(); });
      }
      target = sub;
    }
    if (std::string(row.caption) == "-") {
      target->addSeparator();
      continue;
    }
    QAction* a = target->addAction(row.caption);
    a->setObjectName(row.name);
    if (*row.shortcut) a->setShortcut(QKeySequence(row.shortcut));
    // The menu's keys (F7: the trace window, Ctrl+X: exit) answer in every window of the debugger, not only here.
    if (*row.shortcut) a->setShortcutContext(Qt::ApplicationShortcut);
    a->setVisible(row.visible);
    a->setEnabled(row.enabled);
    a->setCheckable(row.checkable);
    const int tag = row.tag;
    connect(a, &QAction::triggered, this, [this, tag] { guarded([&] { Exit1Click(tag); }); });
    items[row.name] = a;
  }
}

void TMainWin1::FormCreate() {
  items["DebugOptions1"]->setVisible(true);
  QApplication::setApplicationName(shell::program_title);
  shell::prepare_desktop_file(shell::app_state.desktop_file_name);
  move(0, 0);
  for (const char* n : {"SPRButton", "MMUButton", "SpeedButton10", "SpeedButton13", "SpeedButton15"})
    button_actions[n]->setVisible(true);
  items["MMUDisplay1"]->setVisible(true);
  items["SPRDisplay1"]->setVisible(true);
  resize(900, 80);
  auto p = forms::placement_of(this);
  p.visible = true;
  shell::read_window_placement(shell::app_state.desktop_file_name, "MAINWIN", p, true);
  forms::apply_placement(this, p, "MAINWIN");
  setWindowTitle(QStringLiteral("ZDBPPCNEXUS Debugger for Forgebench - ") + shell::program_version);
  items["MCUStatus1"]->setVisible(false);
  items["ScriptOptions1"]->setVisible(true);
}

void TMainWin1::set_control_enabled(const std::string& name, bool enabled) {
  if (auto b = buttons.find(name); b != buttons.end()) b->second->setEnabled(enabled);
  if (auto i = items.find(name); i != items.end()) i->second->setEnabled(enabled);
}

void TMainWin1::show_beta_buttons() {
  for (const char* n : {"hload_button", "Hstep_button", "HStepfor_button", "hGO_button"})
    button_actions[n]->setVisible(true);
}

void TMainWin1::SpeedButton1Click(int tag) {
  const shell::ui_action a = shell::speed_button_action(tag);
  shell::perform_action(a);
}

void TMainWin1::Exit1Click(int tag) {
  const shell::ui_action a = shell::menu_action(tag);
  if (shell::perform_action(a)) {
    if (a.kind == shell::ui_action_kind::hint_toggle) update_hint_menu();
    return;
  }
  if (a.kind == shell::ui_action_kind::toggle_window) {
    toggle_window(a.window, a.index);
  } else if (a.kind == shell::ui_action_kind::about) {
    if (auto* about = dynamic_cast<QDialog*>(forms::form_registry().find("TAboutBox"))) {
      if (QScreen* s = QGuiApplication::primaryScreen())
        about->move(s->geometry().center() - about->rect().center());
      about->exec();
      return;
    }
    QMessageBox box(QMessageBox::Information, "About",
                    QStringLiteral("ZDBPPCNEXUS Debugger for Forgebench\n") + shell::program_version, QMessageBox::Ok,
                    this);
    box.exec();
  }
}

void TMainWin1::toggle_window(const std::string& name, int index) {
  auto& r = forms::form_registry();
  if (index == 0) index = r.count(name);  // the last one of its kind
  if (name == "TVarWatch1" && index == 0) return;
  if (QWidget* w = r.find(name, index)) w->setVisible(!w->isVisible());
}

void TMainWin1::Windows1Click() {
  auto& r = forms::form_registry();
  auto mark = [&](const char* item, const std::string& form, int index) {
    QWidget* w = r.find(form, index);
    items[item]->setChecked(w && w->isVisible());
    return w != nullptr;
  };
  mark("Code11", "TDIS_CODE1", 1);
  mark("Code21", "TDIS_CODE1", 2);
  items["Memory11"]->setVisible(mark("Memory11", "TMemWin", 1));
  items["Memory21"]->setVisible(mark("Memory21", "TMemWin", 2));
  const int vars = r.count("TVarWatch1");
  items["Variables11"]->setVisible(vars > 0);
  items["Variables21"]->setVisible(vars > 0);
  mark("Variables11", "TVarWatch1", 1);
  mark("Variables21", "TVarWatch1", vars);
  mark("Status1", "Tstatus1", 1);
  mark("CPU1", "TCPUWin", 1);
  mark("Stack1", "Tstackzdbwin", 1);
  mark("Breakpoints1", "TBreakWin1", 1);
  update_hint_menu();
}

void TMainWin1::update_hint_menu() {
  const auto& o = shell::hint_options();
  const bool on = !o.hints_disabled;
  items["DebugHintsEnabled1"]->setChecked(on);
  const std::pair<const char*, bool> rows[] = {{"HintPopup1", o.show_as_popup},
                                               {"HintStatus1", o.show_in_command_window},
                                               {"HintCaption1", o.show_as_caption}};
  for (const auto& [n, flag] : rows) {
    items[n]->setEnabled(on);
    items[n]->setChecked(flag);
  }
}

void TMainWin1::closeEvent(QCloseEvent* event) {
  bool accept = shell::console_state.terminating;  // the program is ending anyway: no question
  if (!accept) guarded([&] { accept = shell::form_close_query(); });
  if (!accept) {
    event->ignore();
    return;
  }
  event->accept();
  shell::request_termination();
}

void TMainWin1::keyPressEvent(QKeyEvent* event) {
  if (event->text().size() == 1 && event->text()[0].unicode() < 256) {
    char key = static_cast<char>(event->text()[0].unicode());
    guarded([&] { shell::redirect_key_to_command_window(key); });
    return;
  }
  QMainWindow::keyPressEvent(event);
}
