// The variables windows' model over the ELF fixture and a fake stopped target: list rules, the states
// a line shows, formatting by type and base, the desktop keys, SNAPSHOT and the VAR commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "../debuginfo/symbol_fixture.h"
#include "common/test_wiring.h"
#include "ppc/device_ident.h"
#include "ppc/once_regs.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "shell/app_state.h"
#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/host_commands.h"
#include "shell/messages.h"
#include "windows/variable_expression.h"
#include "windows/variables_window.h"

namespace zdb::debuginfo::test {
namespace {

using namespace zdb::windows;

// Stands in for a window's view: it counts show_window and lines_changed calls, and a test can
// clear visible to check that hidden windows are skipped or only shown.
struct fake_view : variables_window_view {
  bool visible = true;
  int shown = 0, changes = 0;
  bool window_visible() override { return visible; }
  void show_window() override { ++shown, visible = true; }
  void lines_changed() override { ++changes; }
};

// Records the display type that each add-variable dialog was opened with, so a test can tell when
// a command fell back to the dialog instead of adding a watch; the modify and examiner dialogs do
// nothing here.
struct recording_dialogs : variable_dialogs_view {
  std::vector<int> added;
  void run_add_variable(variables_window_record&, uint8_t type) override { added.push_back(type); }
  void run_modify_variable(variables_window_record&, TVariable&) override {}
  void run_examiner(variables_window_record&, const std::string&) override {}
};

// Loads app_ram.elf, stops the fake target at main and installs the store's symbol resolver with
// the variables window's expression lookup. It then creates two windows that share one desktop
// file, and w points at the first.
struct VariablesWindowTest : SymbolTest {
  fake_view view1, view2;
  recording_dialogs dialogs;
  variables_window_record* w = nullptr;
  std::filesystem::path desk;
  // The fake target address that the format cases fill with bytes and then watch by its number.
  const uint32_t data = 0x40003000;

  void SetUp() override {
    SymbolTest::SetUp();
    load("app_ram.elf");
    // With pc at main, globals resolve while a local of another function shows [Out Of Scope].
    target.pc = nm_symbols(fixture("app_ram.elf")).at("main");
    zdb::shell::symbol_resolver.install(zdb::debuginfo::store_symbol_resolver());
    debuginfo::expression_lookup.install(variable_expression_lookup());
    // Clears any windows left over, so the two created below are windows 1 and 2, as
    // variables_window(2) and the 1USRVAR/2USRVAR sections expect.
    reset_variables_windows();
    variable_dialogs.install(dialogs);
    // The process id in the file name keeps concurrent test processes from sharing a desktop file.
    // Removing it first means no earlier run's sections get loaded.
    desk = std::filesystem::path(::testing::TempDir()) / ("vars" + std::to_string(::getpid()) + ".dsk");
    std::filesystem::remove(desk);
    w = &create_variables_window(&view1, desk.string());
    create_variables_window(&view2, desk.string());
  }
  void TearDown() override {
    reset_variables_windows();
    variable_dialogs.uninstall();
    // Undoes the global state that tests change: the running flag, quiet mode and the expression
    // lookup, which goes back to the store's own.
    ppc::run_state().target_running = false;
    shell::app_state.quiet = false;
    debuginfo::expression_lookup.install(debuginfo::store_expression_lookup());
    std::filesystem::remove(desk);
    SymbolTest::TearDown();
  }
  // Builds a watch from the expression, display type, base and string length and adds it at w's
  // selection. The defaults give an untyped hex watch of length 1.
  void add(const std::string& e, uint8_t type = vt_default, uint8_t base = base_hex, uint8_t len = 1) {
    TVariable v;
    v.expression = e;
    v.display_type = type;
    v.base = base;
    v.string_length = len;
    add_watch_variable(*w, v);
  }
  // Gives window 1's display lines in list order; the trailing blank record comes out as "".
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& v : w->variables) out.push_back(v->display_line);
    return out;
  }
  // Writes the bytes to consecutive addresses starting at data.
  void put(std::initializer_list<uint8_t> bytes) {
    uint32_t a = data;
    for (uint8_t b : bytes) target.memory[a++] = b;
  }
};

