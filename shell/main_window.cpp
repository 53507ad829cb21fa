/*
 * Describes the main window's tool buttons and menu items as tables of names, tags and captions,
 * and turns a clicked tag into a ui_action through speed_button_action or menu_action. Most
 * actions are command texts for the command window. perform_action carries out the kinds handled
 * here and returns false for toggle_window, about and any other kind, which the form must handle.
 * Questions about the target device, the last loaded file and the IDE go through the
 * main_window_actions service. The main_window record holds the exit question's flag and the
 * closing guard used by form_close_query, and toggle_hint_option flips the Debug Hints flags.
 */
#include "shell/main_window.h"

#include "shell/hint_popup.h"

#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "platform/dialogs.h"

namespace zdb::shell {

main_window_record main_window;
platform::service<main_window_actions_service> main_window_actions("shell::main_window_actions",
                                                                   "the main window actions service");

// speed_button_action switches on the tag. SpeedButton10 and SpeedButton15 share tag 10, so both
// issue "Logfile". Rows marked false start hidden.
const std::vector<tool_button_row> tool_buttons = {
    {"SpeedButton1", 1, "Load S19 File", false},
    {"SpeedButton2", 2, "Reload Current S19", false},
    {"Reset_button", 3, "Reset", true},
    {"step_button", 4, "Assembly Level Step", true},
    {"stepfor_button", 5, "Assembly Level Multiple Step", true},
    {"go_button", 6, "Assembly Level GO", true},
    {"SpeedButton8", 7, "Stop", true},
    {"hload_button", 80, "High Level Load (ELF/S19/MAP)", false},
    {"Hstep_button", 81, "Source Step", false},
    {"HStepfor_button", 82, "Source Multi-step", false},
    {"hGO_button", 83, "Source GO", false},
    {"SpeedButton3", 84, "High Level Mapfile Load (ELF/S19/MAP)", true},
    {"SpeedButton7", 8, "Play Macro", true},
    {"SpeedButton9", 9, "Record Macro", true},
    {"SpeedButton14", 14, "Stop Macro Function", true},
    {"SpeedButton10", 10, "Record Logfile", true},
    {"SpeedButton15", 10, "Stop Recording Logfile", true},
    {"SpeedButton16", 16, "View/Edit Register", true},
    {"SPRButton", 91, "SPR Display", true},
    {"MMUButton", 92, "MMU Display", true},
    {"hcs08DebugSetup", 71, "Setup Debug Module Triggers", false},
    {"HCS08DebugArm", 72, "Arm/Disarm Debug Module", false},
    {"HCS08DebugShow", 73, "View Debug Module Data", false},
    {"SpeedButton13", 13, "Help", true},
    {"SpeedButton11", 17, "Back to Editor", true},
};

// These tags are a numbering separate from the button tags: menu tag 13 plays a macro, while
// button tag 13 is Help. Separator rows ("-", tag 0) fall to menu_action's default and so give an
// action of kind none.
const std::vector<menu_item_row> menu_items = {
    {"&File", "", "LoadObject1", "&Load Object/Debug File", 11, "F2", true, true, false},
    {"&File", "", "ReloadObject1", "&Reload Last Object/Debug File", 12, "F3", true, true, false},
    {"&File", "", "N1", "-", 0, "", true, true, false},
    {"&File", "", "PlayMacro1", "&Play Macro", 13, "Ctrl+P", true, true, false},
    {"&File", "", "RecordMacro1", "Record &Macro", 14, "Ctrl+M", true, true, false},
    {"&File", "", "StopMacro1", "&Stop Macro", 15, "", true, false, false},
    {"&File", "", "N2", "-", 0, "", true, true, false},
    {"&File", "", "OpenLogfile1", "&Open Logfile", 16, "Ctrl+L", true, true, false},
    {"&File", "", "CloseLogfile1", "&Close Logfile", 17, "Ctrl+C", true, false, false},
    {"&File", "", "N3", "-", 0, "", true, true, false},
    {"&File", "", "Exit1", "E&xit", 18, "Ctrl+X", true, true, false},
    {"&File", "", "ExitNoConfirm1", "Exit without Confirmation", 118, "Alt+X", true, true, false},
    {"&Execute", "", "ResetProcessor1", "&Reset Processor", 21, "", true, true, false},
    {"&Execute", "", "Step1", "&Step", 22, "Ctrl+S", true, true, false},
    {"&Execute", "", "MultipleStep1", "&Multiple Step", 23, "", true, true, false},
    {"&Execute", "", "Go1", "&Go", 24, "", true, true, false},
    {"&Execute", "", "Stop1", "&Stop", 25, "", true, true, false},
    {"&Execute", "", "RepeatLastCommand1", "Repeat Last Command", 19, "F9", true, true, false},
    {"&Execute", "", "ShowTraceBuffer1", "Show Trace Buffer", 27, "F7", true, true, false},
    {"&Configuration", "", "DebugOptions1", "&Debug Options ...", 81, "", true, true, false},
    {"&Configuration", "", "ScriptOptions1", "Automated Script Options ...", 82, "", true, true, false},
    {"&Configuration", "", "ChangeColors1", "&Change Colors ...", 69, "", true, true, false},
    {"&Configuration", "&Debug Hints", "DebugHintsEnabled1", "Debug Hints Enabled", 121, "", true, true, true},
    {"&Configuration", "&Debug Hints", "HintPopup1", "Show hint as popup", 122, "", true, true, true},
    {"&Configuration", "&Debug Hints", "HintStatus1", "Show hint in Status Window", 123, "", true, true, true},
    {"&Configuration", "&Debug Hints", "HintCaption1", "Show hint as Window Caption", 124, "", true, true, true},
    {"&Configuration", "", "ReloadDesktop1", "&Reload Desktop", 48, "", true, true, false},
    {"&Configuration", "", "SaveDesktop1", "&Save Desktop", 49, "", true, true, false},
    {"Debug Module", "", "TriggerSetup1", "&Trigger Setup", 71, "F5", false, true, false},
    {"Debug Module", "", "ArmTrace1", "&Arm/Disarm Trace", 72, "Ctrl+A", false, true, false},
    {"Debug Module", "", "DisplayTrace1", "&Display Trace Data", 73, "F4", false, true, false},
    {"&Windows", "", "Code11", "Code &1", 41, "", true, true, true},
    {"&Windows", "", "Code21", "Code &2", 42, "", true, true, true},
    {"&Windows", "", "Memory11", "Memory 1", 43, "", true, true, true},
    {"&Windows", "", "Memory21", "Memory 2", 141, "", true, true, true},
    {"&Windows", "", "Variables11", "Variables 1", 44, "", true, true, true},
    {"&Windows", "", "Variables21", "Variables 2", 144, "", true, true, true},
    {"&Windows", "", "Status1", "Status", 46, "", true, true, true},
    {"&Windows", "", "CPU1", "CPU", 47, "", true, true, true},
    {"&Windows", "", "Stack1", "Stack", 142, "", true, true, true},
    {"&Windows", "", "MCUStatus1", "MCU Status", 67, "", false, true, false},
    {"&Windows", "", "Breakpoints1", "Breakpoints", 68, "", true, true, true},
    {"&Windows", "", "ChipWindow1", "ChipWindow", 143, "", false, true, false},
    {"&Windows", "", "MMUDisplay1", "MMU Display", 92, "", true, true, false},
    {"&Windows", "", "SPRDisplay1", "SPR Display", 91, "", true, true, false},
    {"&Help", "", "Contents1", "&Contents", 51, "F1", true, true, false},
    {"&Help", "", "About1", "&About", 53, "", true, true, false},
};

namespace {

// The service is asked on each click, so a change of device applies from the next click.
bool dual_core() { return main_window_actions().dual_core_device(); }

std::string last_loaded() {
  return main_window_actions().last_loaded_file();
}

// cmd builds a command action; win builds a window toggle with the window's name and index, whose
// default index is 1.
ui_action cmd(std::string text) { return {ui_action_kind::command, std::move(text), {}, 0}; }
ui_action win(const char* name, int index = 1) { return {ui_action_kind::toggle_window, {}, name, index}; }

}  // namespace

void reset_main_window() { main_window = main_window_record{}; }

// An unknown tag gives a default ui_action of kind none, which perform_action treats as done with
// nothing run. Tag 7 (Stop) sends a single blank as its command.
ui_action speed_button_action(int tag) {
  switch (tag) {
    case 1: return cmd("loadall");
    // With "a.s19" loaded this gives "loadall a.s19"; with nothing loaded the text is "loadall "
    // with nothing after it.
    case 2: return cmd("loadall " + last_loaded());
    case 3: return cmd("reset");
    // On a dual-core device the step, multi-step and go buttons issue the "all" form of the
    // command.
    case 4: return cmd(dual_core() ? "stepall" : "step");
    case 5: return cmd(dual_core() ? "stepforall" : "stepfor");
    case 6: return cmd(dual_core() ? "goall" : "go");
    case 7: return cmd(" ");
    case 8: return {ui_action_kind::play_macro, "macro", {}, 0};
    case 9: return cmd("macrostart");
    case 10: return cmd("Logfile");
    case 13: return cmd("Help");
    case 14: return {ui_action_kind::stop_macro, {}, {}, 0};
    case 16: return cmd("R");
    case 17: return {ui_action_kind::back_to_editor, {}, {}, 0};
    case 71: return cmd("TRIGGER");
    case 72: return cmd("ARM");
    case 73: return cmd("SHOWDATA");
    case 80: return cmd("HLOADDIALOG");
    case 81: return cmd(dual_core() ? "HSTEPALL" : "HST");
    case 82: return cmd(dual_core() ? "HSTEPFORALL" : "HSTEPFOR");
    case 83: return cmd(dual_core() ? "HGOALL" : "HGO");
    case 84: return cmd("HLOADMAPDIALOG");
    case 91: return cmd("SHOWSPR");
    case 92: return cmd("SHOWMMU");
    default: return {};
  }
}

// Tags 13 and 15 forward to button tags 8 and 14, so the menu item and the button act the same
// way. Tags 16 and 17 (open and close logfile) both issue "Logfile".
ui_action menu_action(int tag) {
  switch (tag) {
    case 11: return cmd("HLoad");
    case 12: return cmd("HLoad " + last_loaded());
    case 13: return speed_button_action(8);
    case 14: return cmd("macrostart");
    case 15: return speed_button_action(14);
    case 16:
    case 17: return cmd("Logfile");
    case 18: return cmd("Quit");
    case 118: return {ui_action_kind::exit_without_confirmation, "Quit", {}, 0};
    case 21: return cmd("Reset");
    case 22: return cmd("Step");
    case 23: return cmd("Stepfor");
    case 24: return cmd("Go");
    case 25: return cmd("Stop");
    case 19: return {ui_action_kind::repeat_last, {}, {}, 0};
    case 27: return cmd("ShowTrace");
    case 81: return cmd("SETUP");
    case 82: return {ui_action_kind::script_options, {}, {}, 0};
    case 69: return cmd("Colors");
    case 121:
    case 122:
    case 123:
    case 124: return {ui_action_kind::hint_toggle, {}, {}, tag};
    case 48: return cmd("Loaddesk");
    case 49: return cmd("Savedesk");
    case 71: return cmd("TRIGGER");
    case 72: return cmd("ARM");
    case 73: return cmd("SHOWDATA");
    case 41: return win("TDIS_CODE1", 1);
    case 42: return win("TDIS_CODE1", 2);
    case 43: return win("TMemWin", 1);
    case 141: return win("TMemWin", 2);
    case 44: return win("TVarWatch1", 1);
    case 144: return win("TVarWatch1", 0);  // the last variables window
    case 46: return win("Tstatus1");
    case 47: return win("TCPUWin");
    case 142: return win("Tstackzdbwin");
    case 68: return win("TBreakWin1");
    case 92: return cmd("SHOWMMU");
    case 91: return cmd("SHOWSPR");
    case 51: return cmd("Help");
    case 53: return {ui_action_kind::about, {}, {}, 0};
    default: return {};
  }
}

bool perform_action(const ui_action& a) {
  switch (a.kind) {
    case ui_action_kind::command:
      run_command_text(a.command);
      return true;
    // Play Macro runs "macro" and then feeds a line feed to the command window. key is a local
    // because the redirect function takes it by reference.
    case ui_action_kind::play_macro: {
      run_command_text(a.command);
      char key = key_line_feed;
      redirect_key_to_command_window(key);
      return true;
    }
    // While a macro plays this stops it and reports the abort. Otherwise it issues "macroend",
    // which ends a recording.
    case ui_action_kind::stop_macro:
      if (gui_status.macro_playing()) {
        run_command_text("macrostop");
        command_error("Macro aborted by user.");
      } else {
        run_command_text("macroend");
      }
      return true;
    case ui_action_kind::back_to_editor:
      // While a command runs (busy), the click sets key_waiting instead of switching to the
      // editor.
      if (!app_state.busy) {
        main_window_actions().post_maximize_ide();
      } else {
        console_state.key_waiting = true;
      }
      return true;
    case ui_action_kind::exit_without_confirmation:
      // The flag is cleared before "Quit" runs, so form_close_query skips its Yes/No question.
      main_window.exit_confirmation = false;
      run_command_text(a.command);
      return true;
    case ui_action_kind::repeat_last:
      // Repeat uses entry 1 of the command history and needs at least two entries; with fewer it
      // does nothing and still reports handled.
      if (command_window.command_history.size() > 1) run_command_text(command_window.command_history[1]);
      return true;
    case ui_action_kind::hint_toggle:
      toggle_hint_option(a.index);
      return true;
    case ui_action_kind::script_options:
      main_window_actions().show_script_options();
      return true;
    // Kind none counts as handled, so separators and unknown tags need nothing from the form.
    case ui_action_kind::none:
      return true;
    // toggle_window and about fall through to here, which tells the form to handle them itself.
    default:
      return false;
  }
}

bool form_close_query() {
  // A close request that arrives while another is being handled is refused.
  if (main_window.closing) return false;
  main_window.closing = true;
  // While a macro plays, the window may close without the question; key_waiting is set as on the
  // normal path.
  if (gui_status.macro_playing()) {
    console_state.key_waiting = true;
    return true;
  }
  if (main_window.exit_confirmation) {
    const bool yes = platform::dialogs().message_box("Confirm", "Exit Application?", platform::MsgIcon::Question,
                                                     platform::BtnYes | platform::BtnNo) == platform::BtnYes;
    // Only a No answer resets closing, so a later close request is handled in full again.
    if (!yes) {
      main_window.closing = false;  // the next close request is handled again
      return false;
    }
  }
  console_state.key_waiting = true;
  return true;
}

// A tag outside 121..124 returns without changing anything or writing the status message.
void toggle_hint_option(int tag) {
  switch (tag) {
    case 121: hint_options().hints_disabled = !hint_options().hints_disabled; break;
    case 122: hint_options().show_as_popup = !hint_options().show_as_popup; break;
    case 123: hint_options().show_in_command_window = !hint_options().show_in_command_window; break;
    case 124: hint_options().show_as_caption = !hint_options().show_as_caption; break;
    default: return;
  }
  status_writeln("Hint: settings have changed. Use the SAVEDESK command to save changes.");
}

}  // namespace zdb::shell
