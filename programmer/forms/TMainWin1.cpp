#include "programmer/forms/TMainWin1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "programmer/main_window.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/forms/window_placement.h"
#include "platform/forms/fixed_font.h"

namespace zdb::programmer::forms {

namespace {

// A stored BGR colour value (0x00BBGGRR) as a Qt colour.
QString css_colour(uint32_t bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)).name();
}

}  // namespace

TMainWin1::TMainWin1() {
  setObjectName("TMainWin1");
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  Panel1 = new QWidget(central);
  auto* bar = new QHBoxLayout(Panel1);
  for (const char* name : {"ChooseModuleButton", "SpecifySrecButton", "EraseModuleButton", "ProgramModuleButton",
                           "BlankCheckModuleButton", "UploadModuleButton", "ShowModuleButton", "BackToEditorButton",
                           "HelpButton", "VerifyModuleButton", "ResetProcessorButton", "ShowSourceButton",
                           "SpecifySerialButton", "ProgramSerialbutton", "ProgramTrimButton"}) {
    auto* b = new QPushButton(Panel1);
    b->setObjectName(name);
    bar->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, [this] { ChooseModuleButtonClick(); });
    speed_buttons.push_back(b);
  }
  Panel1->hide();
  Panel2 = new QWidget(central);
  Panel2->setFixedHeight(34);
  auto* p2 = new QHBoxLayout(Panel2);
  CflshCancelBtn = new QPushButton("Abort", Panel2);
  CflshCancelBtn->setObjectName("CflshCancelBtn");
  StatusPanel = new QLabel(Panel2);
  p2->addWidget(CflshCancelBtn);
  p2->addWidget(StatusPanel, 1);
  Panel2->hide();
  StatusList = new QListWidget(central);
  StatusList->setFont(zdb::platform::fixed_pitch_font());
  layout->addWidget(Panel1);
  layout->addWidget(Panel2);
  layout->addWidget(StatusList, 1);
  setCentralWidget(central);
  QObject::connect(CflshCancelBtn, &QPushButton::clicked, [this] { CflshCancelBtnClick(); });

  QMenu* file = menuBar()->addMenu("&File");
  add_item(file, "&Specify Object File", 11, false);
  add_item(file, "Show Algorithm Source", 12, true);
  add_item(file, "&Open Logfile", 16, false);
  add_item(file, "&Close Logfile", 17, false);
  add_item(file, "E&xit", tag_exit, true)->setShortcut(QKeySequence("Alt+X"));
  QMenu* windows = menuBar()->addMenu("&Windows");
  add_item(windows, "&Change Colors ...", tag_colours, true);
  add_item(windows, "&Reload Desktop", tag_reload_desktop, true);
  add_item(windows, "&Save Desktop", tag_save_desktop, true);
  QMenu* help = menuBar()->addMenu("&Help");
  add_item(help, "&Contents", tag_help, true)->setShortcut(QKeySequence(Qt::Key_F1));
  add_item(help, "&About", tag_about, true);

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  Timer1->setInterval(100);
  QObject::connect(Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
  Timer2 = new QTimer(this);
  Timer2->setInterval(200);
  QObject::connect(Timer2, &QTimer::timeout, [this] { Timer2Timer(); });
  Timer2->start();
  previous_output_ = shell::command_output.replace(*this);
}

TMainWin1::~TMainWin1() {
  if (&shell::command_output() == this) shell::command_output.restore(previous_output_);
}

QAction* TMainWin1::add_item(QMenu* menu, const char* caption, int tag, bool visible) {
  QAction* a = menu->addAction(caption);
  a->setData(tag);
  a->setVisible(visible);
  QObject::connect(a, &QAction::triggered, [this, tag] { Exit1Click(tag); });
  menu_items[tag] = a;
  return a;
}

void TMainWin1::FormCreate() {
  QApplication::setApplicationName(programmer_title);
  setGeometry(0, 0, 800, 600);
  shell::window_placement_record p = zdb::forms::placement_of(this);
  p.visible = true;
  shell::read_window_placement(desktop_file_name, main_window_section, p, true);
  zdb::forms::apply_placement(this, p, main_window_section);
  setWindowTitle(QString("%1 for Forgebench - %2").arg(programmer_title, programmer_version));
  Panel2->show();
  setVisible(!programmer_state.hide_application);
  refresh();
}