// The list always ends with one blank record that can't be deleted. New watches go in at the
// selection, line_index is renumbered, deletes are refused while running, and clearing leaves only
// the blank record.
TEST_F(VariablesWindowTest, BlankRecordInsertDeleteClear) {
  EXPECT_EQ(rows(), std::vector<std::string>{""});
  delete_watch_variable(*w, 0);  // the blank record stays
  EXPECT_EQ(w->variables.size(), 1u);
  add("initialised");
  add("answer");
  // Untyped integer globals show as $ and eight hex digits, and each add with the default
  // selection lands before the blank record.
  EXPECT_EQ(rows(), (std::vector<std::string>{"initialised : $00000007", "answer : $0000002A", ""}));
  w->selected = 1;  // before "answer": inserted there, the selection moves on with "answer"
  add("favourite");
  EXPECT_EQ(rows()[1], "favourite : RED");
  EXPECT_EQ(w->selected, 2);
  w->selected = 99;  // past the end: the blank record, so the end of the list
  add("small_choice");
  EXPECT_EQ(rows()[3], "small_choice : A_TWO");
  // After the two inserts, line_index equals each record's position for all five records: four
  // watches and the blank.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w->variables[static_cast<size_t>(i)]->line_index, i);
  delete_watch_variable(*w, 1);
  EXPECT_EQ(rows()[1], "answer : $0000002A");
  ppc::run_state().target_running = true;
  // Delete is refused while the target runs; this message is what the command line gets.
  delete_watch_variable(*w, 0);
  EXPECT_EQ(lines.back(), "Variables window : Can't delete variable while RUNNING.");
  ppc::run_state().target_running = false;
  clear_all_variables(*w);
  EXPECT_EQ(rows(), std::vector<std::string>{""});
  EXPECT_TRUE(blank_record(*w->variables[0]));
}

// Each case writes bytes at data and watches that address by number. The bytes read big-endian: 80
// 00 00 01 is 2147483649 unsigned and -2147483647 signed. Hex uses $, octal @ and binary %. A
// negative hex value puts the minus before $, while octal puts it after @, as in @-001 for 0xFF.
TEST_F(VariablesWindowTest, TypesAndBases) {
  // The watched expression is the address itself, written with $ and hex_long, so each expected
  // line starts with it.
  const std::string a = "$" + shell::hex_long(data);
  struct Case {
    std::vector<uint8_t> bytes;
    uint8_t type, base, len;
    std::string value;
  } cases[] = {
      {{0x80}, vt_signed_byte, base_hex, 1, " : -$80"},
      {{0x80}, vt_signed_byte, base_decimal, 1, " : -128"},
      {{0x80}, vt_unsigned_byte, base_decimal, 1, " : 128"},
      {{0x80}, vt_unsigned_byte, base_octal, 1, " : @200"},
      {{0xFF}, vt_signed_byte, base_octal, 1, " : @-001"},
      {{0x80, 0x01}, vt_unsigned_word, base_binary, 2, " : %1000000000000001"},
      {{0xFF, 0xFE}, vt_signed_word, base_hex, 2, " : -$0002"},
      {{0x80, 0, 0, 1}, vt_unsigned_long, base_decimal, 4, " : 2147483649"},
      {{0x80, 0, 0, 1}, vt_signed_long, base_decimal, 4, " : -2147483647"},
      {{0x80, 0, 0, 1}, vt_unsigned_long, base_octal, 4, " : @020000000001"},
      {{0x02}, vt_boolean, base_octal, 1, " : True"},
      {{0x00}, vt_boolean, base_hex, 1, " : False"},
      {{0x7F, 0xC0, 0, 0}, vt_float, base_hex, 4, " : [Not a Number]"},
      {{0x3F, 0xC0, 0, 0}, vt_float, base_decimal, 4, " : 1.50000000E+00"},
      {{0xC0, 0x04, 0, 0, 0, 0, 0, 0}, vt_double, base_hex, 8, " : -2.5000000000000000E+00"},
      {{'a', 'b', 1, 'd'}, vt_string, base_hex, 4, " : 'ab.d'"},
      {{0x12}, vt_default, base_hex, 1, " : $12"},  // a plain address: untyped, one byte
  };
  for (const auto& c : cases) {
    // Memory is cleared on each pass, so bytes left by a longer earlier case can't reach a shorter
    // read.
    target.memory.clear();
    uint32_t at = data;
    for (uint8_t b : c.bytes) target.memory[at++] = b;
    clear_all_variables(*w);
    add(a, c.type, c.base, c.len);
    EXPECT_EQ(rows()[0], a + c.value) << int(c.type) << "/" << int(c.base);
  }
  // A failed byte read: the colon is followed at once by the text.
  target.bus_errors = {data};
  // With the first byte failing, each type shows the bus-error text, whatever length was asked
  // for.
  for (uint8_t type : {vt_unsigned_byte, vt_unsigned_long, vt_string}) {
    clear_all_variables(*w);
    add(a, type, base_hex, 2);
    EXPECT_EQ(rows()[0], a + " :[Bus Error Occured]") << int(type);
  }
}

