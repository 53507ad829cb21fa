// The memory windows, the stack window and the memory edit dialog against the simulated board: row
// texts and geometry, clicks, scrolling over the whole space, what a running target refuses, the
// stack rows and their repaints, and the dialog's transcript with its macro records.
#include <cmath>

#include "windows/memory_window.h"
#include "ppc/reset_connect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ppc/core_context.h"
#include "ppc/read_cache.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "shell/app_state.h"
#include "shell/hr_timer.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "tests/ppc/sim_target.h"
#include "windows/cpu_window.h"
#include "windows/forms/TMemWin.h"
#include "windows/forms/Tmmwin.h"
#include "windows/forms/Tstackzdbwin.h"

namespace zdb::windows {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t sram = 0x40000000;

struct FakeMemView : memory_window_view {
  int width = 616, height = 602;  // 16 bytes with ASCII, 40 rows
  bool shown = true;
  int list_client_width() override { return width; }
  int list_client_height() override { return height; }
  double char_width() override { return 8; }
  int row_height() override { return 15; }
  bool visible() override { return shown; }
  void state_changed() override {}
  void repaint_rows() override {}
};

struct FakeStackView : stack_window_view {
  int rows = 6;
  std::vector<int> repainted;
  int row_count() override { return rows; }
  int row_width() override { return 16; }
  bool visible() override { return true; }
  void repaint_row(int row) override { repainted.push_back(row); }
};

struct FakeEditView : memory_edit_view {
  bool closed = false;
  void show_fields() override {}
  void close_dialog(bool) override {
    closed = true;
    memory_edit_close();
    memory_edit_hide();
  }
  bool show_modal() override { return true; }
};

class MemoryWindowTest : public ::testing::Test {
 protected:
  testing_fakes::SimTarget t;
  FakeMemView view;
  memory_window_record* w = nullptr;

  void SetUp() override {
    t.connect("mpc5554");
    ppc::reset_connect().target_connected = true;  // as start-up leaves it
    testing_fakes::capture_output();
    ppc::reset_run_state();
    reset_memory_windows();
    reset_memory_edit();
    std::vector<uint8_t> bytes(0x400);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + 0x20);
    ASSERT_TRUE(t.board->load_bytes(sram, bytes.data(), bytes.size()));
    w = &create_memory_window(view);
    memory_form_resize(*w);
  }
  void TearDown() override {
    reset_memory_windows();
    reset_memory_edit();
    stack_form_destroy();
    ppc::reset_run_state();
    shell::reset_console_state();
    ppc::reset_connect().target_connected = false;
    t.close();
  }
  std::vector<std::string> out() { return shell::output_state.output.lines(); }
};

TEST_F(MemoryWindowTest, RowTexts) {
  const uint8_t abcd[] = {0x41, 0x42, 0x00, 0xFF, 0x7E, 0x7F};
  ASSERT_TRUE(t.board->load_bytes(sram + 0x1000, abcd, 6));
  ppc::read_cache().read_cache_enabled = true;
  EXPECT_EQ(memory_row_text(sram + 0x1000, 4, true, false), " 40001000  41 42 00 FF  AB.. ");
  EXPECT_EQ(memory_row_text(sram + 0x1004, 2, true, false), " 40001004  7E 7F  ~. ");  // DEL has no glyph
  EXPECT_EQ(memory_row_text(sram + 0x1000, 4, false, false), " 40001000  41 42 00 FF ");
  EXPECT_EQ(memory_row_text(sram + 0x1000, 2, true, true), " 40001000  -- --  .. ");
  EXPECT_EQ(memory_row_text(0x30000000, 2, true, false), " 30000000  XX XX  .. ");  // a bus-error hole
  EXPECT_EQ(memory_row_text(0xFFFFFFFE, 4, true, false).substr(17), "       ..   ");  // past the top: blanks
  shell::console_state.address_hex_digits = 5;
  EXPECT_EQ(memory_row_text(sram + 0x1000, 1, false, false), " 01000  41 ");
}