void TMainWin1::halt(int code) {
  Timer1->stop();
  QApplication::exit(code);
}

void TMainWin1::CflshCancelBtnClick() {
  try {
    cancel_button_click();
  } catch (const ProgrammerHalt& h) {
    halt(h.code);
  }
  refresh();
}

void TMainWin1::Exit1Click(int tag) {
  switch (exit1_click(tag)) {
    case menu_action::close_window: close(); break;
    case menu_action::reload_desktop: {
      shell::window_placement_record p = zdb::forms::placement_of(this);
      shell::read_window_placement(desktop_file_name, main_window_section, p, true);
      zdb::forms::apply_placement(this, p, main_window_section);
      break;
    }
    case menu_action::save_desktop:
      shell::write_window_placement(desktop_file_name, main_window_section, zdb::forms::placement_of(this), true);
      break;
    case menu_action::colour_dialog:  // no colour dialog is linked into the programmer: nothing changes
    case menu_action::help_contents:
    case menu_action::about_box:
    case menu_action::none: break;
  }
  refresh();
}

void TMainWin1::ChooseModuleButtonClick() { choose_module_button_click(); }

void TMainWin1::Timer1Timer() {
  Timer1->stop();
  if (shell::app_state.exiting) return;
  try {
    run_script();
  } catch (const ProgrammerHalt& h) {
    refresh();
    halt(h.code);
    return;
  }
  refresh();
  if (programmer_state.main_window.quit_button) {
    CflshCancelBtn->setFocus();
    activateWindow();
  }
}

void TMainWin1::Timer2Timer() {
  twiddle_step();
  refresh();
}

void TMainWin1::refresh() {
  const auto& m = programmer_state.main_window;
  CflshCancelBtn->setText(m.quit_button ? "Quit" : "Abort");
  StatusPanel->setText(QString::fromStdString(m.panel_text));
  StatusPanel->setStyleSheet(m.panel_text.empty() ? QString() : "color: " + css_colour(m.panel_colour));
  if (!dirty_) return;
  const auto& list = shell::output_state.output;
  const uint64_t first_kept = list.total_added() - list.size();
  // The last line shown may have been open and grown since: it is shown again.
  if (StatusList->count() > 0 && shown_ > first_kept) {
    delete StatusList->takeItem(StatusList->count() - 1);
    --shown_;
  }
  shown_ = std::max(shown_, first_kept);
  for (; shown_ < list.total_added(); ++shown_)
    StatusList->addItem(QString::fromStdString(shell::without_markers(list.line(size_t(shown_ - first_kept)))));
  while (StatusList->count() > int(shell::ResponseList::capacity)) delete StatusList->takeItem(0);
  StatusList->scrollToBottom();
  dirty_ = false;
}

void TMainWin1::closeEvent(QCloseEvent* e) {
  if (!form_close()) {
    e->ignore();
    return;
  }
  e->accept();
  halt(programmer_state.script_exit_code);
}

void TMainWin1::keyPressEvent(QKeyEvent* e) {
  const int key = e->key() == Qt::Key_Escape ? 27 : e->text().isEmpty() ? 0 : e->text().at(0).unicode();
  if (key == 0 || shell::app_state.exiting) {
    QApplication::beep();
    return;
  }
  status_key_press(key);
}

TAlgorithm_Source_window::TAlgorithm_Source_window() {
  setObjectName("TAlgorithm_Source_window");
  setWindowTitle("Show Algorithm Source");
  resize(811, 480);
  auto* layout = new QVBoxLayout(this);
  ListBox1 = new QListWidget(this);
  ListBox1->setFont(QFont("Courier"));
  Done_Button = new QPushButton("&Done", this);
  layout->addWidget(ListBox1, 1);
  layout->addWidget(Done_Button);
  QObject::connect(Done_Button, &QPushButton::clicked, [this] { Done_ButtonClick(); });
}

void TAlgorithm_Source_window::FormShow() {
  ListBox1->clear();
  for (const auto& l : programmer_state.algorithm_source) ListBox1->addItem(QString::fromStdString(l));
}

void TAlgorithm_Source_window::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) done(1);
  else QDialog::keyPressEvent(e);
}

}  // namespace zdb::programmer::forms
