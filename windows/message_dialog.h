// The message dialog's model: a title, a word-wrapped message and one to three buttons of the caller's
// captions; the result is the button pressed, -1 for Esc.
#pragma once

#include <array>
#include <string>

namespace zdb::windows {

struct message_dialog_record {
  std::string caption = "Dialog";
  std::string message;
  std::array<std::string, 3> button_captions;
  std::array<bool, 3> button_visible{true, true, true};
  int result = -1;
};
extern message_dialog_record message_dialog;

// False (nothing shown) for a count outside 1..3; else the form is set up and result is -1.
bool prepare_message_dialog(const std::string& title, const std::string& text, int count,
                            const std::string& caption1, const std::string& caption2, const std::string& caption3);
void message_dialog_button(int n);  // Button1Click..Button3Click
void message_dialog_escape();       // FormKeyPress with Esc

}  // namespace zdb::windows
