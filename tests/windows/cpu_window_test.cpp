// The CPU register window against the simulated boards: the tab sets and layouts per device, the values
// against the board's registers, dashes while running, the edit table, REG/STATUS and SNAPSHOT.
#include "windows/cpu_window.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/dialogs.h"
#include "ppc/core_context.h"
#include "ppc/device_ident.h"
#include "ppc/read_cache.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_tables.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "tests/common/recording_windows.h"
#include "tests/ppc/sim_target.h"
#include "windows/forms/TCPUWin.h"

namespace zdb::windows {
namespace {

struct NullCpuView : cpu_window_view {
  int layouts = 0, values = 0;
  void layout_changed() override { ++layouts; }
  void values_changed() override { ++values; }
};

class CpuWindowTest : public ::testing::Test {
 protected:
  testing_fakes::SimTarget t;
  NullCpuView view;
  platform::ScriptedDialogs dialogs;

  void connect(const char* device) {
    t.connect(device);
    testing_fakes::capture_output();
    shell::load_gui_command_table();
    shell::load_target_command_table();
    platform::set_dialogs(&dialogs);
    ppc::reset_run_state();
    cpu_form_create(view);
  }
  void TearDown() override {
    reset_cpu_window();
    ppc::reset_run_state();
    shell::app_state.quiet = false;
    platform::set_dialogs(nullptr);
    t.close();
  }
  std::vector<std::string> out() { return shell::output_state.output.lines(); }
};

TEST_F(CpuWindowTest, SingleCoreTabsAndValues) {
  connect("mpc5554");
  for (uint32_t n = 0; n < 30; ++n) t.board->core(0).cpu.gpr[n] = 0x01010101u * n;
  t.board->core(0).cpu.gpr_hi[3] = 0x0000ABCD;
  refresh_cpu_window();
  const auto& w = cpu_window;
  EXPECT_EQ(w.tabs, (std::vector<std::string>{"General", "64BIT-1", "64BIT-2", "Basic", "PC FIFO"}));
  EXPECT_EQ(w.grid[5].caption, "R5");
  EXPECT_EQ(w.grid[5].value, "05050505");
  EXPECT_EQ(w.grid[20].caption, "R20");
  EXPECT_EQ(w.grid[20].value, "14141414");
  EXPECT_EQ(w.pc.value, shell::hex_long(ppc::target().target_pc));
  EXPECT_TRUE(w.reset_script.caption_visible);
  EXPECT_FALSE(w.fpscr.caption_visible);
  TabControl1Change(1);  // 64BIT-1: row 4 holds GPR 3's halves
  EXPECT_EQ(w.grid[3].caption, "R3H");
  EXPECT_EQ(w.grid[3].value, "0000ABCD");
  EXPECT_EQ(w.grid[19].caption, "R3");
  EXPECT_EQ(w.grid[19].value, "03030303");
  TabControl1Change(3);  // Basic: the top block only
  EXPECT_FALSE(w.grid[0].caption_visible);
  EXPECT_TRUE(w.pc.value_visible);
  // PC FIFO: eight reads of OnCE 0x2D, the first (oldest) at the top.
  for (uint32_t k = 1; k <= 8; ++k) t.board->core(0).pc_fifo.push(0x40000000 + 0x10 * k);
  TabControl1Change(4);
  EXPECT_EQ(w.grid[0].caption, "FIFO7");
  EXPECT_EQ(w.grid[0].value, "40000010");
  EXPECT_EQ(w.grid[7].caption, "FIFO0");
  EXPECT_EQ(w.grid[7].value, "40000080");
  EXPECT_EQ(w.msr.caption, "FIFO7 is oldest, FIFO0 is newest");
  EXPECT_FALSE(w.msr.value_visible);
  EXPECT_FALSE(w.cr.caption_visible);
  EXPECT_FALSE(w.grid[16].caption_visible);
}

TEST_F(CpuWindowTest, RunningShowsDashesAndReadsNothing) {
  connect("mpc5554");
  ppc::run_state().target_running = true;
  const auto scans = t.board->counters.dr_scans;
  refresh_cpu_window();
  EXPECT_EQ(cpu_window.pc.value, "--------");
  EXPECT_EQ(cpu_window.ctr.value, "--------");
  EXPECT_EQ(cpu_window.grid[31].value, "--------");
  EXPECT_EQ(t.board->counters.dr_scans, scans);
  // Quiet mode: the top block is read, the grid shows dashes.
  ppc::run_state().target_running = false;
  shell::app_state.quiet = true;
  refresh_cpu_window();
  EXPECT_NE(cpu_window.pc.value, "--------");
  EXPECT_EQ(cpu_window.grid[0].value, "--------");
}

// A register read that fails shows X's, as the memory and stack windows show theirs; the PC, MSR and CR
// come from the saved context. The next good read shows values again.
TEST_F(CpuWindowTest, FailedReadsShowXs) {
  connect("mpc5554");
  refresh_cpu_window();
  const std::string pc = cpu_window.pc.value, msr = cpu_window.msr.value, cr = cpu_window.cr.value;
  t.board->faults.link_dead = true;
  refresh_cpu_window();
  EXPECT_EQ(cpu_window.pc.value, pc);
  EXPECT_EQ(cpu_window.msr.value, msr);
  EXPECT_EQ(cpu_window.cr.value, cr);
  for (const cpu_pair* p :
       {&cpu_window.xer, &cpu_window.lr, &cpu_window.ctr, &cpu_window.grid[0], &cpu_window.grid[31]})
    EXPECT_EQ(p->value, "XXXXXXXX") << p->caption;
  t.board->faults.link_dead = false;
  refresh_cpu_window();
  EXPECT_NE(cpu_window.ctr.value, "XXXXXXXX");
  EXPECT_NE(cpu_window.grid[0].value, "XXXXXXXX");
}

TEST_F(CpuWindowTest, EditTable) {
  connect("mpc5554");
  refresh_cpu_window();
  struct row { int tab; int selector; const char* name; const char* keyword; };
  const row single[] = {{0, 32, "GPR31", "R31 "},          {0, 1, "GPR0", "R0 "},
                        {1, 4, "GPR3 - High 32 Bits of", "R3H "}, {1, 22, "GPR5 - Low 32 Bits of", "R5 "},
                        {2, 6, "GPR21 - High 32 Bits of", "R21H "}, {2, 22, "GPR21 - Low 32 Bits of", "R21 "},
                        {3, 33, "PC", "PC "},            {4, 71, "CTR", "CTR "},
                        {0, 52, "FPSCR", "FPSCR "}};
  for (const row& r : single) {
    TabControl1Change(r.tab);
    const cpu_edit e = cpu_edit_for(r.selector);
    EXPECT_EQ(e.action, cpu_edit::kind::ask);
    EXPECT_EQ(e.name, r.name);
    EXPECT_EQ(e.keyword, r.keyword);
  }
  TabControl1Change(4);
  EXPECT_EQ(cpu_edit_for(3).action, cpu_edit::kind::nothing);  // the FIFO rows
  EXPECT_EQ(cpu_edit_for(80).action, cpu_edit::kind::script_options);
  // The typed value is trimmed; a cancel runs nothing; FPSCR needs MSR[FP].
  TabControl1Change(0);
  dialogs.input_answers.push_back({true, "  1234  "});
  Label1DblClick(32);
  EXPECT_EQ(dialogs.shown.back().title, "Change GPR31 Value");
  bool ran = false;
  for (const auto& l : out()) ran = ran || l.find("R31 1234") != std::string::npos;
  EXPECT_TRUE(ran);
  const size_t shown = dialogs.shown.size();
  ppc::current_context().msr = 0;
  Label1DblClick(52);
  EXPECT_EQ(dialogs.shown.size(), shown);
}

TEST_F(CpuWindowTest, RegAndSnapshotLines) {
  connect("mpc5554");
  refresh_cpu_window();
  shell::output_state.output.clear();
  print_cpu_registers();
  const auto& w = cpu_window;
  ASSERT_EQ(out().size(), 2u);
  EXPECT_EQ(out()[0], "PC " + w.pc.value + "   CR " + w.cr.value + "   MSR " + w.msr.value + "   FPSCR " + w.fpscr.value);
  EXPECT_EQ(out()[1], "XER " + w.xer.value + "   LR " + w.lr.value + "   CTR " + w.ctr.value);
  EXPECT_EQ(w.fpscr.value, "--------");  // never read here: no value is made up for it
}

TEST_F(CpuWindowTest, DualCoreTabsStatusAndEdits) {
  connect("mpc5516");
  refresh_cpu_window();
  const auto& w = cpu_window;
  EXPECT_EQ(w.tabs, (std::vector<std::string>{"General", "Z1 Core", "Z0 Core"}));
  EXPECT_EQ(w.pc.caption, "Z1PC");
  EXPECT_EQ(w.grid[0].caption, "Z0PC");
  EXPECT_EQ(w.grid[16].caption, "Z0CR");
  EXPECT_FALSE(w.grid[3].caption_visible);
  EXPECT_EQ(w.grid[3].value, "--------");  // hidden and not read: SNAPSHOT logs no made-up value
  EXPECT_EQ(w.grid[31].value, "--------");
  EXPECT_EQ(w.fpscr.value, "--------");
  EXPECT_TRUE(w.z0_status.value_visible);
  EXPECT_EQ(w.z0_status.value, core_mode_label(2));
  EXPECT_EQ(w.z0_status.value.substr(0, 10), "Debug Mode");
  const std::string z0_pc = w.grid[0].value;
  // Core 2 is VLE only: its status says so.
  EXPECT_EQ(core_mode_label(2), "Debug Mode (VLE)");
  TabControl1Change(2);
  EXPECT_EQ(w.pc.caption, "Z0PC");
  EXPECT_EQ(w.pc.value, z0_pc);
  EXPECT_EQ(w.fpscr.caption, "STATUS");
  EXPECT_EQ(w.fpscr.value, "Debug Mode");
  EXPECT_EQ(w.grid[31].caption, "Z0R31");
  EXPECT_EQ(cpu_edit_for(33).keyword, "Z0PC ");
  EXPECT_EQ(cpu_edit_for(33).name, "Z0PC");
  EXPECT_EQ(cpu_edit_for(5).keyword, "Z0R4 ");
  TabControl1Change(1);
  EXPECT_EQ(cpu_edit_for(33).keyword, "PC ");
  EXPECT_EQ(cpu_edit_for(33).name, "Z1PC");
  EXPECT_EQ(cpu_edit_for(5).name, "Z1 GPR4");
  TabControl1Change(0);
  EXPECT_EQ(cpu_edit_for(2).keyword, "Z0MSR ");
  EXPECT_EQ(cpu_edit_for(19).keyword, "Z0CTR ");
  EXPECT_EQ(cpu_edit_for(5).action, cpu_edit::kind::nothing);
  // A core held in reset shows dashes and "In Reset"; the poll's hook refreshes on the change.
  t.board->core(1).in_reset = true;
  ppc::target().core(ppc::core_id::core2).once_status = 0x40;
  refresh_cpu_window_on_core_change();
  EXPECT_EQ(w.z0_status.value, "In Reset");
  EXPECT_EQ(w.grid[0].value, "--------");
}

// The PC FIFO after the program ran a known chain of ten forward branches: the window's FIFO7..FIFO0 are
// the last eight targets, oldest first, and equal the board's FIFO.
TEST_F(CpuWindowTest, PcFifoAfterABranchChain) {
  connect("mpc5554");
  constexpr uint32_t sram = 0x40000000, hop = 0x20;
  std::vector<uint8_t> code(11 * hop, 0);
  for (uint32_t k = 0; k < 10; ++k) {
    const uint32_t b = 0x48000000u | hop;  // b .+0x20
    for (int i = 0; i < 4; ++i) code[k * hop + static_cast<uint32_t>(i)] = static_cast<uint8_t>(b >> (24 - 8 * i));
  }
  ASSERT_TRUE(t.board->load_bytes(sram, code.data(), code.size()));
  ppc::target().target_pc = sram;
  ppc::write_pc(ppc::current_context());
  ppc::go_until(ppc::run_params{true, sram + 10 * hop, false, 0}, false);
  ASSERT_EQ(ppc::target().target_pc, sram + 10 * hop);
  TabControl1Change(4);
  const sim::PcFifo& board = t.board->core(0).pc_fifo;
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(cpu_window.grid[i].caption, "FIFO" + std::to_string(7 - i));
    EXPECT_EQ(cpu_window.grid[i].value, shell::hex_long(sram + (i + 3) * hop)) << i;
    EXPECT_EQ(cpu_window.grid[i].value, shell::hex_long(board.entry[(board.next + i) & 7])) << i;
  }
}

// MPC5516 as the reset leaves it: Z0 held in reset shows dashes and "In Reset"; once the program starts
// it, the stop poll's hook shows it running (Z1 stays readable); stopped, it reads "Debug Mode (VLE)".
TEST_F(CpuWindowTest, DualCoreStatesFollowTheBoardThroughThePoll) {
  t.open("mpc5516");
  testing_fakes::capture_output();
  shell::load_gui_command_table();
  shell::load_target_command_table();
  ppc::reset_run_state();
  cpu_form_create(view);
  // The poll reaches the CPU window through the refresh seam, as the program's windows serve it.
  static zdb::test::recording_windows cpu_refresh;  // the next test's wiring installs its own
  cpu_refresh.on_call = [](const std::string& call) {
    if (call == "refresh_cpu_window_on_core_change") windows::refresh_cpu_window_on_core_change();
  };
  shell::window_refresh.install(cpu_refresh);
  ppc::identify_device();
  ppc::request_debug_mode_both();
  ASSERT_TRUE(ppc::poll_core_stopped());
  ASSERT_TRUE(t.board->core(1).in_reset);
  refresh_cpu_window();
  const auto& w = cpu_window;
  EXPECT_EQ(w.tabs, (std::vector<std::string>{"General", "Z1 Core", "Z0 Core"}));
  EXPECT_EQ(w.z0_status.value, "In Reset");
  EXPECT_EQ(w.grid[0].caption, "Z0PC");
  for (int g : {0, 1, 2, 16, 17, 18}) EXPECT_EQ(w.grid[g].value, "--------") << g;
  const std::string z1_pc = w.pc.value;
  EXPECT_NE(z1_pc, "--------");
  EXPECT_EQ(w.z1_status.value.substr(0, 10), "Debug Mode");

  // Z0 runs a VLE loop (se_b to itself); the poll finds a core running and refreshes the window.
  const uint8_t loop[] = {0xE8, 0x00, 0xE8, 0x00};
  ASSERT_TRUE(t.board->load_bytes(0x40001000, loop, sizeof loop));
  t.board->core(1).once.ocr = 0;  // no debug request pending, as a run leaves it
  t.board->start_core(1, 0x40001000);
  const int refreshes = view.values;
  EXPECT_FALSE(ppc::poll_core_stopped());
  EXPECT_GT(view.values, refreshes);
  EXPECT_EQ(w.z0_status.value, "Running");
  for (int g : {0, 1, 2, 16, 17, 18}) EXPECT_EQ(w.grid[g].value, "--------") << g;
  EXPECT_EQ(w.pc.value, z1_pc);
  // An unchanged state does not refresh again.
  const int again = view.values;
  refresh_cpu_window_on_core_change();
  EXPECT_EQ(view.values, again);

  ppc::request_debug_mode_both();
  ASSERT_TRUE(ppc::poll_core_stopped());
  refresh_cpu_window();
  EXPECT_EQ(w.z0_status.value, "Debug Mode (VLE)");
  EXPECT_EQ(w.grid[0].value, "40001000");  // the loop branches to itself
}

// Z1 stops by itself between a run's status poll and the CPU window refresh that poll asks for: the
// refresh takes its context before reading its registers, so the stop keeps the core's own PC and MSR
// (never the scratch state those reads leave in its scan chain) and a step from there runs.
TEST_F(CpuWindowTest, ACoreStoppingJustBeforeTheRefreshKeepsItsOwnContext) {
  connect("mpc5516");
  refresh_cpu_window();
  static zdb::test::recording_windows cpu_refresh;
  bool stop_first = true;
  cpu_refresh.on_call = [&](const std::string& call) {
    if (call != "refresh_cpu_window_on_core_change") return;
    if (std::exchange(stop_first, false)) t.board->enter_debug(t.board->core(0), 0);
    windows::refresh_cpu_window_on_core_change();
  };
  shell::window_refresh.install(cpu_refresh);
  const uint8_t spin[] = {0x48, 0x00, 0x00, 0x00};  // b .
  ASSERT_TRUE(t.board->load_bytes(0x40000000, spin, sizeof spin));
  auto& z1 = ppc::target().core(ppc::core_id::core1);
  ppc::target().target_pc = 0x40000000;
  ppc::write_pc(z1);
  ppc::write_msr(z1, 0x00001000);
  ppc::resume_core(ppc::core_id::core1);
  ASSERT_EQ(t.board->core(0).mode, sim::CoreMode::Running);
  EXPECT_FALSE(ppc::poll_core_stopped());  // the poll saw it running; it stopped before the refresh
  EXPECT_FALSE(stop_first);
  ASSERT_TRUE(ppc::poll_core_stopped());
  EXPECT_EQ(z1.pc, 0x40000000u);
  EXPECT_EQ(z1.msr, 0x00001000u);
  EXPECT_TRUE(ppc::step_core(ppc::core_id::core1));
  EXPECT_EQ(ppc::target().target_pc, 0x40000000u);
  EXPECT_EQ(t.board->core(0).cpu.msr, 0x00001000u);
}

class GuiTCPUWin : public CpuWindowTest {};

TEST_F(GuiTCPUWin, LabelsFollowTheModel) {
  t.connect("mpc5554");
  testing_fakes::capture_output();
  TCPUWin form;
  form.show();
  refresh_cpu_window();
  EXPECT_EQ(form.TabControl1->count(), 5);
  EXPECT_EQ(form.grid_values[5]->text().toStdString(), cpu_window.grid[5].value);
  form.TabControl1->setCurrentIndex(4);
  EXPECT_EQ(form.grid_captions[0]->text().toStdString(), "FIFO7");
  EXPECT_FALSE(form.grid_values[10]->isVisible());
  EXPECT_FALSE(form.grab().isNull());
}

}  // namespace
}  // namespace zdb::windows
