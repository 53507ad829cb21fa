// The serial terminal: what received bytes look like on the screen, SERIAL's parameter rules,
// SERIALON/SERIALOFF on a pseudo-terminal, and runs that wait with the terminal on the simulated board.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "ppc/breakpoints.h"
#include "ppc/run_control.h"
#include "ppc/run_core.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "shell/desktop_file.h"
#include "shell/shell_fixture.h"
#include "tests/ppc/sim_target.h"
#include "windows/forms/TTermwin1.h"
#include "windows/terminal_window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace zdb::test {
namespace {

using namespace zdb::windows;

// One row of the screen after the bytes, trimmed of the padding.
std::string shown(const terminal_screen& s, int row) {
  std::string r = s.row_text(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

TEST(TerminalScreen, ReceivedBytesAreShownAsTheyAreAndBadOnesAsMarks) {
  struct row {
    const char* name;
    std::string bytes;
    std::string row0, row1;
  };
  // Control bytes show as their Unicode control pictures. Rejected input shows as U+FFFD: one for
  // each byte that cannot start a character, and one for each cut-short or refused sequence, such
  // as a surrogate, a code above U+10FFFF, a C1 control or a direction override.
  const row rows[] = {
      {"plain", "boot ok", "boot ok", ""},
      {"CR LF and LF alone", "a\r\nb\nc", "a", "b"},
      {"CR overwrites", "abc\rX", "Xbc", ""},
      {"BS steps back", "ab\bc", "ac", ""},
      {"tab to column 8", "a\tb", "a       b", ""},
      {"NUL BEL DEL", std::string("x\0y\a\x7f", 5), "x\u2400y\u2407\u2421", ""},
      {"an escape sequence is neither obeyed nor answered", "\x1b[2J\x1b[6n", "\u241b[2J\u241b[6n", ""},
      {"valid UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\u00e9 \u20ac \U0001F600", ""},
      {"bytes that are no UTF-8", "\xff\xfe\xc0\xaf", "\ufffd\ufffd\ufffd\ufffd", ""},
      {"a sequence cut short", "\xc3" "A\xe2\x82" "B", "\ufffdA\ufffdB", ""},
      {"a surrogate and a code past the range", "\xed\xa0\x80|\xf4\x90\x80\x80", "\ufffd|\ufffd", ""},
      {"C1 controls and a direction override", "\xc2\x9b" "1\xe2\x80\xae" "2", "\ufffd1\ufffd2", ""},
  };
  for (const auto& r : rows) {
    terminal_screen s;
    s.feed(r.bytes);
    EXPECT_EQ(shown(s, 0), r.row0) << r.name;
    EXPECT_EQ(shown(s, 1), r.row1) << r.name;
  }
}

TEST(TerminalScreen, SequencesSplitAcrossReadsWrapAndScrollWithoutScrollBack) {
  terminal_screen s;
  // The first two bytes of the three-byte euro sign are held until the third arrives in the next
  // feed.
  s.feed("\xe2\x82");
  s.feed("\xac");
  EXPECT_EQ(shown(s, 0), "\u20ac");
  s.clear();
  s.feed(std::string(terminal_columns, '=') + "+");  // the 81st character starts the next row
  EXPECT_EQ(shown(s, 0), std::string(terminal_columns, '='));
  EXPECT_EQ(shown(s, 1), "+");
  s.clear();
  for (int k = 0; k < 30; ++k) s.feed((k ? "\r\nline " : "line ") + std::to_string(k));
  EXPECT_EQ(shown(s, 0), "line 6");
  EXPECT_EQ(shown(s, terminal_rows - 1), "line 29");
  EXPECT_EQ(s.cursor_row(), terminal_rows - 1);
  EXPECT_EQ(s.cursor_column(), 7);
}

// A pseudo-terminal pair: the product opens the slave by name; the test plays the target on the master.
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    char n[128] = {};
    // On failure the name stays empty, which the fixture's SetUp asserts against.
    if (openpty(&master, &slave, n, nullptr, nullptr) != 0) return;
    name = n;
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode on the slave keeps the line discipline from changing CR, LF or control bytes in
    // either direction.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // The master is non-blocking, so received() stops when nothing is pending instead of waiting.
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  void send(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string received() const {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }
};

struct SerialCommands : ShellTest {
  platform::TermiosSerialStack serial;
  Pty pty;
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_FALSE(pty.name.empty());
    platform::set_serial_stack(&serial);
    reset_terminal_window();
    shell::output_state.error_display_on = true;
    // COM1 in the desktop file's PORT section names the pseudo-terminal's slave, so SERIALON opens
    // it.
    com(1, pty.name);
  }
  void TearDown() override {
    reset_terminal_window();
    platform::set_serial_stack(nullptr);
    ShellTest::TearDown();
  }
  static void com(int n, const std::string& device) {
    shell::write_ini_string(shell::app_state.desktop_file_name, "PORT", "COM" + std::to_string(n), device, true);
  }
  bool mentions(const std::string& text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Runs a typed line; lines() then holds what it wrote, without its echo.
  void run(const std::string& line) {
    clear_output();
    shell::execute_command(line);
    auto& out = shell::output_state.output;
    const std::vector<std::string> all = out.lines();
    out.clear();
    // The echo of the typed line is dropped, so lines() holds only what the command wrote.
    for (const auto& l : all)
      if (l != echo(line)) out.add(l);
  }
};

TEST_F(SerialCommands, SerialKeepsTheParametersOnlyWhenEveryOneIsGood) {
  struct row {
    const char* line;
    serial_parameters stored;  // port 0: refused with the usage text
  };
  // Each row starts with serial mode on. A refused line prints the usage and turns serial mode
  // off. A good line stores all five values and prints nothing.
  const row rows[] = {
      {"serial 1 9600 n 8 1", {1, 9600, 'N', 8, 1}},  // 9600 in hex is no rate: taken in decimal
      {"serial 2 115200 E 7 2", {2, 115200, 'E', 7, 2}},
      {"serial 1 300 odd 8 2", {1, 300, 'O', 8, 2}},
      {"serial 1 19200 n 8 1", {}},
      {"serial 1 38400 n 8 1", {}},
      {"serial 3 9600 n 8 1", {}},
      {"serial 1 9600 x 8 1", {}},
      {"serial 1 9600 n 6 1", {}},
      {"serial 1 9600 n 8 3", {}},
      {"serial 1 9600 n 8", {}},
      {"serial 1 9600 n 8 1 1", {}},
      {"serial 1 ?? n 8 1", {}},
  };
  for (const auto& r : rows) {
    ppc::run_state().serial_mode = true;
    run(r.line);
    const serial_parameters& s = terminal_window().stored;
    EXPECT_EQ(s.port, r.stored.port) << r.line;
    if (r.stored.port) {
      EXPECT_EQ(s.baud, r.stored.baud) << r.line;
      EXPECT_EQ(s.parity, r.stored.parity) << r.line;
      EXPECT_EQ(s.data_bits, r.stored.data_bits) << r.line;
      EXPECT_EQ(s.stop_bits, r.stored.stop_bits) << r.line;
      EXPECT_TRUE(lines().empty()) << r.line;
    } else {
      EXPECT_EQ(lines(), (std::vector<std::string>{
                             "Proper use : SERIAL (1 or 2) (baud) (parity) (data bits) (stop bits) ",
                             "example : SERIAL 1 9600 n 8 1", "SERIAL mode disabled."}))
          << r.line;
      EXPECT_FALSE(ppc::run_state().serial_mode) << r.line;
    }
  }
  // With the default radix set to decimal, the rate is still read as 9600.
  shell::number_state.default_radix = 10;
  run("serial 1 9600 n 8 1");
  EXPECT_EQ(terminal_window().stored.baud, 9600u);
}

TEST_F(SerialCommands, SerialonOpensTheNamedDeviceOnceAndSerialoffClosesIt) {
  run("serialon");
  EXPECT_EQ(last(), "You must use the SERIAL command to set up parameters.");
  EXPECT_FALSE(ppc::run_state().serial_mode);

  // Refusals name the device and leave the port closed.
  run("serial 2 9600 n 8 1");
  // COM2 names a path that does not exist, then a plain file. Both refusals quote the device and
  // the reason.
  const std::string missing = (root / "none").string();
  com(2, missing);
  run("serialon");
  EXPECT_EQ(last(), "Failure (" + missing + ": No such file or directory).");
  const std::string plain = write_file("plain", "x").string();
  com(2, plain);
  run("serialon");
  EXPECT_EQ(last(), "Failure (" + plain + ": not a serial device).");
  EXPECT_FALSE(terminal_window().port);
  EXPECT_FALSE(ppc::run_state().serial_mode);

  run("serial 1 9600 n 8 1");
  run("serialon");
  EXPECT_TRUE(lines().empty());
  ASSERT_TRUE(terminal_window().port);
  EXPECT_TRUE(ppc::run_state().serial_mode);
  // The caption is built from the stored port and rate.
  EXPECT_EQ(terminal_caption(), "COM1 : 9600");
  run("serialon");
  EXPECT_EQ(last(), "COM port is already open.");

  // Keys go out as typed; what comes in is read onto the screen.
  terminal_send("ls\r\x1b[A");
  EXPECT_EQ(pty.received(), "ls\r\x1b[A");
  pty.send("hello\r\n");
  // The seven bytes are read and counted in one call. A second read finds nothing.
  EXPECT_EQ(terminal_read_port(), 7u);
  EXPECT_EQ(shown(terminal_window().screen, 0), "hello");
  EXPECT_EQ(terminal_read_port(), 0u);

  run("serialoff");
  EXPECT_FALSE(terminal_window().port);
  EXPECT_FALSE(ppc::run_state().serial_mode);
  run("serialon");  // the stored parameters open it again
  EXPECT_TRUE(terminal_window().port);
}

// The window's modal loop, played by the test: read, let the test act, tick.
struct LoopView : terminal_window_view {
  std::function<void(int)> each;
  bool closed = false;
  int loops = 0;
  void show_modal() override {
    closed = false;
    // The 200000 cap ends a run whose window never closes. loops counts finished passes, so a
    // close during pass n leaves loops at n+1.
    for (loops = 0; !closed && loops < 200000; ++loops) {
      terminal_read_port();
      if (each) each(loops);
      // A pass whose callback closed the window skips the tick.
      if (!closed) terminal_timer_tick();
    }
  }
  void close_window() override { closed = true; }
  void screen_changed() override {}
};

struct E2ETerminal : SerialCommands {
  testing_fakes::SimTarget t;
  LoopView view;
  static constexpr uint32_t sram = 0x40000000;
  void SetUp() override {
    SerialCommands::SetUp();
    t.connect("mpc5554");
    shell::output_state.error_display_on = true;
    ppc::reset_breakpoint_state();
    ppc::reset_run_state();
    ppc::reset_run_core_state();
    // With the terminal wait installed, go_command runs this view's loop while the core runs.
    ppc::serial_terminal.install(terminal_window_wait());
    terminal_window().view = &view;
    run("serial 1 115200 n 8 1");
    // Every test here starts with the port open on the pseudo-terminal at 115200.
    run("serialon");
    ASSERT_TRUE(ppc::run_state().serial_mode);
  }
  void TearDown() override {
    terminal_window().view = nullptr;
    shell::console_state.key_waiting = false;
    ppc::reset_breakpoint_state();
    ppc::reset_run_state();
    t.close();
    SerialCommands::TearDown();
  }
  void put(uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      // Words are stored big-endian, most significant byte first.
      const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
      ASSERT_TRUE(t.board->load_bytes(at, be, 4));
      at += 4;
    }
  }
};

TEST_F(E2ETerminal, ShowsWhatArrivesWhileTheCoreRunsAndClosesAtTheStop) {
  // li r3,0 ; lis r4,16 ; addi r3,r3,1 ; cmpw r3,r4 ; bne -8 ; b . (the breakpoint)
  put(sram, {0x38600000, 0x3C800010, 0x38630001, 0x7C032000, 0x4082FFF8, 0x48000000});
  // sram + 20 is the sixth word, the b . that ends the loop.
  ASSERT_TRUE(ppc::add_breakpoint(sram + 20, 1));
  // \x01 and \xff follow the first line and show on row 1 as U+2401 and U+FFFD.
  pty.send("boot ok\r\n\x01\xff");
  bool shown_while_running = false;
  view.each = [&](int) {
    if (ppc::target_running() && shown(terminal_window().screen, 0) == "boot ok") shown_while_running = true;
  };
  ppc::go_command({true, sram, false, 0});
  EXPECT_TRUE(view.closed);
  EXPECT_GT(view.loops, 1);
  EXPECT_TRUE(shown_while_running);
  EXPECT_EQ(shown(terminal_window().screen, 1), "\u2401\ufffd");
  EXPECT_FALSE(ppc::target_running());
  EXPECT_EQ(ppc::target().target_pc, sram + 20);
  // lis r4,16 loads 16 << 16 = 0x100000, the count r3 reaches before the loop falls through.
  EXPECT_EQ(t.board->core(0).cpu.gpr[3], 0x100000u);
  EXPECT_FALSE(shell::console_state.key_waiting);
}

TEST_F(E2ETerminal, TheStopRequestEndsTheRunAndTheCoreIsHalted) {
  put(sram, {0x48000000});  // b .
  view.each = [](int n) {
    // Asked during pass 3, the stop closes the window, so loops ends at 4.
    if (n == 3) terminal_stop_request();
  };
  ppc::go_command({true, sram, false, 0});
  EXPECT_EQ(view.loops, 4);
  EXPECT_TRUE(mentions("Aborted by user.")) << ::testing::PrintToString(lines());
  EXPECT_FALSE(ppc::target_running());

  // A stop asked for elsewhere (the remote channel sets the key) closes the window at the next tick.
  clear_output();
  view.each = [](int n) {
    // The key set in pass 2 is seen by that pass's tick, which closes the window, so loops ends at
    // 3.
    if (n == 2) shell::console_state.key_waiting = true;
  };
  ppc::go_command({true, sram, false, 0});
  EXPECT_EQ(view.loops, 3);
  EXPECT_TRUE(mentions("Aborted by user."));

  // Without the port the run waits as it always does: no window.
  run("serialoff");
  // -1 can survive only if the view's loop never runs.
  view.loops = -1;
  ASSERT_TRUE(ppc::add_breakpoint(sram + 4, 1));
  put(sram, {0x60000000, 0x48000000});  // nop ; b .
  ppc::go_command({true, sram, false, 0});
  EXPECT_EQ(ppc::target().target_pc, sram + 4);
  EXPECT_EQ(view.loops, -1);
}

// With nobody to press F1 the window's own ticks bound the wait, whatever the board's clock says.
TEST_F(E2ETerminal, NobodyToPressF1TheWaitEndsAfterTheRunLimit) {
  put(sram, {0x48000000});  // b .
  // With no dialogs nobody can press F1, so the unattended limit applies.
  platform::set_dialogs(nullptr);
  ppc::run_core().unattended_run_limit_ms = 1000;
  ppc::go_command({true, sram, false, 0});
  EXPECT_EQ(view.loops, 5);  // 5 ticks of 200 ms
  EXPECT_TRUE(mentions("Nobody can press a key here: the run is stopped after 1 seconds."));
  EXPECT_TRUE(mentions("Aborted by user."));
  EXPECT_FALSE(ppc::target_running());
}

// The form offscreen: it shows what arrives, sends typed keys, F1 stops the run; a stop closes it.
struct GuiTerminal : E2ETerminal {
  TTermwin1 form;
  void SetUp() override {
    E2ETerminal::SetUp();
    // The offscreen form replaces the loop view for these tests.
    terminal_window().view = &form;
  }
  // Keys go to the Terminal1 widget, as typing into the form would.
  void key(QEvent::Type type, int k, const QString& text = {}) {
    QKeyEvent e(type, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(form.Terminal1, &e);
  }
};

TEST_F(GuiTerminal, ShowsTheLineSendsKeysAndClosesOnF1OrAtTheStop) {
  put(sram, {0x48000000});  // b .
  pty.send("hello\r\n\x1b[31mred");
  QStringList rows;
  QString title;
  bool visible = false;
  // This fires 50 ms into the form's own loop during the run. It samples the window, types x and
  // Return, then releases F1 to stop.
  QTimer::singleShot(50, &form, [&] {
    visible = form.isVisible();
    title = form.windowTitle();
    rows = form.visible_rows();
    key(QEvent::KeyPress, Qt::Key_X, "x");
    key(QEvent::KeyPress, Qt::Key_Return, "\r");
    key(QEvent::KeyRelease, Qt::Key_F1);
  });
  ppc::go_command({true, sram, false, 0});
  EXPECT_TRUE(visible);
  EXPECT_EQ(title, "COM1 : 115200");
  ASSERT_EQ(rows.size(), terminal_rows);
  EXPECT_EQ(rows[0].trimmed(), "hello");
  // The escape sequence is shown with its mark, not obeyed.
  EXPECT_EQ(rows[1].trimmed(), QString::fromUtf8("\u241b[31mred"));
  EXPECT_EQ(pty.received(), "x\r");
  EXPECT_TRUE(mentions("Aborted by user."));
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(ppc::target_running());
  EXPECT_EQ(form.Button1->text(), "&Stop Execution (F1)");

  // A run to a breakpoint: Timer1 sees the stop and the window closes by itself.
  clear_output();
  ASSERT_TRUE(ppc::add_breakpoint(sram + 4, 1));
  put(sram, {0x60000000, 0x48000000});
  ppc::go_command({true, sram, false, 0});
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ppc::target().target_pc, sram + 4);
  EXPECT_FALSE(mentions("Aborted by user."));
}

TEST_F(GuiTerminal, ThePortClosesWithTheWindow) {
  {
    TTermwin1 second;  // takes the model while it exists, and closes the port when it goes
    EXPECT_EQ(terminal_window().view, &second);
  }
  // Destroying the second form clears the view and closes the port along with serial mode.
  EXPECT_EQ(terminal_window().view, nullptr);
  EXPECT_FALSE(terminal_window().port);
  EXPECT_FALSE(ppc::run_state().serial_mode);
}

}  // namespace
}  // namespace zdb::test
