// The three-button question's form. While the form exists it answers show_message_dialog; before it
// exists, and where there is none (the flash programmer, tests), the wiring's platform_message_dialog
// asks through the platform's dialog service instead.
#pragma once

#include <string>

#include "platform/service.h"

namespace zdb::shell {

class message_dialog_view {
 public:
  virtual ~message_dialog_view() = default;
  // count is 1..3 here; returns 1..3 for the button pressed, -1 for Esc.
  virtual int run_message_dialog(const std::string& title, const std::string& text, int count,
                                 const std::string& caption1, const std::string& caption2,
                                 const std::string& caption3) = 0;
};
extern platform::service<message_dialog_view> message_dialog_form;

// The question asked as a platform choice box (offscreen: its default answer).
class platform_message_dialog final : public message_dialog_view {
 public:
  int run_message_dialog(const std::string& title, const std::string& text, int count, const std::string& caption1,
                         const std::string& caption2, const std::string& caption3) override;
};

// The platform's dialog service as the question's face: 1..3, or -1 when closed another way.
int ask_through_platform_dialogs(const std::string& title, const std::string& text, int count,
                                 const std::string& caption1, const std::string& caption2,
                                 const std::string& caption3);

}  // namespace zdb::shell