TEST_F(VariablesWindowTest, StatesInsteadOfValues) {
  add("no_such_name");
  add("s");  // a local of add(): named, but not in scope at main
  add("initialised");
  EXPECT_EQ(rows()[0], "no_such_name : [Unknown]");
  EXPECT_EQ(rows()[1], "s : [Out Of Scope]");
  // Quiet mode takes effect at the next refresh, where a watch that already showed a value
  // switches to [In Quiet Mode].
  shell::app_state.quiet = true;
  refresh_variables_windows();
  EXPECT_EQ(rows()[2], "initialised : [In Quiet Mode]");
  shell::app_state.quiet = false;
  // Both the fake target and the run state report running before the refresh.
  target.running = true;
  ppc::run_state().target_running = true;
  refresh_variables_windows();
  // Nothing is evaluated while the target runs: every line says so, whatever it showed at the halt.
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"no_such_name : [Running]", "s : [Running]", "initialised : [Running]", ""}));
  view1.visible = false;  // a hidden window is not refreshed
  target.running = false;
  ppc::run_state().target_running = false;
  refresh_variables_windows();
  EXPECT_EQ(rows()[2], "initialised : [Running]");
  view1.visible = true;
  refresh_variables_windows();
  EXPECT_EQ(rows()[2], "initialised : $00000007");
}

// Saves three watches, clears the window and loads them back with type, base and length intact: a
// decimal unsigned long shows 7, a five-character string shows 'hello'. An empty window 2 saves
// NUMVAR 0 under 2USRVAR.
TEST_F(VariablesWindowTest, DesktopRoundTripAndBadSections) {
  add("initialised", vt_unsigned_long, base_decimal, 4);
  add("message", vt_string, base_hex, 5);
  add("answer");
  save_user_variables(*w, desk.string());
  clear_all_variables(*w);
  load_user_variables(*w, desk.string());
  EXPECT_EQ(rows(), (std::vector<std::string>{"initialised : 7", "message : 'hello'", "answer : $0000002A", ""}));
  save_user_variables(*variables_window(2), desk.string());
  EXPECT_EQ(shell::read_ini_integer(desk.string(), "2USRVAR", "NUMVAR", -1, true), 0);
  struct Bad {
    const char* key;
    const char* value;
    // kept is how many watches come back once the bad value is written into section 1USRVAR1. The
    // window also keeps its blank record, hence kept + 1.
    size_t kept;
  } bad[] = {{"VKIND", "13", 1}, {"VBASE", "4", 1}, {"VLEN", "-1", 1}, {"VSTRING", "", 1}, {"VSTRING", "a\tb", 1},
             {"VKIND", "11", 2}};  // a register field is skipped, the rest restored
  for (const auto& b : bad) {
    save_user_variables(*w, desk.string());
    // The bad key is written only into window 1's section 1USRVAR1, so each case tests one field.
    shell::write_ini_string(desk.string(), "1USRVAR1", b.key, b.value, true);
    load_user_variables(*w, desk.string());
    EXPECT_EQ(w->variables.size(), b.kept + 1) << b.key << "=" << b.value;
    // Put the good section back for the next case.
    clear_all_variables(*w);
    add("initialised", vt_unsigned_long, base_decimal, 4);
    add("message", vt_string, base_hex, 5);
    add("answer");
  }
  save_user_variables(*w, desk.string());
  // A saved length over the limit is clamped on load: 200 comes back as 30, the same maximum VAR.S
  // enforces.
  shell::write_ini_string(desk.string(), "1USRVAR1", "VLEN", "200", true);
  load_user_variables(*w, desk.string());
  EXPECT_EQ(w->variables[1]->string_length, 30);
}

