// The pick window and the message dialog offscreen: keys reach the hot keys, OK and Cancel close,
// nobody to answer takes the defaults; while TDialog1 exists it answers show_message_dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "shell/shell_fixture.h"
#include "windows/forms/TDialog1.h"
#include "windows/forms/TPickWIndow1.h"
#include "windows/message_dialog.h"
#include "windows/window_colors.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

// Each test starts with the pick window and the colour dialog reset and the window colour registry
// installed in the shell seam. The colour dialog list is created in SetUp and destroyed in
// TearDown, before the shell fixture tears down.
struct GuiPickWindow : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    reset_pick_window();
    reset_color_dialog();
    shell::window_colors.install(window_color_registry());
    color_dialog_create();
  }
  void TearDown() override {
    color_dialog_destroy();
    ShellTest::TearDown();
  }
};

// sendEvent delivers the press synchronously, so its effect can be checked on the next line; the
// text argument carries the typed letter for the hot-key handler.
void key(QWidget* w, int k, const QString& text) {
  QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &e);
}

TEST_F(GuiPickWindow, RowsKeysAndTheOffscreenDefault) {
  TPickWIndow1 form;
  ASSERT_TRUE(pick_window_form.installed());
  ASSERT_EQ(color_dialog.color_item_list.size(), 3u);
  EXPECT_EQ(color_dialog.color_item_list[1].name, "Popup Selection Windows - Selected");
  std::vector<std::string> rows{"MCR", "MSR", "PCR", "X"};
  uint16_t choice = 3;
  testing::internal::CaptureStderr();
  // Rows are asked for by a 1-based number, hence rows[r - 1]. Offscreen nobody answers, so the
  // call keeps the given choice 3, reports that on stderr, and still counts as shown.
  const bool shown = pick_from_list(
      [&](uint32_t r, std::string& t) { t = rows[r - 1]; }, 4, "Registers", choice);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Registers: nobody to answer, row 3 taken.\n");
  EXPECT_TRUE(shown);
  EXPECT_EQ(pick_window.pick_code, 24);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(form.windowTitle(), "Registers");
  // For four rows the form is 4 * row_height() + 95 high.
  EXPECT_EQ(form.height(), 4 * form.row_height() + 95);

  // Drive the open form by hand: the rows, the hot keys, OK.
  pick_window.pick_item_list = {"MCR", "MSR", "PCR", "X.."};
  // The list is replaced directly, so the model must be told to reload before the view shows the
  // new rows.
  form.findChild<pick_list_model*>()->reload();
  form.FormShow();
  EXPECT_EQ(form.Label1->text(), "  ");
  // The hot keys build up in Label1: "m" then "s" reads "MS" and moves the selection to row 1, the
  // first row starting with MS (MSR).
  key(form.ListBox1, Qt::Key_M, "m");
  key(form.ListBox1, Qt::Key_S, "s");
  EXPECT_EQ(form.Label1->text(), "MS");
  EXPECT_EQ(form.ListBox1->currentIndex().row(), 1);
  // Moving the view's current index by hand writes the row into pick_window.selected.
  form.ListBox1->setCurrentIndex(form.ListBox1->model()->index(3, 0));  // the user moves with the arrows
  EXPECT_EQ(pick_window.selected, 3);
  EXPECT_TRUE(form.ListBox1->model()->index(3, 0).data().toString().startsWith("X.."));
  form.OKBtnClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// While TDialog1 exists it is the message dialog form; once it is destroyed the earlier form is
// back.
TEST_F(GuiPickWindow, MessageDialogAnswersWhileItExists) {
  shell::message_dialog_view* const before = &shell::message_dialog_form();
  {
    TDialog1 form;
    ASSERT_EQ(&shell::message_dialog_form(), static_cast<shell::message_dialog_view*>(&form));
    // Offscreen nobody presses its buttons: the platform's boxes (here the test's script) answer.
    dialogs.choice_answers.push_back(1);
    EXPECT_EQ(shell::show_message_dialog("Logfile Already Exists!", "Overwrite?", 3, "&Overwrite", "&Append",
                                         "&Cancel"),
              2);
    EXPECT_EQ(form.windowTitle(), "Logfile Already Exists!");
    EXPECT_TRUE(form.Button3->isVisibleTo(&form));
    EXPECT_EQ(form.Button2->text(), "&Append");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The button captions reach the platform box joined with '|'.
    EXPECT_EQ(dialogs.shown[0].request.filter, "&Overwrite|&Append|&Cancel");

    // With a count of 2 the third button is hidden.
    form.run_message_dialog("Value Modified!", "Keep?", 2, "&Yes", "&No", "x");
    EXPECT_FALSE(form.Button3->isVisibleTo(&form));
    // Button2 sets the result to 2, and Escape then sets it to -1.
    form.Button2Click();
    EXPECT_EQ(message_dialog.result, 2);
    form.FormKeyPress(Qt::Key_Escape);
    EXPECT_EQ(message_dialog.result, -1);
    // A count of 0 returns -1 at once.
    EXPECT_EQ(form.run_message_dialog("T", "M", 0, "a", "", ""), -1);
  }
  EXPECT_EQ(&shell::message_dialog_form(), before);
}

}  // namespace
}  // namespace zdb::test
