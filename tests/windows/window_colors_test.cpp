// The colour registry: keys, what registration and LOADDESK apply, SAVEDESK's keys and its error box,
// the dialog's steps as a state table, and COLORS through the command window.
#include <gtest/gtest.h>

#include <tuple>

#include "shell/shell_fixture.h"
#include "shell/desktop_file.h"
#include "shell/forms/shell_hooks.h"
#include "platform/ini_file.h"
#include "windows/window_colors.h"

namespace zdb::test {
namespace {

using namespace zdb::windows;

// One call of the colour setter: item number and foreground/background pair. The defaulted == lets
// EXPECT_EQ compare whole vectors.
struct call {
  int item;
  uint32_t fg, bg;
  bool operator==(const call&) const = default;
};

// Installs a no-op dialog form, the registry as window_colors and the form desk service, then
// creates the dialog's item list, without which registration adds nothing and beeps.
struct ColorRegistryTest : ShellTest {
  std::vector<call> calls;
  no_color_dialog_form no_form;

  void SetUp() override {
    ShellTest::SetUp();
    reset_color_dialog();
    color_dialog_form.install(no_form);
    shell::window_colors.install(window_color_registry());
    shell::desk.install(forms::form_desk_service());
    color_dialog_create();
  }
  void TearDown() override {
    color_dialog_destroy();
    color_dialog_form.uninstall();
    ShellTest::TearDown();
  }
  // Returns a setter that logs each call, so a test sees which registrations and loads actually
  // applied colours.
  set_window_color_proc recorder() {
    return [this](int item, uint32_t fg, uint32_t bg) { calls.push_back({item, fg, bg}); };
  }
  fs::path desk() { return root / "prog" / "PPsetup.dsk"; }
  void write_desk(const std::string& text) {
    std::ofstream(desk(), std::ios::binary) << text;
    // Resetting the ini cache makes the next read see the text just written.
    platform::reset_ini_cache();
  }
  std::string read_desk() {
    std::ifstream in(desk(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// A key is the name with blanks turned to underscores, then the item as four uppercase hex digits,
// then F or B. For example, 23 becomes 0017, so "Code Window 2 - Selected" item 23 gives
// ..._Selected0017F.
TEST(ColorKeys, NameBlanksItemNumberHalf) {
  const std::tuple<std::string, uint32_t, char, std::string> cases[] = {
      {"Stack Window - Text Color", 0, 'F', "Stack_Window_-_Text_Color0000F"},
      {"Stack Window - Text Color", 0, 'B', "Stack_Window_-_Text_Color0000B"},
      {"Code Window 2 - Selected", 23, 'F', "Code_Window_2_-_Selected0017F"},
      {"Memory Window 1 - Text Color", 0xABCD, 'B', "Memory_Window_1_-_Text_ColorABCDB"},
      {"A_B", 1, 'F', "A_B0001F"},
      {"A B", 1, 'F', "A_B0001F"},  // "_" and a blank share a key
  };
  for (const auto& [name, item, half, key] : cases) EXPECT_EQ(color_key(name, item, half), key) << name;
}

// A colour equal to the default gives -1; otherwise the palette position is returned: 0x0000FF is
// 9, white 15, black 0. A colour outside the palette, or clr_window, also gives -1.
TEST(ColorKeys, PaletteIndexSearchesDownAndDefaultIsMinusOne) {
  EXPECT_EQ(palette_index_of_color(0x0000FF, 0x0000FF), -1);
  EXPECT_EQ(palette_index_of_color(0x0000FF, 0), 9);
  EXPECT_EQ(palette_index_of_color(0xFFFFFF, 0), 15);
  EXPECT_EQ(palette_index_of_color(0, 0xFFFFFF), 0);
  EXPECT_EQ(palette_index_of_color(0x123456, 0), -1);
  EXPECT_EQ(palette_index_of_color(clr_window, 0), -1);
}

// The desk file's keys are upper case and still match. Only the Stack item's saved foreground,
// 255, differs from its default, so the setter runs just once. Item B's saved pair equals its
// defaults, and Item C has no keys. All three are still listed.
TEST_F(ColorRegistryTest, RegistrationAppliesOnlyNonDefaults) {
  write_desk("[COLORS]\nSTACK_WINDOW_-_TEXT_COLOR0000F=255\nSTACK_WINDOW_-_TEXT_COLOR0000B=-16777211\n"
             "ITEM_B0001F=0\nITEM_B0001B=16777215\n");
  register_window_color(recorder(), "Stack Window - Text Color", 0, clr_window, 0, kind_both);
  register_window_color(recorder(), "Item B", 0, 0xFFFFFF, 1, kind_both);  // saved = defaults
  register_window_color(recorder(), "Item C", 0x800000, 0x800000, 2, kind_foreground);  // no keys
  EXPECT_EQ(calls, (std::vector<call>{{0, 0x0000FF, clr_window}}));
  ASSERT_EQ(color_dialog.color_item_list.size(), 3u);
  const TColorInfo& c = *color_dialog.color_item_list[0].info;
  EXPECT_EQ(c.applied_foreground, 0x0000FFu);
  EXPECT_EQ(c.default_foreground, 0u);
}

// With the list destroyed, registration beeps 50 times and lists nothing.
TEST_F(ColorRegistryTest, NoListYetRegistersNothingAndBeeps) {
  color_dialog_destroy();
  int beeps = 0;
  platform::set_beep_hook([&] { ++beeps; });
  register_window_color(recorder(), "X", 0, 0, 0, kind_both);
  EXPECT_EQ(beeps, 50);
  EXPECT_TRUE(color_dialog.color_item_list.empty());
}

// SAVEDESK writes both halves of each item as signed decimal under upper-case keys.
TEST_F(ColorRegistryTest, SavedeskAndLoaddeskRoundTrip) {
  register_window_color(recorder(), "Stack Window - Text Color", 0, clr_window, 0, kind_both);
  register_window_color(recorder(), "Status Window - Status Bar", 0xFF0000, clr_button_face, 5, kind_both);
  type("savedesk");
  const std::string text = read_desk();
  EXPECT_NE(text.find("STACK_WINDOW_-_TEXT_COLOR0000F=0"), std::string::npos) << text;
  EXPECT_NE(text.find("STACK_WINDOW_-_TEXT_COLOR0000B=-16777211"), std::string::npos) << text;
  EXPECT_NE(text.find("STATUS_WINDOW_-_STATUS_BAR0005B=-16777201"), std::string::npos) << text;

  // Equal values: no setter. A changed value: the setter with both colours, once.
  type("loaddesk");
  EXPECT_TRUE(calls.empty());
  shell::write_ini_integer("PPsetup.dsk", "COLORS", "STATUS_WINDOW_-_STATUS_BAR0005F", 0x0000FF, true);
  // The first load after the change applies it once. The second finds the saved value equal to the
  // applied one and calls nothing, so calls holds a single entry.
  type("loaddesk");
  type("loaddesk");
  EXPECT_EQ(calls, (std::vector<call>{{5, 0x0000FF, clr_button_face}}));
}

TEST_F(ColorRegistryTest, UnwritableDesktopShowsTheErrorBox) {
  register_window_color(recorder(), "Stack Window - Text Color", 0, clr_window, 0, kind_both);
  // A folder that is a file: no user, root included, can write below it.
  write_file("plain", "x");
  // The path runs through a regular file, so the write fails and the error box shows the text with
  // its leading blank.
  save_window_colors((root / "plain" / "PPsetup.dsk").string());
  ASSERT_FALSE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.shown.back().text, " Error writing colors to desktop file.");
}

// Steps 5 to 11 of the dialog, one row per action: what the grid, the boxes, the sample and the item hold.
TEST_F(ColorRegistryTest, DialogStepsAsAStateTable) {
  write_desk("[COLORS]\nPOP0000F=1193046\n");  // 0x123456: not a palette colour
  register_window_color(recorder(), "Pop", 0, 0xFFFFFF, 0, kind_both);
  register_window_color(recorder(), "Fg", 0x800000, 0x800000, 1, kind_foreground);
  register_window_color(recorder(), "Bg", 0, clr_window, 2, kind_background);
  calls.clear();
  // 30 is the row width: row 0 is "Pop" padded with 27 blanks, and an empty row 7 is 30 blanks.
  color_dialog_show(30);
  auto& d = color_dialog;
  TColorInfo& pop = *d.color_item_list[0].info;
  // Show row 0: an odd saved colour is set back to the default, its box checked.
  EXPECT_EQ(d.grid_foreground_index, -1);
  EXPECT_TRUE(d.foreground_box_checked);
  EXPECT_EQ(pop.foreground, 0u);
  EXPECT_EQ(d.sample_color, 0xFFFFFFu);
  EXPECT_EQ(color_row_text(0), "Pop" + std::string(27, ' '));
  EXPECT_EQ(color_row_text(7), std::string(30, ' '));

  struct row {
    const char* action;
    int arg;
    int fg_index, bg_index;
    bool fg_enabled, bg_enabled, fg_checked, bg_checked;
    uint32_t sample, sample_text;
  };
  // A grid arg is foreground*16 + background: 9*16+12 sets indexes 9 and 12, giving text 0x0000FF
  // on sample 0xFF0000. Selecting the foreground-only Fg row disables the background grid and
  // clears the indexes. Checking a box drops its index to -1 and shows the default.
  const row rows[] = {
      {"grid", 9 * 16 + 12, 9, 12, true, true, false, false, 0xFF0000, 0x0000FF},
      {"fgbox", 1, -1, 12, true, true, true, false, 0xFF0000, 0},
      {"click", 1, -1, -1, true, false, true, false, clr_button_face, 0x800000},
      {"grid", 2 * 16 + 5, 2, -1, true, false, false, false, clr_button_face, 0x008000},
      {"click", 2, -1, -1, false, true, false, true, clr_window, clr_window},
      {"grid", 3 * 16 + 4, -1, 4, false, true, false, false, 0x800000, 0x800000},
  };
  for (const row& r : rows) {
    const std::string a = r.action;
    if (a == "grid") set_grid_indexes(r.arg / 16, r.arg % 16);
    if (a == "fgbox") foreground_box_click(true);
    if (a == "click") color_row_click(r.arg);
    SCOPED_TRACE(a + " " + std::to_string(r.arg));
    EXPECT_EQ(d.grid_foreground_index, r.fg_index);
    EXPECT_EQ(d.grid_background_index, r.bg_index);
    EXPECT_EQ(d.grid_foreground_enabled, r.fg_enabled);
    EXPECT_EQ(d.grid_background_enabled, r.bg_enabled);
    EXPECT_EQ(d.foreground_box_checked, r.fg_checked);
    EXPECT_EQ(d.background_box_checked, r.bg_checked);
    EXPECT_EQ(d.sample_color, r.sample);
    EXPECT_EQ(d.sample_text_color, r.sample_text);
  }
  // The window was not touched while editing.
  EXPECT_TRUE(calls.empty());

  // Step 9: a button whose half is disabled beeps and shows the hint.
  EXPECT_FALSE(color_grid_mouse_down(true));
  EXPECT_EQ(d.hint_text, "Use the RIGHT mouse button to set the BACKGROUND Color");
  EXPECT_TRUE(d.hint_visible && d.timer_enabled);
  EXPECT_EQ(d.timer_interval, 1500u);
  color_timer_tick();
  EXPECT_FALSE(d.hint_visible || d.timer_enabled);
  EXPECT_TRUE(color_grid_mouse_down(false));

  // Step 10: OK applies what changed (Pop: foreground back to the default, blue background; Fg; Bg), once each.
  color_dialog_ok();
  EXPECT_EQ(calls, (std::vector<call>{{0, 0, 0xFF0000}, {1, 0x008000, 0x800000}, {2, 0, 0x800000}}));
  EXPECT_TRUE(d.colors_changed);
  // Step 11: Cancel returns edits to the applied pair.
  color_row_click(1);
  set_grid_indexes(15, -1);
  EXPECT_EQ(d.color_item_list[1].info->foreground, 0xFFFFFFu);
  color_dialog_cancel();
  EXPECT_EQ(d.color_item_list[1].info->foreground, 0x008000u);
}

// The form runs the dialog and presses OK. The reminder appears only when the grid changed a
// colour, here index 9, 0x0000FF, as Stack's foreground.
TEST_F(ColorRegistryTest, ColorsCommandRemindsOnlyWhenChanged) {
  struct ok_form final : color_dialog_view {
    bool change = false;
    bool run_color_dialog() override {
      color_dialog_show(10);
      if (change) set_grid_indexes(9, -1);
      color_dialog_ok();
      return true;
    }
    void color_dialog_changed() override {}
    void set_row_count(int) override {}
  } form;
  color_dialog_form.install(form);
  register_window_color(recorder(), "Stack Window - Text Color", 0, clr_window, 0, kind_both);
  type("colors");
  EXPECT_FALSE(said("Colors have changed. Use the SAVEDESK command to save change."));
  EXPECT_FALSE(said("Command not available in this build."));
  form.change = true;
  type("colors");
  EXPECT_TRUE(said("Colors have changed. Use the SAVEDESK command to save change."));
  EXPECT_EQ(calls, (std::vector<call>{{0, 0x0000FF, clr_window}}));
}

// Creating the command window registers six colour items, the last being the status bar. It
// applies the saved foreground 255 to commands_color.
TEST_F(ColorRegistryTest, CommandWindowItemsReachTheRegistry) {
  write_desk("[COLORS]\nSTATUS_WINDOW_-_DIALOG_COMMANDS0000F=255\n");
  shell::command_window_create();
  ASSERT_EQ(color_dialog.color_item_list.size(), 6u);
  EXPECT_EQ(color_dialog.color_item_list[5].name, "Status Window - Status Bar");
  EXPECT_EQ(shell::command_window.commands_color, 0x0000FFu);
}

}  // namespace
}  // namespace zdb::test
