// The debug options dialog (SETUP): six YES/NO options kept by their owners; the store's PC-on-load
// flag and the block writes' 64-bit SPE flag live in section PPCCONFIG of the desktop file.
#pragma once

#include <array>
#include <string>

#include "platform/service.h"

namespace zdb::windows {

inline constexpr const char* debug_options_caption = "PowerPC Debug Options";

struct debug_option_row {
  const char* label;
  bool default_yes;  // the "&Default Settings" button's choice
};
extern const std::array<debug_option_row, 6> debug_option_rows;

class debug_options_view {
 public:
  virtual ~debug_options_view() = default;
  // Shows the lists modally; true on OK (the lists then hold the answers).
  virtual bool show_options_modal() = 0;
};
// The dialog's form while it exists (TConfig_form puts itself in and the previous one back).
extern platform::service<debug_options_view> debug_options_form;
// No form: the options stay as they are.
class no_debug_options_form final : public debug_options_view {
 public:
  bool show_options_modal() override { return false; }
};

struct debug_options_record {
  std::array<int, 6> lists{};  // list index per option: 0 YES, 1 NO
  bool disable_watchdog = false;  // NO at every start
};
debug_options_record& debug_options();
void reset_debug_options();

void show_debug_options_dialog();
void debug_options_ok();        // OK_buttonClick
void debug_options_defaults();  // Default_ButtonClick
void debug_options_create();    // FormCreate: the PPCCONFIG keys
void debug_options_destroy();   // FormDestroy: writes them

}  // namespace zdb::windows
