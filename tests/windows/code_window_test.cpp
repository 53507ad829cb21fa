// The code windows' model against the simulated board with the RAM fixture loaded (its DWARF names
// /fixtures/main.c; the sources stand beside the ELF): rows, marks and icons, both views, the rebuild,
// the user's actions as command texts, and the source-file reader.
#include "windows/code_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/command_capture.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "debuginfo/symbol_target.h"
#include "isa/disasm.h"
#include "platform/dialogs.h"
#include "ppc/breakpoints.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "readers/register_readers.h"
#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "tests/ppc/sim_target.h"
#include "windows/forms/TDIS_CODE1.h"
#include "windows/variable_expression.h"
#include "windows/variable_format.h"

namespace zdb::windows {
namespace {

namespace fs = std::filesystem;
namespace dbg = zdb::debuginfo;

struct FakeCodeView : code_window_view {
  int rows = 20, columns = 60, changes = 0, repaints = 0;
  int client_rows() override { return rows; }
  int client_columns() override { return columns; }
  int snapshot_rows() override { return rows; }
  void state_changed() override { ++changes; }
  void repaint_rows() override { ++repaints; }
  bool visible() override { return true; }
};

fs::path scratch(const std::string& name) {
  auto p = fs::temp_directory_path() / ("zdb_code_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::vector<std::string> lines_of(const std::string& bytes) {
  auto dir = scratch("lines");
  const auto f = (dir / "s.c").string();
  std::ofstream(f, std::ios::binary) << bytes;
  auto got = read_source_lines(f);
  fs::remove_all(dir);
  return got ? *got : std::vector<std::string>{"<none>"};
}

TEST(CodeWindowSource, LineEndsTabsAndLongLines) {
  using v = std::vector<std::string>;
  EXPECT_EQ(lines_of("a\r\nb\r\n"), (v{"a", "b"}));
  EXPECT_EQ(lines_of("a\nb\n"), (v{"a", "b"}));
  EXPECT_EQ(lines_of("a\rb\r"), (v{"a", "b"}));
  EXPECT_EQ(lines_of("a\r\rb"), (v{"a", "", "b"}));  // CR CR: an empty line; a last line without an end
  EXPECT_EQ(lines_of("a\n\nb\n"), (v{"a", "", "b"}));
  EXPECT_EQ(lines_of(""), v{});
  EXPECT_EQ(lines_of("\tx\ty"), (v{"        x       y"}));
  EXPECT_EQ(lines_of(std::string("a\0b", 3)), (v{"a b"}));  // a binary file shows, a NUL does not cut the row
  const auto long_line = lines_of(std::string(300, 'x') + "\n");
  ASSERT_EQ(long_line.size(), 1u);
  EXPECT_EQ(long_line[0].size(), 255u);
}

TEST(CodeWindowSource, OnlyRegularFilesAreRead) {
  auto dir = scratch("fifo");
  const auto fifo = (dir / "pipe.c").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_source_lines(fifo));  // would block the window
  EXPECT_FALSE(read_source_lines(dir.string()));
  EXPECT_FALSE(read_source_lines((dir / "missing.c").string()));
  fs::remove_all(dir);
}

TEST(CodeWindowSource, ScrollToLine) {
  code_window_record w;
  w.rows = 20;
  struct row { int64_t count; uint32_t line; int64_t top; };
  for (const row& r : {row{1000, 1, 0}, row{1000, 40, 38}, row{1000, 2, 0}, row{1000, 1000, 980}, row{1000, 982, 980},
                       row{1000, 981, 979}, row{5, 4, 0}, row{0, 3, 0}}) {
    w.item_count = r.count;
    scroll_to_line(w, r.line);
    EXPECT_EQ(w.top_row, r.top) << r.count << " lines, line " << r.line;
  }
}

TEST(CodeWindowHint, NameUnderTheCursorWithTheChainThatLeadsToIt) {
  struct row { const char* text; int pos; const char* word; };
  const row rows[] = {
      {"  x = p->next;", 11, "p->next"},  // on the member: the chain up to it
      {"  x = p->next;", 7, "p"},         // on the pointer: the pointer
      {"a+b", 3, "b"},
      {"f(count)", 4, "count"},
      {"a.b", 1, "a"},
      {"a.b", 3, "a.b"},
      {"unsigned char bytes[16] = {1};", 17, "bytes"},  // the array, never the element past it
      {"unsigned char bytes[16] = {1};", 22, ""},       // a number is no name
      {"  fill(&pts[i], i + 1);", 10, "pts"},
      {"  fill(&pts[i], i + 1);", 13, "i"},
      {"  struct point *cur = pts;", 18, "cur"},
      {"  total += grid[i][j].cell->v;", 29, "grid[i][j].cell->v"},
      {"  total += grid[i][j].cell->v;", 24, "grid[i][j].cell"},
      {"  (*q).x = 1;", 8, "x"},  // a chain through a parenthesis is not followed
      {"  n = 1.5f;", 10, ""},
      {"  ~v", 4, "v"},
      {"x:y", 2, ""},
      {"x", 9, ""},
      {"40000010 4BFFFFF1  bl  add", 25, "add"},
  };
  for (const row& r : rows) EXPECT_EQ(hint_word(r.text, r.pos), r.word) << r.text << " at " << r.pos;
}

class CodeWindowTest : public ::testing::Test {
 protected:
  testing_fakes::SimTarget t;
  FakeCodeView view1, view2;
  code_window_record* w1 = nullptr;
  code_window_record* w2 = nullptr;
  platform::ScriptedDialogs dialogs;
  no_variable_hint no_hint;
  // What the window issues is watched, not run: the target stays where the test put it.
  test::command_capture issued{[](const shell::command_line& line) {
    return line.code() != shell::command_code::unknown && !shell::is_host_code(line.code());
  }};
  static constexpr uint32_t line12 = 0x40000014;  // add(): line 12 of main.c