TEST_F(MemoryWindowTest, GeometryAndClicks) {
  EXPECT_EQ(w->bytes_per_row, 16);
  EXPECT_EQ(w->visible_rows, 40);
  EXPECT_EQ(w->row_count, 0x10000000u);
  show_memory_ascii(*w, false);
  EXPECT_EQ(w->bytes_per_row, 22);  // 3 columns a byte instead of 4
  EXPECT_EQ(out().back(), "Settings have changed. Use the SAVEDESK command to save change.");
  show_memory_ascii(*w, true);
  view.width = 10;  // narrower than a byte: still one, never zero
  memory_form_resize(*w);
  EXPECT_EQ(w->bytes_per_row, 1);
  EXPECT_EQ(w->row_count, 0x100000000u);
  view.width = 616;
  memory_form_resize(*w);
  w->start_address = sram;
  struct click { int x, y; bool is_byte; uint32_t address; };
  // D = 8, c = 8: address column up to 88; hex from 88 to 472; ASCII from 480 to 608.
  for (const click& c : {click{50, 5, false, sram}, click{88, 5, false, sram}, click{89, 5, true, sram},
                         click{88 + 24 * 3 + 1, 20, true, sram + 16 + 3}, click{481, 5, true, sram},
                         click{480 + 8 * 5 + 2, 5, true, sram + 5}, click{612, 5, true, sram},
                         click{100, 40 * 15, false, sram}}) {
    uint32_t a = 0;
    EXPECT_EQ(getaddressofclick(*w, c.x, c.y, a), c.is_byte) << c.x << "," << c.y;
    EXPECT_EQ(a, c.address) << c.x << "," << c.y;
  }
}

TEST_F(MemoryWindowTest, StartAddressScrollingAndLimits) {
  // MD within the last screenful shows the last screenful, ending at the highest address.
  set_memory_window_address(1, 0xFFFFFFF0);
  EXPECT_EQ(w->start_address, 0xFFFFFD80u);
  EXPECT_EQ(w->top_line, 0xFFFFFD8u);
  // An unaligned start keeps its phase line by line; the top snaps to 0.
  set_memory_window_address(1, sram + 3);
  memory_top_index_changed(*w, w->top_line + 1);
  EXPECT_EQ(w->start_address, sram + 0x13);
  memory_top_index_changed(*w, 0);
  EXPECT_EQ(w->start_address, 0u);
  memory_top_index_changed(*w, w->row_count - 1);
  EXPECT_EQ(w->start_address, 0xFFFFFD80u);
  // Rows past 2^31 with one byte a row.
  view.width = 10;
  memory_form_resize(*w);
  memory_top_index_changed(*w, 0);
  memory_top_index_changed(*w, 0x80000001u);
  EXPECT_EQ(w->start_address, 0x80000001u);
  // Out of range for a 20-bit target.
  shell::console_state.address_mask = 0xFFFFF;
  set_memory_window_address(1, 0x100000);
  EXPECT_EQ(out().back(), "Memory Window : Parameter out of range");
}

TEST_F(MemoryWindowTest, RowsFromTheBoardAndNothingReadWhileRunning) {
  const bool cache_was_on = ppc::read_cache().read_cache_enabled;
  set_memory_window_address(1, sram + 8);
  ASSERT_EQ(w->row_lines.size(), 40u);
  const auto bytes = t.peek(sram + 8, 16);
  std::string hex;
  for (uint8_t b : bytes) hex += shell::hex_long(b).substr(6) + " ";
  EXPECT_EQ(w->row_lines[0].substr(11, 48), hex);
  EXPECT_EQ(memory_row(*w, w->top_line + 1), w->row_lines[1]);
  EXPECT_EQ(ppc::read_cache().read_cache_enabled, cache_was_on);  // restored after the rebuild
  ppc::run_state().target_running = true;
  const auto scans = t.board->counters.dr_scans;
  refresh_memory_windows();
  EXPECT_EQ(w->row_lines[0].substr(11, 6), "-- -- ");
  EXPECT_EQ(t.board->counters.dr_scans, scans);
  w->click_x = 100;
  w->click_y = 5;
  FormDblClick(*w);
  EXPECT_EQ(out().back(), "Command invalid while in \"running\" mode.");
}

