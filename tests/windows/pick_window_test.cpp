// The pick window's model: sizes, preselection, short rows, hot keys, accepting and cancelling; the
// message dialog's button rules.
#include <gtest/gtest.h>

#include "shell/shell_fixture.h"
#include "windows/message_dialog.h"
#include "windows/pick_window.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

// Every character is 6 pixels wide, rows are 13 high, the screen 800 wide; the "user" acts in answer().
struct fake_pick_view final : pick_window_view {
  // screen can be changed per case. answer runs while the modal is open, and its result stands for
  // OK (true) or Cancel (false).
  int screen = 800;
  std::function<bool()> answer = [] { return true; };
  int text_width(const std::string& t) override { return static_cast<int>(t.size()) * 6; }
  int row_height() override { return 13; }
  int screen_width() override { return screen; }
  bool show_pick_modal() override { return answer(); }
  void pick_colors_changed() override {}
};

// rows feeds the pick through a callback. Row numbers given to the callback start at 1, hence r -
// 1.
struct PickWindowTest : ShellTest {
  fake_pick_view view;
  std::vector<std::string> rows;
  void SetUp() override {
    ShellTest::SetUp();
    reset_pick_window();
    pick_window_form.install(view);
  }
  void TearDown() override {
    pick_window_form.uninstall();
    ShellTest::TearDown();
  }
  bool pick(uint16_t& choice) {
    return pick_from_list([this](uint32_t r, std::string& t) { t = rows[r - 1]; },
                          static_cast<uint32_t>(rows.size()), "Regs", choice);
  }
};

// Worked numbers from the table: height is 13 per row up to 11 rows plus 95, so 12 rows still give
// 13*11+95, but 12 rows add 35 to the width. 100 characters of 6 px give 600+12+25, 200 characters
// are capped at the screen, 800-35, and no rows give height 95.
TEST_F(PickWindowTest, SizeFollowsRowsAndTheWidestText) {
  struct size_case {
    size_t rows;
    size_t text_chars;
    int screen;
    int width, height;
  } cases[] = {
      {1, 5, 800, 277 + 25, 13 + 95},
      {11, 5, 800, 277 + 25, 13 * 11 + 95},
      {12, 5, 800, 277 + 35 + 25, 13 * 11 + 95},
      {3, 100, 800, 600 + 12 + 25, 3 * 13 + 95},     // wider than the base
      {3, 200, 800, 800 - 35, 3 * 13 + 95},          // wider than the screen
      {0, 0, 800, 277 + 25, 95},
  };
  for (const auto& c : cases) {
    rows.assign(c.rows, std::string(c.text_chars, 'W'));
    view.screen = c.screen;
    // The checks run inside the modal, while the form's sizes are set. Returning false cancels,
    // and pick still returns true.
    view.answer = [&] {
      EXPECT_EQ(pick_window.form_width, c.width) << c.rows << " rows of " << c.text_chars;
      EXPECT_EQ(pick_window.form_height, c.height) << c.rows << " rows";
      EXPECT_TRUE(pick_window.cancel_visible);
      return false;
    };
    uint16_t choice = 1;
    EXPECT_TRUE(pick(choice));
  }
}

TEST_F(PickWindowTest, PreselectionChoiceAndCancel) {
  rows = {"ALPHA", "BETA", "GAMMA"};
  // choice is 1-based and 0 means none. An out-of-range 4 falls back to the first row just as 0
  // does, and OK returns selected+1.
  for (auto [in, selected] : std::vector<std::pair<uint16_t, int>>{{0, 0}, {2, 1}, {3, 2}, {4, 0}}) {
    uint16_t choice = in;
    int seen = -2;
    view.answer = [&] {
      seen = pick_window.selected;
      return true;
    };
    ASSERT_TRUE(pick(choice));
    EXPECT_EQ(seen, selected) << in;
    EXPECT_EQ(choice, selected + 1);
    // Code 24 marks an OK. A cancel leaves 'c' and keeps the caller's choice even though the
    // selection was moved.
    EXPECT_EQ(pick_window.pick_code, 24);
    EXPECT_TRUE(pick_window.pick_item_list.empty());  // the rows end with the pick
  }
  uint16_t choice = 3;
  view.answer = [] {
    pick_window.selected = 0;  // moved, then cancelled
    return false;
  };
  ASSERT_TRUE(pick(choice));
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(pick_window.pick_code, 'c');
}

