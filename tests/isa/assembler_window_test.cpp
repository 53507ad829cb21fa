// The Assembly window's model and form: patching line by line, echo and macro record,
// closing with "." and Esc, the error label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "shell/number_state.h"
#include "shell/parsed_line.h"
#include "shell/macros.h"
#include "tests/common/test_wiring.h"
#include "shell/command_services.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "isa/assembler.h"
#include "isa/assembler_window.h"
#include "isa/forms/TAsmWin.h"
#include "tests/common/recording_windows.h"
#include "tests/isa/disasm_fake_target.h"

using namespace zdb::isa;

namespace {

// Discards every output change, so the command window redraws nothing; the tests read output_state
// directly instead.
struct null_window : zdb::shell::OutputSink {
  void output_changed(const zdb::shell::ResponseList&) override {}
};

// Keeps the lines the assembler records for a macro.
struct macro_lines final : zdb::shell::macro_recorder_service {
  // Refers to the fixture's vector, so that vector must outlive the recorder.
  std::vector<std::string>& lines;
  explicit macro_lines(std::vector<std::string>& l) : lines(l) {}
  void record_macro_line(const std::string& line) override { lines.push_back(line); }
};

// SetUp resets the output, number, console and assembly-window state before installing the sinks,
// so each test starts with empty output and the default address mask; TearDown puts back no_window
// before resetting again.
struct window_fixture : ::testing::Test {
  null_window command_window;
  std::vector<std::string> recorded;
  // Declared after recorded, so the vector it refers to is constructed first.
  macro_lines recorder{recorded};
  zdb::test::recording_windows code_windows;  // one code window
  void SetUp() override {
    zdb::shell::reset_output_state();
    zdb::shell::reset_number_state();
    zdb::shell::reset_console_state();
    zdb::shell::command_output.install(command_window);
    reset_asm_window_state();
    zdb::shell::macro_recorder.install(recorder);
    code_windows.code_windows = 1;
    zdb::shell::window_refresh.install(code_windows);
  }
  void TearDown() override {
    zdb::shell::command_output.install(zdb::test::no_window());
    reset_asm_window_state();
    reset_assembler_state();
    zdb::shell::reset_console_state();
  }
  // Returns a copy of the output lines, while last() returns a reference into the output, which is
  // only good until more output is added.
  std::vector<std::string> lines() { return zdb::shell::output_state.output.lines(); }
  const std::string& last() { return zdb::shell::output_state.output.last(); }
};

// Two names for one fixture: AsmWindow tests the model functions, GuiAsmWin tests the TAsmWin
// form.
struct AsmWindow : window_fixture {};
struct GuiAsmWin : window_fixture {};

// The last output line expected after a rejected line.
const std::string message_53 = "UNKNOWN INPUT -- \".\" to exit";

// ShowModal with a watchdog: a key that never reaches the window fails the test instead of
// leaving it waiting for a user.
int show_modal(TAsmWin& w) {
  // Fires once after 10 s, adds a failure and clicks Button2, which DotAndEscClose shows makes
  // ShowModal return 2 instead of blocking.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &w, [&w] {
    ADD_FAILURE() << "the window stayed open";
    w.Button2->click();
  });
  watchdog.start(10000);
  return w.ShowModal();
}

}  // namespace

// Assembling the text shown for 0x7C642A14 writes the same word back, moves 4 bytes from 0x100 to
// 0x104, echoes two lines, records the line for a macro and refreshes the code window once.
TEST_F(AsmWindow, ReassemblingTheShownInstructionMovesOn) {
  fake_target t(false);
  t.put_long(0x100, 0x7C642A14);
  asm_window_state().assembly_address = 0x100;
  EXPECT_EQ(asm_address_text(0x100), "$00000100");
  std::string shown = asm_instruction_text(0x100);
  EXPECT_EQ(shown, "ADD R3,R4,R5");
  EXPECT_TRUE(AssembleString(shown));
  EXPECT_EQ(asm_window_state().assembly_address, 0x104u);
  EXPECT_EQ(t.long_at(0x100), 0x7C642A14u);
  auto out = lines();
  ASSERT_EQ(out.size(), 2u);
  // The echo prompt is ">" plus the listing padded to 50 columns plus ">"; "\x01" separates it
  // from the typed text, and the result line repeats the padded listing after a space.
  std::string prompt = ">" + zdb::shell::pad_right("00000100     7C642A14 ADD R3,R4,R5", 50) + ">";
  EXPECT_EQ(out[0], prompt + "\x01" "ADD R3,R4,R5");
  EXPECT_EQ(out[1], " " + zdb::shell::pad_right("00000100     7C642A14 ADD R3,R4,R5", 50));
  EXPECT_EQ(recorded, std::vector<std::string>{"ADD R3,R4,R5"});
  EXPECT_EQ(code_windows.count("refresh_code_window"), 1);
}