TEST_F(MemoryWindowTest, StackRows) {
  FakeStackView sv;
  stack_form_create(sv);
  auto& c = ppc::current_context();
  ppc::write_gpr(c, 1, sram + 0x100);
  refresh_stack_window();
  ASSERT_EQ(stack_window.stack_rows.size(), 6u);
  const auto b = t.peek(sram + 0x104, 4);
  EXPECT_EQ(stack_window.stack_rows[0].substr(0, 5), "SP-> ");
  EXPECT_EQ(stack_window.stack_rows[1], shell::pad_right("     " + shell::hex_long(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]), 16));
  EXPECT_EQ(sv.repainted.size(), 6u);
  sv.repainted.clear();
  refresh_stack_window();  // nothing changed: nothing repainted
  EXPECT_TRUE(sv.repainted.empty());
  ppc::write_gpr(c, 1, sram + 0x102);  // misaligned
  refresh_stack_window();
  EXPECT_EQ(stack_window.stack_rows[3], shell::pad_right("     XXXXXXXX", 16));
  ppc::run_state().target_running = true;
  refresh_stack_window();
  EXPECT_EQ(stack_window.stack_rows[0], shell::pad_right("SP-> --------", 16));
}

// A stack read that fails shows X's, as the CPU and memory windows show theirs: every row while R1 cannot
// be read, and with R1 read, the rows past the end of SRAM; the next good read shows the values again.
TEST_F(MemoryWindowTest, StackFailedReadsShowXs) {
  FakeStackView sv;
  stack_form_create(sv);
  ppc::write_gpr(ppc::current_context(), 1, sram + 0x100);
  refresh_stack_window();
  const std::vector<std::string> good = stack_window.stack_rows;
  ASSERT_EQ(good.size(), 6u);
  const std::string xs = shell::pad_right("     XXXXXXXX", 16);
  ASSERT_NE(good[1], xs);
  // The words stay in the read cache: only the failed R1 read can make them X's.
  auto& cache = ppc::read_cache();
  const bool cache_was_on = cache.read_cache_enabled;
  cache.read_cache_enabled = true;
  refresh_stack_window();
  t.board->faults.link_dead = true;
  refresh_stack_window();
  EXPECT_EQ(stack_window.stack_rows[0], shell::pad_right("SP-> XXXXXXXX", 16));
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(stack_window.stack_rows[i], xs) << i;
  t.board->faults.link_dead = false;
  cache.read_cache_enabled = cache_was_on;
  refresh_stack_window();
  EXPECT_EQ(stack_window.stack_rows, good);
  // The last two words of SRAM, then the bus-error hole above it.
  ppc::write_gpr(ppc::current_context(), 1, 0x4000FFF8);
  refresh_stack_window();
  EXPECT_NE(stack_window.stack_rows[1], xs);
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(stack_window.stack_rows[i], xs) << i;
}