  void SetUp() override {
    t.connect("mpc5554");
    testing_fakes::capture_output();
    shell::load_gui_command_table();
    shell::load_target_command_table();
    platform::set_dialogs(&dialogs);
    dbg::reset_debug_stores();
    dbg::reset_source_modules();
    dbg::reset_source_map_state();
    dbg::reset_registered_debug_readers();
    readers::register_debug_readers();
    dbg::init_debug_stores();
    ppc::reset_breakpoint_state();
    ppc::reset_run_state();
    reset_code_windows();
    variable_hint.install(no_hint);
    dbg::source_map_windows.install(code_window_source_map());
    dbg::set_map_mode(1);
    std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf";
    ASSERT_TRUE(dbg::load_file(elf, dbg::load_object_and_debug).loaded);
    ppc::read_cache().read_cache_enabled = true;
    ppc::invalidate_read_cache();
    ppc::target().target_pc = line12;
    w1 = &create_code_window(view1);
    w2 = &create_code_window(view2);
    ShowSourceOnly2Click(*w2);
    code_windows_state.code_window_recentre = true;
    refresh_code_window(*w1);
  }
  void TearDown() override {
    reset_code_windows();
    dbg::reset_source_map_state();
    dbg::close_debug_stores();
    ppc::reset_breakpoint_state();
    ppc::reset_run_state();
    platform::set_dialogs(nullptr);
    t.close();
  }
  std::string row(code_window_record& w, int64_t r) { return get_discode_Listbox_string(w, r); }
  bool said(const std::string& text) {
    for (const auto& l : shell::output_state.output.lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> source_file() { return *read_source_lines(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/main.c"); }
};

TEST_F(CodeWindowTest, DisassemblyRowsMarksAndIcons) {
  EXPECT_EQ(w1->caption, "Code Window 1 : Disassembly");
  EXPECT_EQ(w1->lines.size(), 20u);  // only the visible rows are made
  uint32_t a = line12;
  const std::string first = isa::disassemble_to_text(a);
  EXPECT_EQ(row(*w1, 0), shell::pad_right("--->S" + first.substr(0, 60), 60));
  EXPECT_EQ(row_icon(*w1, 0, row(*w1, 0)), 6);
  // 0x40000018 starts no source line; 0x40000024 (line 13) does.
  EXPECT_EQ(row(*w1, 1).substr(0, 5), "     ");
  EXPECT_EQ(row(*w1, 4).substr(0, 5), "    S");
  EXPECT_EQ(row_icon(*w1, 4, row(*w1, 4)), 9);
  ppc::add_breakpoint(line12, 1);
  ppc::add_breakpoint(0x40000024, 1);
  EXPECT_EQ(row(*w1, 0).substr(0, 5), "-B->S");
  EXPECT_EQ(row_icon(*w1, 0, row(*w1, 0)), 4);
  EXPECT_EQ(row(*w1, 4).substr(0, 5), "<B->S");
  EXPECT_EQ(row_icon(*w1, 4, row(*w1, 4)), 8);
  EXPECT_EQ(row_color(row(*w1, 4), false), row_colors::breakpoint);
  // Past the list: a blank row, icon 3.
  EXPECT_EQ(row(*w1, 150), std::string(60, ' '));
  EXPECT_EQ(row_icon(*w1, 150, row(*w1, 150)), 3);
}

TEST_F(CodeWindowTest, SourceViewFollowsThePc) {
  refresh_code_window(*w2);
  EXPECT_TRUE(w2->source_view_active);
  EXPECT_EQ(w2->caption, "Code Window 2 : Source (main.c)");
  const auto file = source_file();
  EXPECT_EQ(w2->item_count, static_cast<int64_t>(file.size()));
  EXPECT_EQ(row(*w2, 11).substr(0, 5), "---> ");
  EXPECT_EQ(row(*w2, 11).substr(5), shell::pad_right(file[11], 60).substr(0, 55));
  EXPECT_EQ(row(*w2, 10).substr(0, 5), "     ");  // line 11 has code, not the PC
  // A step to line 13 moves the mark; a breakpoint on line 13's code marks it.
  ppc::target().target_pc = 0x40000024;
  code_windows_state.window_redraw = true;
  refresh_code_window(*w2);
  EXPECT_EQ(row(*w2, 11).substr(0, 5), "     ");
  EXPECT_EQ(row(*w2, 12).substr(0, 5), "---> ");
  ppc::add_breakpoint(0x40000014, 1);
  EXPECT_EQ(row(*w2, 11).substr(0, 5), "<B-> ");
}

TEST_F(CodeWindowTest, RebuildStates) {
  // The PC in code without a line record: disassembly under the source caption, back to source after.
  ppc::target().target_pc = 0x40000018;
  code_windows_state.window_redraw = true;
  refresh_code_window(*w2);
  EXPECT_FALSE(w2->source_view_active);
  EXPECT_EQ(w2->caption, "Code Window 2 : Source");
  EXPECT_EQ(w2->item_count, 200);
  ppc::target().target_pc = line12;
  code_windows_state.window_redraw = true;
  refresh_code_window(*w2);
  EXPECT_TRUE(w2->source_view_active);
  // SHOWCODE in base-address mode keeps the source view and scrolls to the address's line.
  show_code_at_address(*w2, 0x400000b0);  // sum_matrix, line 29
  EXPECT_TRUE(w2->base_address_mode);
  EXPECT_EQ(w2->top_row, 27);
  // SHOWPC recentres on the PC line and leaves base-address mode.
  show_code_at_pc(*w2);
  EXPECT_FALSE(w2->base_address_mode);
  EXPECT_EQ(w2->pc_line, 12u);
  // Switching the mode to disassembly, and a cleared source map, go back to disassembly at the PC.
  ShowDisassemblyOnly2Click(*w2);
  EXPECT_FALSE(w2->source_view_active);
  EXPECT_EQ(w2->caption, "Code Window 2 : Disassembly");
  ShowSourceOnly2Click(*w2);
  EXPECT_TRUE(w2->source_view_active);
  reset_code_windows_source_mode();
  EXPECT_EQ(w2->loaded_file, 99u);
  EXPECT_TRUE(code_windows_state.code_window_recentre);
}

TEST_F(CodeWindowTest, MissingSourceFileShowsDisassembly) {
  // The same program copied where no source stands beside it.
  auto dir = scratch("nosrc");
  fs::copy_file(std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/app_ram.elf", dir / "app.elf");
  dbg::clear_source_map();
  std::string elf = (dir / "app.elf").string();
  ASSERT_TRUE(dbg::load_file(elf, dbg::load_object_and_debug).loaded);
  code_windows_state.code_window_recentre = true;
  refresh_code_window(*w2);
  EXPECT_FALSE(w2->source_view_active);
  EXPECT_EQ(w2->caption, "Code Window 2 : Source");
  EXPECT_EQ(row(*w2, 0).substr(0, 4), "--->");
  fs::remove_all(dir);
}

TEST_F(CodeWindowTest, MenuCommandsAsTexts) {
  // Disassembly with the first row selected: the "at Cursor" items are off.
  w1->selected_row = 0;
  EXPECT_FALSE(cursor_items_enabled(*w1));
  w1->selected_row = 4;
  EXPECT_TRUE(cursor_items_enabled(*w1));
  SetBreakpointATCursor1Click(*w1);
  EXPECT_TRUE(said("Br 40000024"));
  GotilAddressatCursor1Click(*w1);
  EXPECT_TRUE(said("Gotil 40000024"));
  SetPCatCursor1Click(*w1);
  EXPECT_TRUE(said("PC 40000024"));
  dialogs.input_answers.push_back({true, "  40000100  "});
  SetBaseAddress1Click(*w1);
  EXPECT_TRUE(said("showcode1 40000100"));
  SetBaseAddresstoPC1Click(*w1);
  EXPECT_TRUE(said("Showpc1"));
  // Source view: a line without code gives message 61 and issues nothing.
  refresh_code_window(*w2);
  w2->selected_row = 14;  // line 15: blank
  shell::output_state.output.clear();
  SetBreakpointATCursor1Click(*w2);
  EXPECT_TRUE(said("Code Window : No object code for this source line."));
  EXPECT_FALSE(said("Br "));
  w2->selected_row = 28;  // line 29
  SetBaseAddresstoCursor1Click(*w2);
  EXPECT_TRUE(said("showcode 400000B0"));
}

TEST_F(CodeWindowTest, DoubleClickZonesKeysAndButtons) {
  w1->selected_row = 4;
  Listbox1DblClick(*w1, 5);
  EXPECT_TRUE(said("Gotil 40000024"));
  shell::output_state.output.clear();
  Listbox1DblClick(*w1, 25);
  EXPECT_TRUE(said("Br 40000024"));
  shell::output_state.output.clear();
  Listbox1DblClick(*w1, 60);
  EXPECT_TRUE(shell::output_state.output.lines().empty());
  // Horizontal scrolling limits.
  FormKeyDown(*w1, key_left);
  EXPECT_EQ(w1->column, 1);
  for (int i = 0; i < 300; ++i) FormKeyDown(*w1, key_right);
  EXPECT_EQ(w1->column, 255);
  FormKeyDown(*w1, key_home);
  EXPECT_EQ(w1->column, 1);
  refresh_code_window(*w2);
  for (int i = 0; i < 300; ++i) FormKeyDown(*w2, key_right);
  EXPECT_EQ(w2->column, 256 - 60);
  w2->selected_row = 11;
  FormKeyDown(*w2, key_end);
  EXPECT_EQ(w2->column, 1);  // the line fits
  // Speed buttons: refused unless the core's saved status is debug mode.
  ppc::target().core(ppc::core_id::core1).once_status = 0x40;  // in reset
  shell::output_state.output.clear();
  step_buttonClick(*w1, 4);
  EXPECT_TRUE(said("Unable to execute command as core is not in debug mode"));
  EXPECT_FALSE(said("step"));
}

TEST_F(CodeWindowTest, HintTexts) {
  refresh_code_window(*w2);
  EXPECT_EQ(code_window_hint_text(*w2, 5, 5, 16, 8), "Double click to Gotil Address at cursor");
  EXPECT_EQ(code_window_hint_text(*w2, 39, 5, 16, 8), "Double click to Toggle Breakpoint");
  variable_hint.install(expression_variable_hint());
  dbg::symbol_target.install(dbg::ppc_symbol_target());
  debuginfo::expression_lookup.install(variable_expression_lookup());
  zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
  // Line 7 is "int initialised = 7;": the mouse over "initialised" (column 5 of the text).
  const std::string hint = code_window_hint_text(*w2, 16 + 8 * 5, 6, 16, 8);
  EXPECT_EQ(hint.substr(0, 15), "initialised : $") << hint;
  EXPECT_NE(hint.find("{Address=$"), std::string::npos) << hint;
  EXPECT_EQ(code_window_hint_text(*w2, 16 + 8 * 3, 6, 16, 8), "");  // the blank between words
  { static dbg::no_symbol_target none; dbg::symbol_target.install(none); }
}

TEST_F(CodeWindowTest, RunningTargetReadsNothing) {
  ppc::run_state().target_running = true;
  const auto scans = t.board->counters.dr_scans;
  ppc::invalidate_read_cache();
  code_windows_state.code_window_recentre = true;
  refresh_code_window(*w1);
  refresh_code_window(*w2);
  EXPECT_EQ(row(*w1, 0), std::string(60, ' '));
  EXPECT_EQ(t.board->counters.dr_scans, scans);
  EXPECT_TRUE(w1->painted_blank);
  const int repaints = view1.repaints;
  refresh_code_window(*w1);
  EXPECT_EQ(view1.repaints, repaints);  // painted blank once
}

// The form offscreen: two windows take numbers 1 and 2, draw their rows and give the hint texts.
class GuiTDIS_CODE1 : public CodeWindowTest {};

TEST_F(GuiTDIS_CODE1, TwoWindowsDrawAndAct) {
  reset_code_windows();
  TDIS_CODE1 one, two;
  one.resize(500, 300);
  two.resize(500, 300);
  one.show();
  ASSERT_EQ(one.model().window_number, 1);
  ASSERT_EQ(two.model().window_number, 2);
  two.ShowSourceOnly2->trigger();
  EXPECT_EQ(two.windowTitle().toStdString(), "Code Window 2 : Source (main.c)");
  EXPECT_EQ(one.windowTitle().toStdString(), "Code Window 1 : Disassembly");
  EXPECT_EQ(two.property("zdb_data1").toInt(), 1);
  EXPECT_FALSE(one.grab().isNull());
  EXPECT_FALSE(two.grab().isNull());
  EXPECT_EQ(one.hint_text(5, 0), "Double click to Gotil Address at cursor");
  EXPECT_EQ(one.hint_text(25, 0), "Double click to Toggle Breakpoint");
  one.model().selected_row = 0;
  one.PopupMenu1Popup();
  EXPECT_FALSE(one.SetPCatCursor1->isEnabled());
  one.model().selected_row = 4;
  one.PopupMenu1Popup();
  EXPECT_TRUE(one.SetPCatCursor1->isEnabled());
  one.SetBreakpointATCursor1->trigger();
  EXPECT_TRUE(said("Br 40000024"));
}

}  // namespace
}  // namespace zdb::windows