// A rejected line leaves the memory and the address alone, prints message_53 and refreshes
// nothing; "." also returns false, but without the message.
TEST_F(AsmWindow, FailedLinesWriteNothingAndSayWhy) {
  fake_target t(false);
  t.put_long(0x100, 0xFC000000);
  asm_window_state().assembly_address = 0x100;
  EXPECT_EQ(asm_instruction_text(0x100), "Illegal Instruction");
  EXPECT_FALSE(AssembleString("Illegal Instruction"));
  EXPECT_EQ(last(), message_53);
  EXPECT_EQ(asm_window_state().assembly_address, 0x100u);
  EXPECT_EQ(t.long_at(0x100), 0xFC000000u);
  EXPECT_EQ(code_windows.count("refresh_code_window"), 0);
  EXPECT_FALSE(AssembleString("."));
  EXPECT_NE(last(), message_53) << "a line \".\" leaves without the message";
}

// On a VLE target an empty line only steps over the instruction at the address (4 bytes here), and
// a halfword instruction advances by 2; the recorded macro line keeps the "; invert" comment.
TEST_F(AsmWindow, EmptyLineStepsAndCommentsAreCut) {
  fake_target t(true);
  t.put_long(0x200, 0x1800D005);
  t.put_word(0x204, 0x0180);
  asm_window_state().assembly_address = 0x200;
  EXPECT_TRUE(AssembleString(""));
  EXPECT_EQ(asm_window_state().assembly_address, 0x204u) << "past the 32-bit instruction";
  EXPECT_TRUE(AssembleString("SE_NOT R3 ; invert"));
  EXPECT_EQ(t.mem[0x204], 0x0023);
  EXPECT_EQ(asm_window_state().assembly_address, 0x206u) << "a 16-bit instruction advances by 2";
  EXPECT_EQ(recorded.back(), "SE_NOT R3 ; invert");
}

TEST_F(AsmWindow, UnreadableAddressShowsTheBusError) {
  fake_target t(true);
  // Nothing was put at 0x500, so read_word reports a failure.
  EXPECT_EQ(asm_instruction_text(0x500), "Bus Error - No Opcode");
}

TEST_F(AsmWindow, AddressWrapsThroughTheMask) {
  fake_target t(false);
  // With mask 0xFFFF, 0xFFFC + 4 = 0x10000 wraps to 0.
  zdb::shell::console_state.address_mask = 0xFFFF;
  zdb::shell::console_state.address_hex_digits = 4;
  asm_window_state().assembly_address = 0xFFFC;
  EXPECT_EQ(asm_address_text(0xFFFC), "$FFFC");
  EXPECT_TRUE(AssembleString("NOP"));
  EXPECT_EQ(asm_window_state().assembly_address, 0u);
}

// Two 4-byte lines from 0x300 leave the address at 0x308, which the exit echo shows before ".";
// the recorded "." marks the end of the block for a replay.
TEST_F(AsmWindow, ExitRecordsTheEndAndAMacroReplays) {
  fake_target t(false);
  asm_window_state().assembly_address = 0x300;
  EXPECT_TRUE(AssembleString("LI R3,1"));
  EXPECT_TRUE(AssembleString("BLR"));
  asm_window_exit_echo();
  EXPECT_EQ(last(), ">00000308>\x01.");
  EXPECT_EQ(recorded, (std::vector<std::string>{"LI R3,1", "BLR", "."}));
  // Replay at another address, the way the ASM command feeds a macro's lines.
  auto macro = recorded;
  asm_window_state().assembly_address = 0x400;
  for (const auto& line : macro) {
    // The end marker is not assembled; the replay stops there.
    if (line == ".") break;
    EXPECT_TRUE(AssembleString(line));
  }
  EXPECT_EQ(t.long_at(0x400), 0x38600001u);
  EXPECT_EQ(t.long_at(0x404), 0x4E800020u);
}