TEST_F(PickWindowTest, ShortRowsAndPaddedRowText) {
  rows = {"A", "", " \tB ", "CD"};
  view.answer = [] {
    // As these rows show, "A", "" and " \tB " get ".." appended while "CD" stays as it is.
    EXPECT_EQ(pick_window.pick_item_list, (std::vector<std::string>{"A..", "..", " \tB ..", "CD"}));
    // A list width of 2+7*6 with 7 px characters leaves room for 6 characters, so row texts are
    // padded to 6.
    pick_set_list_width(2 + 7 * 6, 7);  // 6 characters
    EXPECT_EQ(pick_row_text(0), "A..   ");
    EXPECT_EQ(pick_row_text(9), "      ");  // beyond the list: blanks
    EXPECT_FALSE(pick_row_protected(0));
    return false;
  };
  uint16_t choice = 0;
  pick(choice);
}

TEST_F(PickWindowTest, HotKeys) {
  // Matching skips leading blanks and ignores case. A second key extends the prefix. A key with no
  // match clears the pending letter and leaves the selection where it is.
  rows = {"  zeta", "ABC", "ax", "abd", "B", "A"};
  view.answer = [] {
    pick_form_show();
    EXPECT_EQ(pick_window.hot_key_label, "  ");
    struct step {
      char typed;
      int selected;
      const char* label;
    } steps[] = {
        {'a', 1, "A_"}, {'b', 1, "AB"}, {'a', 1, "A_"}, {'x', 2, "AX"},  // first A, then AB, then AX
        {'z', 0, "Z_"},                                                  // leading blanks do not count
        {'q', 0, "  "},                                                  // no row: selection stays
        {'b', 4, "B_"}, {'.', 4, "B."},                                  // "B.." reached by B then .
        {'a', 1, "A_"}, {'q', 1, "  "},                                  // no AQ, no Q: pending letter cleared
    };
    for (const auto& s : steps) {
      pick_char_to_item(s.typed);
      EXPECT_EQ(pick_window.selected, s.selected) << s.typed;
      EXPECT_EQ(pick_window.hot_key_label, s.label) << s.typed;
    }
    return true;
  };
  uint16_t choice = 1;
  pick(choice);
  // The last key left row index 1 selected, so OK returns choice 2.
  EXPECT_EQ(choice, 2);
}

// With no rows nothing is selected (-1), so OK and double-click keep the window open and a cancel
// leaves choice at 5.
TEST_F(PickWindowTest, OkNeedsASelectedRowAndZeroRowsCancel) {
  rows.clear();
  view.answer = [] {
    EXPECT_EQ(pick_window.selected, -1);
    EXPECT_FALSE(pick_ok());  // stays open
    EXPECT_FALSE(pick_double_click());
    pick_char_to_item('A');  // no rows: nothing happens
    return false;
  };
  uint16_t choice = 5;
  EXPECT_TRUE(pick(choice));
  EXPECT_EQ(pick_window.pick_code, 'c');
  EXPECT_EQ(choice, 5);
}

// With no form installed, the preselected row is taken and reported on stderr. An empty list takes
// Cancel: picked is false, though the call still returns true.
TEST_F(PickWindowTest, NobodyToAnswerTakesThePreselectedRow) {
  no_pick_window_form none;
  pick_window_form.install(none);
  std::vector<std::string> list{"one", "two", "three"};
  int choice = 2;
  bool picked = false;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(pick_from_strings(list, "MODULES", choice, picked));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MODULES: nobody to answer, row 2 taken.\n");
  EXPECT_TRUE(picked);
  EXPECT_EQ(choice, 2);
  list.clear();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(pick_from_strings(list, "MODULES", choice, picked));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MODULES: nobody to answer, Cancel taken.\n");
  EXPECT_FALSE(picked);
}

TEST_F(PickWindowTest, MessageDialogButtons) {
  // Only button counts from 1 to 3 are accepted, and 0 or 4 prepares nothing.
  EXPECT_FALSE(prepare_message_dialog("T", "M", 0, "a", "b", "c"));
  EXPECT_FALSE(prepare_message_dialog("T", "M", 4, "a", "b", "c"));
  // Nothing reaches a box for a bad count.
  EXPECT_EQ(shell::show_message_dialog("T", "M", 4, "a", "b", "c"), -1);
  EXPECT_TRUE(dialogs.shown.empty());
  // A count of 2 shows the first two buttons, and the third caption is unused.
  ASSERT_TRUE(prepare_message_dialog("Value Modified!", "Save?", 2, "&Yes", "&No", "ignored"));
  EXPECT_EQ(message_dialog.button_visible, (std::array<bool, 3>{true, true, false}));
  EXPECT_EQ(message_dialog.result, -1);
  // Pressing a hidden button leaves the result unchanged. Escape sets it back to -1.
  message_dialog_button(3);  // hidden: no effect
  EXPECT_EQ(message_dialog.result, -1);
  message_dialog_button(2);
  EXPECT_EQ(message_dialog.result, 2);
  message_dialog_escape();
  EXPECT_EQ(message_dialog.result, -1);
}

}  // namespace
}  // namespace zdb::test
