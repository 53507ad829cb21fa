// Loads, cancelled loads and clears as the variables windows see them, with the debugger's own wiring,
// its forms offscreen and the simulated board: a cancelled prompt changes nothing, and every load and
// clear leaves each window's listing controls as the loaded information calls for.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>

#include "debuginfo/debug_store.h"
#include "platform/dialogs.h"
#include "ppc/run_commands.h"
#include "readers/load_command.h"
#include "shell/command_window.h"
#include "tests/shell/debugger_session.h"
#include "windows/forms/TBreakWin1.h"
#include "windows/forms/TVarWatch1.h"
#include "windows/variables_window.h"

namespace zdb::test {
namespace {

namespace fs = std::filesystem;

std::string elf_fixture(const std::string& name) { return std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/" + name; }

std::string without_end_slash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

constexpr uint32_t initialised_at = 0x400004F0;  // app_ram.elf: int initialised = 7

struct GuiLoadWindows : ::testing::Test {
  testing_fakes::SimTarget t;
  platform::ScriptedDialogs dialogs;
  void SetUp() override {
    start_debugger_session(t, "mpc5554");
    windows::reset_variables_windows();
    platform::set_dialogs(&dialogs);
  }
  void TearDown() override {
    platform::set_dialogs(nullptr);
    windows::reset_variables_windows();
    end_debugger_session(t);
  }
  std::string run(const std::string& line) {
    testing_fakes::capture_output();
    shell::execute_command(line);
    std::string all;
    for (const auto& l : testing_fakes::output_lines()) all += l + "\n";
    return all;
  }
};

// What a window offers for listing symbols: the button, the list choice, or the greyed button.
enum class listing { greyed_button, button, choice };
listing listing_of(TVarWatch1& w) {
  if (w.ComboBox1->isVisibleTo(&w)) {
    EXPECT_FALSE(w.BitBtn3->isVisibleTo(&w));
    EXPECT_TRUE(w.ComboBox1->isEnabled());
    return listing::choice;
  }
  EXPECT_TRUE(w.BitBtn3->isVisibleTo(&w));
  return w.BitBtn3->isEnabled() ? listing::button : listing::greyed_button;
}

TEST_F(GuiLoadWindows, CancelledLoadsChangeNothingAndControlsFollowEveryLoadAndClear) {
  TVarWatch1 one, two;
  one.show();
  two.show();
  EXPECT_EQ(listing_of(one), listing::greyed_button);
  const std::string elf = elf_fixture("elf/app_ram.elf");
  ASSERT_NE(run("load " + elf).find("File loaded properly."), std::string::npos);
  EXPECT_EQ(listing_of(one), listing::choice);
  EXPECT_EQ(listing_of(two), listing::choice);
  windows::TVariable v;
  v.expression = "initialised";
  windows::add_watch_variable(*one.record, v);
  // The program has run since the load: its variable no longer holds the loaded value.
  const uint8_t nine[] = {0, 0, 0, 9};
  t.board->load_bytes(initialised_at, nine, 4);
  windows::refresh_variables_windows();
  const std::string watched = one.Listbox1->model()->index(0, 0).data().toString().toStdString();
  ASSERT_EQ(watched.rfind("initialised : $00000009", 0), 0u) << watched;
  const std::string where = run("whereis main");

  for (const std::string command : {"load", "hload", "hloadmap", "loadmap", "loadall", "load_bin", "load nosuch.elf",
                                    "loadall nosuch.s19", "load_bin nosuch.bin 40000000"}) {
    SCOPED_TRACE(command);
    const size_t prompts = dialogs.shown.size();
    const std::string said = run(command);
    const bool named = command.find(' ') != std::string::npos;
    EXPECT_NE(said.find(named ? "Load aborted - File not found." : "Load aborted - No file specified."),
              std::string::npos) << said;
    ASSERT_EQ(dialogs.shown.size(), prompts + (named ? 0 : 1));
    // Every chooser opens in the folder of the last load.
    if (!named) {
      EXPECT_EQ(without_end_slash(dialogs.shown.back().request.initial_dir), fs::path(elf).parent_path().string());
    }
    EXPECT_EQ(said.find("Downloading"), std::string::npos) << said;
    EXPECT_EQ(target_word(t, initialised_at), 9u);
    EXPECT_EQ(debuginfo::get_debug_info_loaded(), 1);
    EXPECT_EQ(run("whereis main"), where);
    windows::refresh_variables_windows();
    EXPECT_EQ(one.Listbox1->model()->index(0, 0).data().toString().toStdString(), watched);
    EXPECT_EQ(listing_of(one), listing::choice);
  }

  run("clearmap");
  EXPECT_EQ(listing_of(one), listing::greyed_button);
  EXPECT_EQ(listing_of(two), listing::greyed_button);
  ASSERT_NE(run("hloadmap " + elf).find("File loaded properly."), std::string::npos);
  EXPECT_EQ(listing_of(one), listing::choice);
  EXPECT_EQ(target_word(t, initialised_at), 9u);  // debug information only
  // S-record with a MAP file: the one button of the MAP information.
  ASSERT_NE(run("hloadmap " + elf_fixture("map/app.map")).find("File loaded properly."), std::string::npos);
  EXPECT_EQ(debuginfo::get_debug_format(), 1);
  EXPECT_EQ(listing_of(one), listing::button);
  EXPECT_EQ(listing_of(two), listing::button);
  // A hidden window is laid out when it is shown again.
  two.hide();
  run("clearmap");
  EXPECT_EQ(listing_of(one), listing::greyed_button);
  run("hloadmap " + elf);
  two.show();
  EXPECT_EQ(listing_of(two), listing::choice);
}

// A breakpoint set before a load is listed with its line and file as soon as any load of the program ends.
TEST_F(GuiLoadWindows, BreakpointWindowNamesLineAndFileAfterEveryLoad) {
  TBreakWin1 form;
  form.resize(600, 140);
  const std::string elf = elf_fixture("elf/app_ram.elf");
  ASSERT_NE(run("load " + elf).find("File loaded properly."), std::string::npos);
  run("br main");
  ASSERT_FALSE(form.visible_rows().isEmpty());
  const std::string listed = form.visible_rows()[0].trimmed().toStdString();
  ASSERT_NE(listed.find(".c"), std::string::npos) << listed;  // "main", hits, line and file
  for (const std::string command : {"load", "hload", "hloadmap", "loadmap"}) {
    SCOPED_TRACE(command);
    ASSERT_NE(run(command + " " + elf).find("File loaded properly."), std::string::npos);
    ASSERT_FALSE(form.visible_rows().isEmpty());
    EXPECT_EQ(form.visible_rows()[0].trimmed().toStdString(), listed);
  }
  run("nobr");
}

}  // namespace
}  // namespace zdb::test

namespace zdb::test {
namespace {

// On the dual-core device a load shows the core buttons and the list choice together: a narrow
// variables window keeps its width (the core buttons go above the others) and shows every control whole.
TEST(GuiVariablesWindowFit, ALoadOnTheDualCoreDeviceDoesNotWidenANarrowWindow) {
  testing_fakes::SimTarget t;
  start_debugger_session(t, "mpc5516");
  windows::reset_variables_windows();
  {
    TVarWatch1 one;
    one.show();
    QApplication::processEvents();
    for (const int width : {404, 1000}) {
      SCOPED_TRACE(width);
      one.resize(width, 200);
      QApplication::processEvents();
      testing_fakes::capture_output();
      shell::execute_command("load " + elf_fixture("elf/app_ram.elf"));
      QApplication::processEvents();
      ASSERT_TRUE(one.ComboBox1->isVisibleTo(&one));
      ASSERT_TRUE(one.Panel3->isVisibleTo(&one));
      EXPECT_EQ(one.width(), width);
      for (QWidget* w : std::initializer_list<QWidget*>{one.Panel3, one.ComboBox1, one.BitBtn2, one.BitBtn1}) {
        const QRect r(w->mapTo(&one, QPoint(0, 0)), w->size());
        EXPECT_TRUE(one.rect().contains(r)) << w->metaObject()->className();
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
      }
      // Wide enough, the core buttons share the row of the others.
      auto centre_y = [&](QWidget* w) { return w->mapTo(&one, QPoint(0, w->height() / 2)).y(); };
      const bool one_row = std::abs(centre_y(one.Panel3) - centre_y(one.BitBtn1)) < one.BitBtn1->height() / 2;
      EXPECT_EQ(one_row, width == 1000);
      testing_fakes::capture_output();
      shell::execute_command("clearmap");
    }
  }
  windows::reset_variables_windows();
  end_debugger_session(t);
}

}  // namespace
}  // namespace zdb::test