// FormShow fills Label5 with the address and Label2 and Edit1 with the disassembly; Button1
// assembles Edit1, hides the error label Label6 on success and moves on.
TEST_F(GuiAsmWin, AssemblesLineByLine) {
  fake_target t(false);
  t.put_long(0x100, 0x7C642A14);
  TAsmWin w;
  w.assembly_address = 0x100;
  w.FormShow();
  EXPECT_EQ(w.Label5->text(), "$00000100");
  EXPECT_EQ(w.Label2->text(), "ADD R3,R4,R5");
  EXPECT_EQ(w.Edit1->text(), "ADD R3,R4,R5");
  w.Edit1->setText("SUBI R3,R3,1");
  w.Button1->click();
  EXPECT_FALSE(w.Label6->isVisibleTo(&w));
  EXPECT_EQ(t.long_at(0x100), 0x3863FFFFu);
  EXPECT_EQ(w.Label5->text(), "$00000104");
  // This spelling is rejected: Label6 shows, the address stays at 0x104, and Edit1 is refilled
  // from 0x104, where nothing was put.
  w.Edit1->setText("ADD R3, R4,R5");
  w.Button1->click();
  EXPECT_TRUE(w.Label6->isVisibleTo(&w));
  EXPECT_EQ(last(), message_53);
  EXPECT_EQ(w.Label5->text(), "$00000104");
  EXPECT_EQ(w.Edit1->text(), "Bus Error - No Opcode") << "filled again with what the address holds";
}

// One window is shown three times: "." plus Return returns 2, Esc returns 1 and records ".", and
// Button2 returns 2.
TEST_F(GuiAsmWin, DotAndEscClose) {
  fake_target t(false);
  TAsmWin w;
  QTimer::singleShot(0, [&] {
    w.Edit1->setText(".");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.Edit1, &enter);
  });
  EXPECT_EQ(show_modal(w), 2);
  QTimer::singleShot(0, [&] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.Edit1, &esc);
  });
  EXPECT_EQ(show_modal(w), 1);
  EXPECT_EQ(recorded.back(), ".") << "Esc ends a recorded assembly block too";
  QTimer::singleShot(0, [&] { w.Button2->click(); });
  EXPECT_EQ(show_modal(w), 2);
}

// Enter on the line the window shows writes the same word back and moves on: after a symbol
// name of any length in the address column, and for the lines that print a CR field.
TEST_F(GuiAsmWin, EnterOnTheShownLineWritesItBack) {
  // Symbol names of several lengths, including one long enough to push the listing past 80
  // characters, plus lines with a CR field, on both Book E and VLE targets.
  struct { bool vle; uint32_t word; const char* symbol; const char* shown; } cases[] = {
      {false, 0x7C642A14, "a_rather_long_symbol_name", "ADD R3,R4,R5"},
      {false, 0x7C642A14, "x", "ADD R3,R4,R5"},
      {false, 0x7C642A14, "a_name_that_pushes_the_line_past_eighty_characters_on_its_own_", "ADD R3,R4,R5"},
      {false, 0x4D860020, "", "BEQLR CR1"},
      {false, 0x4D880420, "", "BLTCTR CR2"},
      {true, 0x1823A805, "", "E_CMPI CR1,R3,00000005"},
      {true, 0x7C0001D4, "", "ADDME R0,R0"},
      {true, 0x0005, "", "SE_BLRL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    fake_target t(c.vle);
    // A word below 0x10000 is stored as a halfword and must advance by 2; for example, 0x0005 ends
    // at 0x102.
    const bool short_word = c.word < 0x10000;
    if (short_word) t.put_word(0x100, static_cast<uint16_t>(c.word));
    else t.put_long(0x100, c.word);
    // An empty symbol leaves find_address_symbol to fall back to eight hex digits.
    if (*c.symbol) t.symbols[0x100] = c.symbol;
    TAsmWin w;
    w.assembly_address = 0x100;
    w.FormShow();
    EXPECT_EQ(w.Label2->text(), c.shown);
    EXPECT_EQ(w.Edit1->text(), c.shown);
    // Clearing mem means the check below sees only what the window wrote, not the word put there
    // before.
    t.mem.clear();  // what the window writes lands here
    w.Button1->click();
    EXPECT_FALSE(w.Label6->isVisibleTo(&w));
    // mem[0x100] inserts 0 when nothing was written, so a missing write fails the comparison
    // instead of throwing.
    EXPECT_EQ(short_word ? t.mem[0x100] : t.long_at(0x100), c.word);
    EXPECT_EQ(w.assembly_address, short_word ? 0x102u : 0x104u);
  }
}