// var.w reads only the first two bytes of the four-byte value 7, which big-endian are 0000, so it
// shows $0000.
TEST_F(VariablesWindowTest, VarCommandsAddShowAndRefuse) {
  shell::load_gui_command_table();
  shell::load_target_command_table();
  shell::execute_command("var.w initialised");
  // The length 99 is cut to 30 with a message. The watch goes to window 2, and its line holds 30
  // characters between the quotes.
  shell::execute_command("var2.s message 99");
  // var with no expression opens the add dialog with the default type instead of adding a watch.
  shell::execute_command("var");
  EXPECT_EQ(rows()[0], "initialised : $0000");
  const std::string& text = variables_window(2)->variables[0]->display_line;
  EXPECT_EQ(text.rfind("message : 'hello", 0), 0u) << text;
  EXPECT_EQ(text.size(), std::string("message : ''").size() + 30) << text;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "String truncated to maximum of 30 characters."), lines.end());
  EXPECT_EQ(dialogs.added, std::vector<int>{vt_default});
  view2.visible = false;
  shell::execute_command("var2");  // a hidden window is only shown
  EXPECT_EQ(view2.shown, 1);
  EXPECT_EQ(dialogs.added.size(), 1u);
  ppc::run_state().target_running = true;
  // A var form is refused with a message while the target runs.
  shell::execute_command("var.b initialised");
  EXPECT_EQ(lines.back(), "Command not allowed while RUNNING.");
  ppc::run_state().target_running = false;
  shell::execute_command("clearvar2");
  EXPECT_EQ(variables_window(2)->variables.size(), 1u);
}

// The VAR family's checks in order (missing window, macro, refusal, hidden, running) and the watch each form builds.
TEST_F(VariablesWindowTest, VarFamilyOrderAndForms) {
  shell::load_gui_command_table();
  shell::load_target_command_table();
  struct watch {
    int window;
    uint8_t type, length;
  };
  // message is an index into shell::message_table. added is the watch expected in a window, if
  // any, and shown is the expected number of show_window calls.
  struct row {
    const char* line;
    bool macro, running, hidden, no_window2;
    int message;                // 0: nothing written
    std::optional<watch> added;  // the watch handed to a window
    int shown;                   // show_window calls on the command's window
  };
  // rtvar forms on window 1 add nothing and write nothing. rtvar2.b writes message 16. A playing
  // macro gives 36 before anything else, and running gives 54 while still showing a hidden window.
  // var.s defaults to length 10 and ignores a length that isn't a number.
  const row rows[] = {
      {"rtvar x", false, false, false, false, 0, {}, 0},
      {"rtvar.b x", false, false, false, false, 0, {}, 0},
      {"rtvar.s x 5", false, false, false, false, 0, {}, 0},
      {"rtvar2.b x", false, false, false, false, 16, {}, 0},
      {"rtvar2.s", true, false, false, false, 36, {}, 0},
      {"var", true, false, true, false, 36, {}, 0},  // the macro check comes before showing
      {"var.b x", false, true, true, false, 54, {}, 1},
      {"var.b x", false, false, false, false, 0, watch{1, vt_unsigned_byte, 1}, 0},
      {"var.l x", false, false, false, false, 0, watch{1, vt_unsigned_long, 4}, 0},
      {"var.s x", false, false, false, false, 0, watch{1, vt_string, 10}, 0},
      {"var.s x zz", false, false, false, false, 0, watch{1, vt_string, 10}, 0},
      {"var.s x 30", false, false, true, false, 0, watch{1, vt_string, 30}, 1},
      {"var2 x", false, false, false, false, 0, watch{2, vt_default, 1}, 0},
      {"rtvar2 x", false, false, false, false, 0, watch{2, vt_default, 1}, 0},
      {"var2.w x", false, false, false, true, 0, {}, 0},
      {"clearvar2", false, false, false, true, 0, {}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    reset_variables_windows();
    // Fresh views make each row's shown count start at zero.
    view1 = {}, view2 = {};
    create_variables_window(&view1, "");
    if (!r.no_window2) create_variables_window(&view2, "");
    // Whether the line contains '2' picks the window it addresses; that holds here because the
    // expression x has no 2.
    fake_view& view = std::string(r.line).find('2') != std::string::npos ? view2 : view1;
    view.visible = !r.hidden;
    shell::gui_status.set_macro_playing(r.macro);
    ppc::run_state().target_running = r.running;
    // Clears earlier output so that only this command's messages are compared.
    shell::output_state.output.clear();
    lines.clear();
    shell::execute_command(r.line);
    shell::gui_status.set_macro_playing(false);
    ppc::run_state().target_running = false;
    std::erase_if(lines, [](const std::string& l) { return l.rfind(">", 0) == 0; });  // the echoed command
    EXPECT_EQ(lines, r.message ? std::vector<std::string>{shell::message_table[r.message]}
                               : std::vector<std::string>{});
    EXPECT_EQ(view.shown, r.shown);
    for (int n : {1, 2}) {
      const variables_window_record* win = variables_window(n);
      // Only the addressed window gains a watch; the other keeps just its blank record.
      const size_t expected = r.added && r.added->window == n ? 2u : 1u;
      // In the rows with no window 2, it is skipped. There var2.w and clearvar2 write nothing and
      // change nothing.
      if (!win) continue;
      ASSERT_EQ(win->variables.size(), expected) << "window " << n;
      if (expected == 1) continue;
      const TVariable& v = *win->variables[0];
      EXPECT_EQ(v.expression, "x");
      EXPECT_EQ(v.display_type, r.added->type);
      EXPECT_EQ(v.string_length, r.added->length);
      EXPECT_EQ(v.realtime, 0);  // adding clears it, RTVAR2 included
    }
  }
  // None of these forms falls back to the add dialog.
  EXPECT_TRUE(dialogs.added.empty());
}

}  // namespace
}  // namespace zdb::debuginfo::test

