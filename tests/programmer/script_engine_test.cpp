// The programmer's run in-process: the reader, the command table, the run loop and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "programmer/command_line.h"
#include "programmer/main_window.h"
#include "programmer/programmer_main.h"
#include "programmer/script_engine.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/startup.h"
#include "tests/programmer/flash_fake.h"
#include "windows/flash_load.h"

namespace fs = std::filesystem;
using namespace zdb;
using namespace zdb::programmer;

namespace {

// Writes the bytes to a temporary file named after the process id, opens it with ScriptReader
// (expected to succeed), gathers every line read_line hands back until it returns false, then
// deletes the file; the lines come back in file order.
std::vector<std::string> read_all(const std::string& bytes) {
  const fs::path p = fs::temp_directory_path() / ("zr" + std::to_string(::getpid()));
  std::ofstream(p, std::ios::binary) << bytes;
  ScriptReader r;
  EXPECT_TRUE(r.open(p.string()));
  std::vector<std::string> lines;
  for (std::string l; r.read_line(l);) lines.push_back(l);
  fs::remove(p);
  return lines;
}

// CR LF, lone LF and lone CR each end a line, and a last line with no end still counts: "\n\r\n\r"
// reads as three empty lines, while an empty file gives none.
TEST(ScriptReader, EveryLineEndAndTheCut) {
  using V = std::vector<std::string>;
  EXPECT_EQ(read_all("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(read_all("\n\r\n\r"), (V{"", "", ""}));
  EXPECT_EQ(read_all(""), V{});
  // The length argument keeps the NUL byte inside the string; the reader must return it as an
  // ordinary character of the line rather than stopping there.
  EXPECT_EQ(read_all(std::string("x\0y\n", 4)), V{std::string("x\0y", 3)});
  const auto long_line = read_all(std::string(300, 'r') + "\nnext");
  ASSERT_EQ(long_line.size(), 2u);
  // Of the 300 'r' characters only the first 255 come back; the other 45 are dropped, not returned
  // as a line of their own, so "next" is still the second line.
  EXPECT_EQ(long_line[0], std::string(255, 'r'));
  EXPECT_EQ(long_line[1], "next");
}

// A handler's words split at blanks and tabs; CM's path is the text after the command word, blanks kept.
TEST(ScriptLine, WordsAndTheTextAfterThem) {
  // Runs of blanks and tabs count as one gap and trailing ones add no word, so this line has 4
  // words; words count from 1, and index 0 or one past count gives "". hex(2) reads "100" as
  // 0x100, which is 256.
  const script_line pb("PB\t100  12 \t34 ");
  EXPECT_EQ(pb.count(), 4);
  EXPECT_EQ(pb.word(1), "PB");
  EXPECT_EQ(pb.word(4), "34");
  EXPECT_EQ(pb.word(5), "");
  EXPECT_EQ(pb.word(0), "");
  EXPECT_EQ(pb.hex(2), 0x100u);
  // text_after keeps the blanks that follow the command word and those inside the path; an index
  // past the last word gives "".
  const script_line cm("  CM  my algorithms/a b.QAL 0");
  EXPECT_EQ(cm.text_after(1), "  my algorithms/a b.QAL 0");
  EXPECT_EQ(cm.text_after(5), "");
  EXPECT_EQ(script_line("").count(), 0);
}

// After reset_programmer_state an inactive entry's label ends in NOT ACTIVE, while an active one
// is padded with blanks; active and allowed are separate flags, as entry 25 is active but not
// allowed.
TEST(ScriptCommandTable, DefaultsAndLabels) {
  reset_programmer_state();
  const auto& c = programmer_state.commands;
  EXPECT_EQ(c[1].code, "BM");
  EXPECT_FALSE(c[1].active);
  EXPECT_EQ(c[1].label, "BM Blank check module   NOT ACTIVE");
  EXPECT_EQ(c[9].label, "CM Choose module .QAL             ");
  EXPECT_EQ(c[19].code, "uc");
  EXPECT_TRUE(c[25].active);
  EXPECT_FALSE(c[25].allowed);
  EXPECT_EQ(c[32].code, "PR");
  EXPECT_EQ(c[35].code, "!}");
  EXPECT_EQ(programmer_state.user_command_count, 18);
}

// Each test gets a fresh folder named from the process id and the test name, and the fake target
// is installed as the programming target before it runs; out holds the transcript of the latest
// run.
struct ProgrammerRun : ::testing::Test {
  fs::path dir;
  std::string out;
  test::flash_fake target;
  bool second_copy = false;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zp" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    shell::init_app_state(platform::settings_folder().string());
    shell::reset_desktop_state();
    programming_target.install(target);
  }
  void TearDown() override {
    ::unsetenv("ZDB_DATA");
    fs::remove_all(dir);
  }
  std::string script(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // Clears out first so said only sees this run; the transcript callback appends to out, and
  // another_instance_running answers with second_copy. Returns programmer_main's exit code.
  int run(std::vector<std::string> params) {
    out.clear();
    programmer_environment env;
    env.offscreen = true;
    env.transcript = [this](std::string_view t) { out += t; };
    env.another_instance_running = [this] { return second_copy; };
    return programmer_main(params, env);
  }
  bool said(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// Lines that are not commands, such as BMX, B, a comment or blanks with text, are echoed with REM>
// and the run still ends with 0 and the success panel.
TEST_F(ProgrammerRun, RemarksOnlySucceed) {
  const auto s = script("job.cfg", "first\r\nBMX\nB\n; a comment\n\n   \tlast");
  EXPECT_EQ(run({"LPT1", s}), 0);
  for (const char* l : {"REM>first\n", "REM>BMX\n", "REM>B\n", "REM>; a comment\n", "REM>   \tlast\n"})
    EXPECT_TRUE(said(l)) << l << out;
  EXPECT_TRUE(said("\n All programming steps completed.\n"));
  EXPECT_EQ(programmer_state.main_window.panel_text, success_panel_text);
  EXPECT_EQ(programmer_state.main_window.panel_colour, 0x800000u);
  // The desktop keeps the programmer's sections and none of the debugger's STARTUP12.
  const std::string dsk = shell::settings_file_path(desktop_file_name);
  // The default "?" only comes back when the key is absent, so an empty result shows the key is
  // written and empty.
  EXPECT_EQ(shell::read_ini_string(dsk, "SAVESETTINGS", "SERIALFILENAME", "?", true), "");
  EXPECT_EQ(shell::read_ini_integer(dsk, "STARTUP", "SHOWDIALOG", -1, true), 0);
  EXPECT_EQ(shell::read_ini_integer(dsk, "STARTUP12", "PORT", -1, true), -1);
}

// Command words match in either case, and the text after ';' does not stop the command; the whole
// line is echoed with CMD>.
TEST_F(ProgrammerRun, HelpAndCommentsAndLowerCase) {
  const auto s = script("job.cfg", "he ; help please\nHe\n");
  EXPECT_EQ(run({s}), 0);
  EXPECT_TRUE(said("CMD>he ; help please\n")) << out;
  EXPECT_TRUE(said("Look at file cflsh.doc for program information.\n"));
  EXPECT_TRUE(said("CMD>He\n"));
}

// Every failure path of the run and the start-up: its code, never 0, and its text.
TEST_F(ProgrammerRun, ExitCodeContract) {
  // One failure case: params with "@" replaced by the script path, the expected exit code and
  // text, and an optional change to the fake before the run.
  struct row {
    std::string name;
    std::vector<std::string> params;  // "@" stands for the script
    std::string script;
    int code;
    std::string text;
    std::function<void(test::flash_fake&)> board = nullptr;
  };
  const std::vector<row> rows = {
      {"inactive", {"@"}, "rem\nbm\nHE\n", 33, "Command is inactive for this .QAL file"},
      {"no algorithm file", {"@"}, "CM my.QAL 0 ; choose\n", 41, ".QAL file does not exist."},
      {"no reset", {"@"}, "RE\n", 34, "Cannot enter background mode. Check connections.",
       [](test::flash_fake& t) { t.set_up_ok = false; }},
      {"no port", {"@"}, "HE\n", 32, "Error - Port is not available.", [](test::flash_fake& t) { t.port_opens = false; }},
      {"go fails", {"@"}, "GO\n", 34, "Cannot enter background mode. Check connections.",
       [](test::flash_fake& t) { t.set_up_ok = false; }},
      {"delay 0", {"@"}, "DE 0\n", 44, "Error specifying decimal delay in milliseconds."},
      {"delay word", {"@"}, "DE soon\n", 44, "Error specifying decimal delay in milliseconds."},
      {"bad switch", {"X", "@"}, "", 43, "Error - Invalid command line parameter."},
      {"no such file", {"nosuch.cfg"}, "", 43, "Error - Invalid command line parameter."},
      {"no script", {}, "", 40, "Configuration file not specified and file flsh.cfg does not exist."},
      {"bdm last", {"@", "BDM_SPEED"}, "", 42, "Error in bdm_speed number on command line."},
      {"bad freq", {"FREQ", "fast", "@"}, "", 42, "Error in frequency on command line."},
      {"lptaddr", {"LPTADDR", "xyz", "@"}, "", 42, "Error in lptport address on command line.(xyz)"},
      {"mismatch", {"PORT=PCI1", "INTERFACE=WIREPPC", "@"}, "", 54,
       "Error in Port/Interface settings on commandline."},
      {"precheck", {"@"}, "rem\n:NOSUCH 12\n", 47, "Pre-Processing Error on line 2 of script.(':NOSUCH 12')"},
      {"stay open unattended", {"!", "@"}, "bm\nHE\n", 33, "Nobody can press Quit here: ending with exit code 33."},
  };
  // Each row starts from a default fake, so one row's board change cannot carry into the next.
  for (const auto& r : rows) {
    target = test::flash_fake{};
    if (r.board) r.board(target);
    const auto s = script("job.cfg", r.script);
    std::vector<std::string> params;
    for (const auto& p : r.params) params.push_back(p == "@" ? s : p);
    EXPECT_EQ(run(params), r.code) << r.name << "\n" << out;
    // Each failure writes its message, then "ERROR n during script!"; HE's "Look at file" line
    // must be absent, so in the inactive row bm stops the run before HE.
    EXPECT_TRUE(said(r.text + "\n")) << r.name << "\n" << out;
    EXPECT_TRUE(said("ERROR " + std::to_string(r.code) + " during script!\n")) << r.name;
    EXPECT_FALSE(said("Look at file")) << r.name << ": the run went on after its end";
    EXPECT_EQ(programmer_state.main_window.panel_colour, 0x000080u) << r.name;
  }
}

// An exception from the target's set-up ends the run with exit_foreign_exception and its message
// after WARNING!!!!; a stop request raised inside set-up still ends it with 1; a stuck target ends
// it with 35.
TEST_F(ProgrammerRun, TargetFailuresOfTheRun) {
  const auto s = script("job.cfg", "RE\nHE\n");
  programming_target.install(target);
  target.on_set_up = [] { throw std::runtime_error("cable unplugged"); };
  EXPECT_EQ(run({s}), exit_foreign_exception);
  EXPECT_TRUE(said("WARNING!!!! = cable unplugged\n")) << out;
  target.on_set_up = [] { shell::app_state.stop_requested = true; };  // Abort pressed during a command that never polls
  EXPECT_EQ(run({s}), 1);
  EXPECT_TRUE(said("Canceled by user.\nERROR 1 during script!\n")) << out;
  target.on_set_up = nullptr;
  target.gprs_stuck = true;
  EXPECT_EQ(run({s}), 35);
  EXPECT_TRUE(said("Not able to access processor. Try a software reset.\n")) << out;
}

// RE's message must appear exactly once: find and rfind return the same position only when there
// is a single match.
TEST_F(ProgrammerRun, ResetWritesItsLineOnceAndGoesOn) {
  const auto s = script("job.cfg", "RE\nHE\n");
  programming_target.install(target);
  EXPECT_EQ(run({s}), 0);
  EXPECT_TRUE(said("Initializing.  \nTarget has been RESET and is active.\n")) << out;
  EXPECT_EQ(out.find("Target has been RESET"), out.rfind("Target has been RESET"));
  EXPECT_TRUE(said("Look at file"));
  EXPECT_EQ(target.msr, 2u);
}

// QU ends the script with 0 at once, so bm, which would fail as inactive, is never echoed; this
// holds with the "?" switch and without it.
TEST_F(ProgrammerRun, QuitEndsAtOnceEvenWithStayOpen) {
  const auto s = script("job.cfg", "rem\nQU\nbm\n");
  EXPECT_EQ(run({"?", s}), 0);
  EXPECT_TRUE(said("CMD>QU"));
  EXPECT_FALSE(said("CMD>bm"));
  EXPECT_EQ(run({s}), 0);
}

// When another instance is reported, programmer_main returns exit_second_copy before any script
// line runs.
TEST_F(ProgrammerRun, SecondCopyRunsNothing) {
  second_copy = true;
  EXPECT_EQ(run({script("job.cfg", "HE\n")}), exit_second_copy);
  EXPECT_FALSE(said("Look at file"));
}

// With no parameters, flsh.cfg in program_folder runs; with two script paths, only the last runs,
// since a.cfg's bm would end with 33 instead of 0.
TEST_F(ProgrammerRun, DefaultScriptAndTheLastFileRuns) {
  script("flsh.cfg", "rem default\n");
  shell::app_state.program_folder = dir.string();
  EXPECT_EQ(run({}), 0);
  EXPECT_TRUE(said("REM>rem default\n")) << out;
  const auto a = script("a.cfg", "bm\n");
  const auto b = script("b.cfg", "rem b\n");
  EXPECT_EQ(run({a, b}), 0);
  EXPECT_TRUE(said("REM>rem b\n"));
}

// An empty ZDB_DATA folder gives exit_no_def_file; once CFLSVIDM.DEF names a desktop that does not
// exist, the code is exit_no_default_desktop. In both cases the script never reaches HE.
TEST_F(ProgrammerRun, MissingDesktopFiles) {
  const auto s = script("job.cfg", "HE\n");
  fs::create_directories(dir / "data");
  ::setenv("ZDB_DATA", (dir / "data").c_str(), 1);
  EXPECT_EQ(run({s}), exit_no_def_file);
  std::ofstream(dir / "data" / "CFLSVIDM.DEF") << "[DEFAULT]\nDEFAULT=NOSUCH.DSK\n";
  EXPECT_EQ(run({s}), exit_no_default_desktop);
  EXPECT_FALSE(said("Look at file"));
}

// A script of arbitrary bytes still runs to 0. The 301-character line is cut at 255, which drops
// the "x" and leaves HE plus blanks, so HE runs; a script without a final line end, or with blanks
// in its name, runs too.
TEST_F(ProgrammerRun, BadScriptsRunOrFailCleanly) {
  std::string binary;
  for (int i = 0; i < 2000; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  EXPECT_EQ(run({script("bin.cfg", binary)}), 0) << out;
  EXPECT_EQ(run({script("long.cfg", "HE" + std::string(298, ' ') + "x\n")}), 0);
  EXPECT_EQ(run({script("name with blanks.cfg", "HE")}), 0);
  EXPECT_TRUE(said("Look at file"));
}

// The option table, each case on its own start.
TEST_F(ProgrammerRun, OptionTable) {
  // Port number and interface selection expected after one start. In this table a PCI port is 10
  // plus its number, USB 20 plus it, COM 40 plus it, a bare number or LPTn is the number itself,
  // and an IP address gives 61 with selection 3.
  struct row {
    std::vector<std::string> params;
    uint16_t port;
    int32_t selection;
  };
  const std::vector<row> rows = {
      {{"PCI2", "@"}, 12, 0},
      {{"PORT=1.2.3.4", "@"}, 61, 3},
      {{"INTERFACE=USBTETHERBOX", "PORT=USB2", "@"}, 22, 1},
      {{"interface=vortexamax", "port=usb1", "@"}, 101, 4},
      {{"INTERFACE=VORTEXAMAX", "PORT=COM3", "@"}, 43, 2},
      {{"PORT=PCI1", "@"}, 11, 0},
      {{"LPT3", "@"}, 3, 0},
      {{"7", "@"}, 7, 0},
      {{"USB5", "@"}, 25, 1},
      {{"COM1", "@"}, 41, 2},  // a serial port alone, as PORT=COM1
      {{"com9", "@"}, 49, 2},
      {{"INTERFACE=WIREPPC", "@"}, 1, 0},  // without PORT= it has no effect
      {{"PORT=XYZ", "@"}, 1, 0},           // unknown text: unchanged, no error
  };
  const auto s = script("job.cfg", "rem\n");
  for (const auto& r : rows) {
    std::vector<std::string> params;
    for (const auto& p : r.params) params.push_back(p == "@" ? s : p);
    EXPECT_EQ(run(params), 0) << params[0] << out;
    EXPECT_EQ(programmer_state.programmer_port, r.port) << params[0];
    EXPECT_EQ(programmer_state.interface_selection, r.selection) << params[0];
  }
  // An IP address in PORT= is stored in ip_address and sets no_scan; a tether box interface with a
  // COM port is rejected with 54.
  EXPECT_EQ(command_line.ip_address, "");
  EXPECT_EQ(run({"PORT=10.0.0.7", s}), 0);
  EXPECT_EQ(command_line.ip_address, "10.0.0.7");
  EXPECT_TRUE(command_line.no_scan);
  EXPECT_EQ(run({"INTERFACE=USBTETHERBOX", "PORT=COM1", s}), 54);

  // LPTADDR is read as hexadecimal, so 378 becomes 0x378; ACTIVATECOMMAND=26 marks entry 26
  // allowed, and 99 in the same run does not make the start fail.
  EXPECT_EQ(run({"NOSORT", "V", "FREQ", "16000000", "BDM_SPEED", "5", "IO_DELAY_CNT", "3", "RESET_DELAY", "9",
                 "LPTADDR", "378", "ACTIVATECOMMAND=26", "ACTIVATECOMMAND=99", s}),
            0)
      << out;
  EXPECT_FALSE(programmer_state.sort_object_data);
  EXPECT_TRUE(programmer_state.skip_range_check);
  EXPECT_EQ(programmer_state.target_frequency, 16000000);
  EXPECT_EQ(command_line.interface_delay, 5);
  EXPECT_EQ(command_line.io_delay_cnt, 3);
  EXPECT_EQ(command_line.reset_delay, 9);
  EXPECT_EQ(command_line.lpt_address, 0x378u);
  EXPECT_TRUE(programmer_state.commands[26].allowed);
  // IO_DELAY_CNT 70000 is refused with code 42 and its own message.
  EXPECT_EQ(run({"IO_DELAY_CNT", "70000", s}), 42);
  EXPECT_TRUE(said("Error in io_delay_cnt number on command line."));
}

// Both ends of Flshw's command line: every argument list the debugger's FLOAD hand-off builds reaches
// Flshw's parser as the same port, interface, speed, script and stay-open switch.
TEST_F(ProgrammerRun, TheHandOffsArgumentsReadAsBuilt) {
  // Each argument list built by flash_programmer_arguments, with delay 7, is fed straight to
  // programmer_main, and the parsed state must match the row. keep_open sets the stay-open switch;
  // without it the stay-open-on-error switch is set instead.
  const auto s = script("ppcnexus_script.cfg", "rem\n");
  struct row {
    uint8_t family;
    int port;
    std::string description, ip;
    int32_t selection;
  };
  std::vector<row> rows = {{0, 11, "PCI1 : card", "", 0},
                           {1, 21, "USB1 : cable", "", 1},
                           {2, 41, "COM1 : programmer", "", 2},
                           {2, 101, "USB1 : programmer", "", 4},
                           {2, 61, "Ethernet", "127.0.0.1", 3}};
  for (int lpt = 1; lpt <= 8; ++lpt) rows.push_back({0, lpt, "LPT" + std::to_string(lpt) + " : Parallel Port", "", 0});
  for (const auto& r : rows)
    for (bool keep_open : {false, true}) {
      SCOPED_TRACE(r.description + (keep_open ? " kept open" : ""));
      const auto a = windows::flash_programmer_arguments(keep_open, s, 7, r.family, r.port, r.description, r.ip);
      EXPECT_EQ(run(a), 0) << out;
      EXPECT_EQ(programmer_state.programmer_port, r.port);
      EXPECT_EQ(programmer_state.interface_selection, r.selection);
      EXPECT_EQ(command_line.ip_address, r.ip);
      EXPECT_TRUE(command_line.interface_delay_given);
      EXPECT_EQ(command_line.interface_delay, 7);
      EXPECT_EQ(programmer_state.stay_open_switch, keep_open);
      EXPECT_EQ(programmer_state.stay_open_on_error_switch, !keep_open);
      EXPECT_EQ(programmer_state.script_path, s);
    }
}

// Five steps from the start show "\|/-\", so the index wraps around the four twiddle characters.
TEST_F(ProgrammerRun, TwiddleAndAbortButton) {
  reset_programmer_state();
  twiddle_start();
  std::string seen;
  for (int i = 0; i < 5; ++i) {
    seen += twiddle_chars[programmer_state.twiddle_index];
    twiddle_step();
  }
  EXPECT_EQ(seen, "\\|/-\\");
  twiddle_stop();
  EXPECT_EQ(programmer_state.twiddle_index, 4);
  EXPECT_FALSE(programmer_state.twiddle_active);

  programmer_state.script_exit_code = 0;
  // With exit code 0 the first click only shows Quit and requests a stop: read_stop_key then
  // yields 256+27 and then 32. A second click throws ProgrammerHalt with code 1.
  cancel_button_click();
  EXPECT_TRUE(programmer_state.main_window.quit_button);
  EXPECT_TRUE(shell::app_state.stop_requested);
  EXPECT_EQ(read_stop_key(), 256 + 27);
  EXPECT_EQ(read_stop_key(), 32);
  try {
    cancel_button_click();
    FAIL() << "Quit did not end the program";
  } catch (const ProgrammerHalt& h) {
    EXPECT_EQ(h.code, 1);
  }
}

}  // namespace

namespace {

// DE 5 followed by GO leaves exactly one call recorded on the fake, and HE still runs afterwards.
TEST_F(ProgrammerRun, DelayAndGo) {
  EXPECT_EQ(run({script("job.cfg", "DE 5\nGO\nHE\n")}), 0);
  EXPECT_TRUE(said("Delaying.  Done.\n")) << out;
  EXPECT_EQ(target.calls.size(), 1u);
  EXPECT_TRUE(said("Look at file"));
  // Esc during the delay: cancelled with 1 after a few of its steps.
  int polls = 0;
  // The delay polls this pump, and its third poll presses Abort; the run must end with 1 in fewer
  // than 10 polls, so a 1000 ms delay is checked in short steps rather than slept through in one
  // call.
  struct lambda_pump final : event_pump_service {
    std::function<void()> on_pump;
    void pump_events() override { on_pump(); }
  } pump;
  pump.on_pump = [&] {
    if (++polls == 3) cancel_button_click();
  };
  event_pump.install(pump);
  EXPECT_EQ(run({script("job.cfg", "DE 1000\nHE\n")}), 1);
  EXPECT_TRUE(said("Canceled by user.\n")) << out;
  EXPECT_FALSE(said("Look at file"));
  EXPECT_LT(polls, 10);
  // Closing the main window during the run: the run ends with 1 and the program halts, "?" or not.
  polls = 0;
  bool refused = false;
  // Closing the window on the third poll is refused (form_close returns false), yet the run still
  // ends with 1 even with the "?" switch.
  pump.on_pump = [&] {
    if (++polls == 3) refused = !form_close();
  };
  EXPECT_EQ(run({"?", script("job.cfg", "DE 1000\nHE\n")}), 1);
  // The pump is a local that captures locals; a static no_event_pump is installed before they go
  // out of scope, so later runs never call into them.
  static no_event_pump none;
  event_pump.install(none);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(form_close()) << "a second close during the first";
}

}  // namespace
