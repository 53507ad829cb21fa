/*
 * Sets up the shared message_dialog record and records how it ends. Button visibility follows the
 * count, and result stays -1 unless a visible button is pressed.
 */
#include "windows/message_dialog.h"

namespace zdb::windows {

message_dialog_record message_dialog;

bool prepare_message_dialog(const std::string& title, const std::string& text, int count,
                            const std::string& caption1, const std::string& caption2, const std::string& caption3) {
  if (count < 1 || count > 3) return false;
  message_dialog.button_visible = {true, count >= 2, count == 3};
  message_dialog.button_captions = {caption1, caption2, caption3};
  message_dialog.message = text;
  message_dialog.caption = title;
  message_dialog.result = -1;
  return true;
}

void message_dialog_button(int n) {
  // A number outside 1..3 or of a hidden button leaves the result unchanged.
  if (n >= 1 && n <= 3 && message_dialog.button_visible[static_cast<size_t>(n - 1)]) message_dialog.result = n;
}

void message_dialog_escape() { message_dialog.result = -1; }

}  // namespace zdb::windows