// With the core really running, refreshing the CPU, memory and stack windows touches nothing on the
// wire: every counter of the board stays still, and the core runs on.
TEST_F(MemoryWindowTest, WindowsTouchNothingWhileTheCoreRuns) {
  struct : cpu_window_view {
    void layout_changed() override {}
    void values_changed() override {}
  } cpu_view;
  cpu_form_create(cpu_view);
  FakeStackView sv;
  stack_form_create(sv);
  const uint8_t loop[] = {0x48, 0x00, 0x00, 0x00};  // b .
  ASSERT_TRUE(t.board->load_bytes(sram, loop, sizeof loop));
  ppc::target().target_pc = sram;
  ppc::write_pc(ppc::current_context());
  ppc::set_running_state(true);
  ppc::resume_core(ppc::core_id::core1);
  ASSERT_EQ(t.board->core(0).mode, sim::CoreMode::Running);
  const sim::Counters before = t.board->counters;
  refresh_cpu_window();
  refresh_memory_windows();
  refresh_stack_window();
  snapshot_memory_windows();
  const sim::Counters& after = t.board->counters;
  EXPECT_EQ(after.port_writes, before.port_writes);
  EXPECT_EQ(after.port_reads, before.port_reads);
  EXPECT_EQ(after.tck_edges, before.tck_edges);
  EXPECT_EQ(after.nexus_accesses, before.nexus_accesses);
  EXPECT_EQ(cpu_window.pc.value, "--------");
  EXPECT_EQ(w->row_lines[0].substr(11, 6), "-- -- ");
  EXPECT_EQ(stack_window.stack_rows[0], shell::pad_right("SP-> --------", 16));
  EXPECT_EQ(t.board->core(0).mode, sim::CoreMode::Running);
  stack_form_destroy();
  reset_cpu_window();
}

