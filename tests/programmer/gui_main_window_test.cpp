// The programmer's main window offscreen: menus by tag, Abort turning into Quit, the verdict colours,
// the busy indicator in the output, keys, and the algorithm-source viewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "programmer/forms/TMainWin1.h"
#include "programmer/main_window.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/messages.h"

using namespace zdb;
using namespace zdb::programmer;

namespace {

struct GuiProgrammerMainWin : ::testing::Test {
  void SetUp() override {
    shell::reset_output_state();
    reset_programmer_state();
  }
  void TearDown() override { shell::app_state.busy = false; }
  std::vector<std::string> shown(const forms::TMainWin1& w) {
    std::vector<std::string> v;
    for (int i = 0; i < w.StatusList->count(); ++i) v.push_back(w.StatusList->item(i)->text().toStdString());
    return v;
  }
};

TEST_F(GuiProgrammerMainWin, MenusAbortAndVerdicts) {
  forms::TMainWin1 w;
  for (int tag : {18, 61, 62, 63, 71, 72}) {
    ASSERT_TRUE(w.menu_items.count(tag)) << tag;
    EXPECT_TRUE(w.menu_items[tag]->isVisible()) << tag;
  }
  EXPECT_FALSE(w.menu_items[11]->isVisible());
  EXPECT_FALSE(w.Panel1->isVisible());

  // While a command runs every item and button only asks for a stop.
  shell::app_state.busy = true;
  w.Exit1Click(18);
  EXPECT_TRUE(shell::app_state.stop_requested);
  shell::app_state.stop_requested = false;
  w.speed_buttons[0]->click();
  EXPECT_TRUE(shell::app_state.stop_requested);
  shell::app_state.stop_requested = false;
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&w, &esc);
  EXPECT_TRUE(shell::app_state.stop_requested);
  shell::app_state.busy = false;

  w.CflshCancelBtn->click();
  EXPECT_EQ(w.CflshCancelBtn->text(), "Quit");
  EXPECT_EQ(programmer_state.script_exit_code, 1);

  programmer_state.stay_open_switch = true;
  EXPECT_THROW(end_script(33), shell::CommandException);
  w.refresh();
  EXPECT_EQ(w.StatusPanel->text(), "ERROR 33 during script!");
  EXPECT_EQ(w.StatusPanel->styleSheet(), "color: #800000");  // dark red
  EXPECT_EQ(shown(w).back(), "ERROR 33 during script!");
  EXPECT_THROW(end_script(0), shell::CommandException);
  w.refresh();
  EXPECT_EQ(w.StatusPanel->text(), "SUCCESS - All programming steps completed.");
  EXPECT_EQ(w.StatusPanel->styleSheet(), "color: #000080");  // navy

  w.Exit1Click(71);
  EXPECT_EQ(shown(w).back(), "Help file not found.");
}

TEST_F(GuiProgrammerMainWin, BusyIndicatorEditsTheOpenLine) {
  forms::TMainWin1 w;
  shell::status_write("Delaying.");
  twiddle_start();
  w.Timer2Timer();
  w.Timer2Timer();
  EXPECT_EQ(shown(w).back(), "Delaying. |");  // each step takes back the character before
  twiddle_stop();
  shell::status_writeln("Done.");
  w.refresh();
  EXPECT_EQ(shown(w).back(), "Delaying.  Done.");
}

TEST_F(GuiProgrammerMainWin, AlgorithmSourceViewer) {
  forms::TAlgorithm_Source_window v;
  EXPECT_EQ(v.windowTitle(), "Show Algorithm Source");
  programmer_state.algorithm_source = {"COMMENT1=ours/", "S3150030000000"};
  v.FormShow();
  ASSERT_EQ(v.ListBox1->count(), 2);
  EXPECT_EQ(v.ListBox1->item(1)->text(), "S3150030000000");
  v.open();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&v, &esc);
  EXPECT_EQ(v.result(), 1);
}

}  // namespace