namespace zdb::debuginfo::test {
namespace {

// What a double click and the popup menu offer for each kind of line.
TEST_F(VariablesWindowTest, DoubleClickAndPopupByType) {
  // Points int_ptr at counter, so *int_ptr dereferences a readable int.
  target.put_long(nm_symbols(fixture("app_ram.elf")).at("int_ptr"), nm_symbols(fixture("app_ram.elf")).at("counter"));
  struct Case {
    const char* expression;
    variable_action click;
    bool modify, examine;
  } cases[] = {
      {"initialised", variable_action::modify, true, false},
      {"records[1].pos", variable_action::examine, true, true},
      {"rec_ptr", variable_action::examine, true, true},
      {"matrix", variable_action::examine, true, true},
      {"*int_ptr", variable_action::modify, true, false},
      {"&initialised", variable_action::none, false, false},
  };
  // Scalars offer modify; struct members, pointers and arrays also offer examine; &initialised
  // offers neither. Add and delete stay enabled on any watch line.
  for (const auto& c : cases) {
    clear_all_variables(*w);
    add(c.expression);
    w->selected = 0;
    EXPECT_EQ(variables_double_click(*w), c.click) << c.expression;
    const popup_state p = variables_popup(*w);
    EXPECT_TRUE(p.add_enabled && p.delete_enabled) << c.expression;
    EXPECT_EQ(p.modify_enabled, c.modify) << c.expression;
    EXPECT_EQ(p.examine_enabled, c.examine) << c.expression;
  }
  // After the single add, index 1 is the blank record: a double click there means add, and there
  // is nothing to delete.
  w->selected = 1;  // the blank record
  EXPECT_EQ(variables_double_click(*w), variable_action::add);
  EXPECT_FALSE(variables_popup(*w).delete_enabled);
}

}  // namespace
}  // namespace zdb::debuginfo::test

namespace zdb::debuginfo::test {
namespace {

// On the dual-core device each window reads its own core, made current for its lines only; a core held
// in reset shows so.
TEST_F(VariablesWindowTest, DualCoreWindowsReadTheirOwnCore) {
  // Window 1 reads core 1, which is ready. Window 2 reads core 2, which is held in reset, so its
  // line shows [Core in Reset] and its core panel is visible.
  make_dual_core();
  ppc::device().device_type_code = ppc::device_5516;
  ppc::target().core(ppc::core_id::core1).once_status = ppc::osr_ready;
  ppc::target().core(ppc::core_id::core2).once_status = ppc::osr_reset | ppc::osr_low_pattern;
  set_current_core(1);
  add("initialised");
  TVariable v;
  v.expression = "initialised";
  add_watch_variable(*variables_window(2), v);
  EXPECT_EQ(rows()[0], "initialised : $00000007");
  EXPECT_EQ(variables_window(2)->variables[0]->display_line, "initialised : [Core in Reset]");
  EXPECT_TRUE(variables_window(2)->core_panel_visible);
  EXPECT_FALSE(variables_window(2)->z1_checked);
  // Evaluating window 2 on core 2 leaves the selected core back at 1.
  EXPECT_EQ(selected_core(), 1);  // the command line's core is back
  ppc::device().device_type_code = 1;
}

}  // namespace
}  // namespace zdb::debuginfo::test