class MemoryEditTest : public MemoryWindowTest {
 protected:
  FakeEditView ev;
  fs::path macro = fs::temp_directory_path() / ("zdb_mm_" + std::to_string(::getpid()) + ".mac");
  void SetUp() override {
    MemoryWindowTest::SetUp();
    memory_edit.view = &ev;
    shell::gui_status.set_macro_recording(true);
    shell::macro_state.recording = std::make_unique<std::ofstream>(macro);
  }
  void TearDown() override {
    shell::macro_state.recording.reset();
    shell::gui_status.set_macro_recording(false);
    fs::remove(macro);
    MemoryWindowTest::TearDown();
  }
  std::string recorded() {
    shell::macro_state.recording->flush();
    std::ifstream f(macro);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void open(int size, uint32_t a) {
    memory_edit.size = size;
    open_memory_modify(size, a);
    memory_edit_show();
  }
};

TEST_F(MemoryEditTest, TranscriptOfAWriteAndACancel) {
  const uint8_t v[] = {0x41, 0x99};
  ASSERT_TRUE(t.board->load_bytes(sram + 0x1000, v, 2));
  set_memory_window_address(1, sram + 0x1000);
  // A double click on the first byte of the first row, as the window does it.
  w->click_x = 90;
  w->click_y = 3;
  shell::output_state.output.clear();
  FormDblClick(*w);
  memory_edit_show();
  EXPECT_EQ(memory_edit.present_value, "41");
  EXPECT_FALSE(ppc::read_cache().read_cache_enabled);
  memory_edit.new_value = "55";
  memory_edit_next();
  ev.close_dialog(false);
  EXPECT_EQ(out(), (std::vector<std::string>{"\x01MM 40001000", ">40001000=41>55 ", ">40001001=99>\x01."}));
  EXPECT_EQ(recorded(), "MM 40001000\n55 \n.\n");
  EXPECT_EQ(t.peek(sram + 0x1000, 1)[0], 0x55);
  EXPECT_EQ(w->row_lines[0].substr(11, 3), "55 ");  // the window repainted the written byte
}

TEST_F(MemoryEditTest, SizesAlignmentBadValuesAndTheEnds) {
  open(1, sram + 0x11);
  memory_edit_size_change(2);
  EXPECT_EQ(memory_edit.edit_address, sram + 0x10);
  EXPECT_EQ(out().back(), "Memory Edit Window : Word/Longword access forced to even address.");
  memory_edit_size_change(4);
  memory_edit.edit_address = sram + 0x12;
  memory_edit_size_change(4);
  EXPECT_EQ(memory_edit.edit_address, sram + 0x10);
  // A size change after a write starts a new run.
  memory_edit.new_value = "12345678";
  memory_edit_stay();
  EXPECT_NE(std::find(out().begin(), out().end(), ">MM.L 40000010"), out().end());
  EXPECT_EQ(t.peek(sram + 0x10, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  // Too large for the size, or not hex: message 53 and nothing written.
  memory_edit_size_change(1);
  memory_edit.new_value = "100";
  EXPECT_FALSE(memory_edit_write());
  EXPECT_EQ(out().back(), "UNKNOWN INPUT -- \".\" to exit");
  memory_edit.new_value = "zz";
  memory_edit_next();
  EXPECT_EQ(memory_edit.edit_address, sram + 0x10);  // did not move
  EXPECT_EQ(t.peek(sram + 0x10, 1)[0], 0x12);
  // "." closes like Cancel.
  memory_edit.new_value = " . ";
  memory_edit_write();
  EXPECT_TRUE(ev.closed);
  // ">>" on the last byte of the space acts as "=".
  open(1, 0xFFFFFFFF);
  memory_edit.new_value = "1";
  memory_edit_next();
  EXPECT_EQ(memory_edit.edit_address, 0xFFFFFFFFu);
  // An address typed outside the range is ignored.
  memory_edit_address_typed("1FFFFFFFF");
  EXPECT_EQ(memory_edit.edit_address, 0xFFFFFFFFu);
  memory_edit_address_typed("40000021");
  EXPECT_EQ(memory_edit.edit_address, sram + 0x21);
}

// A value the board does not take is no write: the boot ROM reads but refuses writes, so each size says
// so as the MM command does (message 47), ">>" stays where it is, and the ROM reads as before.
TEST_F(MemoryEditTest, AWriteTheBoardRefusesIsSaidAndDoesNotStep) {
  constexpr uint32_t rom = 0xFFFFC000;
  for (const auto& [size, value] : {std::pair{1, "5A"}, std::pair{2, "5A5A"}, std::pair{4, "5A5A5A5A"}}) {
    SCOPED_TRACE(size);
    open(size, rom);
    const std::string before = memory_edit.present_value;
    ASSERT_EQ(before.find('X'), std::string::npos) << before;
    memory_edit.new_value = value;
    EXPECT_FALSE(memory_edit_write());
    EXPECT_EQ(out().back(), "Attempt to use invalid or uninitialized memory.");
    memory_edit.new_value = value;
    memory_edit_next();
    EXPECT_EQ(memory_edit.edit_address, rom);
    memory_edit_present_value();
    EXPECT_EQ(memory_edit.present_value, before);
    ev.close_dialog(false);
  }
}

class GuiTMemWin : public MemoryWindowTest {};

TEST_F(GuiTMemWin, FormsShowRowsAndTheDialogTakesCancel) {
  reset_memory_windows();
  TMemWin one;
  Tstackzdbwin stack;
  Tmmwin dialog;
  one.resize(640, 400);
  one.show();
  stack.show();
  set_memory_window_address(1, sram);
  EXPECT_EQ(one.windowTitle().toStdString(), "Memory Window 1");
  EXPECT_EQ(one.VListbox1->get_item(one.VListbox1->top_row()).toStdString(), one.model().row_lines[0]);
  EXPECT_FALSE(one.grab().isNull());
  refresh_memory_windows();
  EXPECT_GT(stack.repaints, 0);
  EXPECT_FALSE(stack.grab().isNull());
  // Offscreen nobody answers the dialog: Cancel, and its run is closed in the command window.
  one.model().click_x = static_cast<int>(std::lround(15 * one.char_width()));  // on byte 1's second digit
  one.model().click_y = 3;
  shell::output_state.output.clear();
  one.FormDblClick();
  ASSERT_EQ(out().size(), 2u);
  EXPECT_EQ(out()[1].substr(0, 10), ">40000001=");
}

}  // namespace
}  // namespace zdb::windows
