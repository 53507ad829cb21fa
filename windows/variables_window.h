// The two variables windows: lists of watched C expressions, evaluated and redrawn after every halt,
// kept in the desktop file, written on SNAPSHOT. The model decides every row, flag and colour; the
// form (TVarWatch1) copies them into its widgets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "platform/service.h"
#include "shell/window_commands.h"
#include "windows/register_window.h"
#include "windows/variable_format.h"

namespace zdb::windows {

// The form of one window, as the model needs it.
class variables_window_view {
 public:
  virtual ~variables_window_view() = default;
  virtual bool window_visible() = 0;
  virtual void show_window() = 0;
  virtual void lines_changed() = 0;     // rows, item count, selection
  virtual void controls_changed() {}    // core buttons, listing controls, colours
};

struct variables_window_record {
  uint8_t window_number = 0;
  std::string caption;
  std::vector<std::unique_ptr<TVariable>> variables;  // display order; the last is the blank record
  int selected = 0;                                   // -1: none
  TVariable scratch;                                  // the dialogs fill it before an add
  uint32_t normal_text = 0;
  uint32_t pointer_text = 255;
  uint32_t selected_text = 0xFFFFFF;
  uint32_t normal_background = 0xFF000005;
  uint32_t selected_background = 0xFF000002;
  uint16_t characters_per_line = 0;
  uint8_t last_device_type = 2;
  bool core_panel_visible = false;
  bool z1_checked = true;  // else Z0
  bool list_button_visible = true;
  bool list_button_enabled = false;
  bool combo_visible = false;
  bool combo_enabled = false;
  bool changed_since_saved = false;  // the list differs from the desktop's
  variables_window_view* view = nullptr;
};

struct variables_windows_record {
  std::array<std::unique_ptr<variables_window_record>, 3> windows;  // 1 and 2
  int count = 0;
  bool ending = false;  // the program is ending: nothing is drawn
  bool loading = false; // a desktop is being loaded: one refresh at its end
};
extern variables_windows_record variables_windows;

// While it lives, added variables wait for one refresh at its end (a desktop being loaded).
class variables_loading_scope {
 public:
  variables_loading_scope();
  ~variables_loading_scope();
  variables_loading_scope(const variables_loading_scope&) = delete;
  variables_loading_scope& operator=(const variables_loading_scope&) = delete;

 private:
  bool was_;
};
void reset_variables_windows();
variables_window_record* variables_window(int n);  // nil when it does not exist

// FormCreate (without placement) and FormDestroy; the desktop file is the program's.
variables_window_record& create_variables_window(variables_window_view* view, const std::string& desktop_file);
void destroy_variables_window(int n, const std::string& desktop_file);

// The window's core is current for the span of the guard (dual-core devices only).
class window_core_scope {
 public:
  explicit window_core_scope(variables_window_record& w);
  ~window_core_scope();
  window_core_scope(const window_core_scope&) = delete;
  window_core_scope& operator=(const window_core_scope&) = delete;

 private:
  int remembered_ = 0;
};

void refresh_variables_windows();
void refresh_variable_line(variables_window_record& w, TVariable& v, bool update_list);
void add_watch_variable(variables_window_record& w, const TVariable& source);
void delete_watch_variable(variables_window_record& w, int row);
void clear_all_variables(variables_window_record& w);
// Redraws the line, runs the Modify dialog on it, then refreshes every window.
void modify_watch_variable(variables_window_record& w, TVariable& v);
void save_user_variables(variables_window_record& w, const std::string& file);
void load_user_variables(variables_window_record& w, const std::string& file);
void snapshot_variables_windows();
void update_variables_windows_lists();
bool any_variables_window_visible();

// Rows and colours as the list shows them.
std::string variable_row_text(const variables_window_record& w, int row);
bool variable_row_is_pointer(const variables_window_record& w, int row);
void set_variables_window_color(int item, uint32_t text, uint32_t background);
// columns: how many characters fit whole across the list's inside.
void set_characters_per_line(variables_window_record& w, int columns);

// What a double click, Enter/Insert or the menu asks for.
enum class variable_action { none, add, modify, examine };
struct popup_state {
  bool add_enabled = false;
  bool delete_enabled = false;
  bool modify_enabled = false;
  bool examine_enabled = false;
};
popup_state variables_popup(variables_window_record& w);
variable_action variables_double_click(variables_window_record& w);
// The selected variable (nil for none or the blank record).
TVariable* selected_variable(variables_window_record& w);
bool blank_record(const TVariable& v);

// Register fields chosen by _TR and _TR2 become variables of display type 11.
register_variables_service& variables_register_fields();
// What _TR and _TR2 open: the register blocks for a variables window that exists.
shell::register_block_commands_service& variables_register_blocks();

// The VAR family, CLEARVAR and CLEARVAR2 as host commands: runs the line's handler when one of them
// owns its code; says whether one does.
bool run_variables_command(const shell::command_line& line, shell::command_pass pass);

}  // namespace zdb::windows

namespace zdb::windows {

// The Add and Modify dialogs and the examiner, as the windows' handlers and commands open them.
class variable_dialogs_view {
 public:
  virtual ~variable_dialogs_view() = default;
  virtual void run_add_variable(variables_window_record& w, uint8_t preset_type) = 0;
  virtual void run_modify_variable(variables_window_record& w, TVariable& v) = 0;
  virtual void run_examiner(variables_window_record& w, const std::string& expression) = 0;
};
extern platform::service<variable_dialogs_view> variable_dialogs;

// Without the forms nobody can answer: each dialog is cancelled and says so on stderr.
class no_variable_dialogs final : public variable_dialogs_view {
 public:
  void run_add_variable(variables_window_record& w, uint8_t preset_type) override;
  void run_modify_variable(variables_window_record& w, TVariable& v) override;
  void run_examiner(variables_window_record& w, const std::string& expression) override;
};

}  // namespace zdb::windows
