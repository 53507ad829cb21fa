// The register-block window (R) and the register-field variables (_TR): a block file is picked, then a
// register; R shows its fields and edits them on the window's keys, and on leaving writes a changed
// value after asking. Event driven: the form passes its keys; the pick lists are modal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/service.h"
#include "windows/register_file.h"

namespace zdb::windows {

inline constexpr const char* register_window_caption = "Register Window";
inline constexpr const char* register_pick_title = " Choose a Register Block or press ESC ";
inline constexpr const char* no_register_files_text = "No register (.REG) files were found.";
inline constexpr const char* bus_error_text = "[Bus Error Occured]";

// The key codes the window understands.
enum register_key : int {
  key_reg_enter = 13,
  key_reg_escape = 27,
  key_reg_space = 32,
  key_reg_left = 37,
  key_reg_up = 38,
  key_reg_right = 39,
  key_reg_down = 40,
  key_reg_insert = 45,
};

// The pick lists, the write question and the message box (the pick window and the message dialog).
class register_window_dialogs_service {
 public:
  virtual ~register_window_dialogs_service() = default;
  // choice: 1-based, in the row to preselect (0 none), out the row chosen; false when left with Esc.
  virtual bool pick(const std::vector<std::string>& rows, const std::string& title, int& choice) = 0;
  virtual bool confirm_write() = 0;  // "Value Modified!": true for "&Yes"
  virtual void message_box(const std::string& text) = 0;
};
extern platform::service<register_window_dialogs_service> register_window_dialogs;
// The pick window and the message dialog of the program.
register_window_dialogs_service& pick_window_register_dialogs();

class register_window_view {
 public:
  virtual ~register_window_view() = default;
  virtual void show_register() = 0;  // rows, caption and labels changed; show with the first row selected
  virtual void rows_changed() = 0;   // one row and the labels
  virtual void hide_window() = 0;
  virtual void bring_forward() = 0;
};

// Where register variables go (the variables windows install it).
class register_variables_service {
 public:
  virtual ~register_variables_service() = default;
  virtual void add_register_field_variable(uint8_t window, const std::string& name,
                                           const std::shared_ptr<register_description>& description,
                                           uint8_t field) = 0;
};
extern platform::service<register_variables_service> register_variables;

struct register_block_entry {
  std::string title;
  std::string path;
};

struct register_window_record {
  bool busy = false;
  bool open = false;  // the register is shown and takes keys
  std::vector<register_block_entry> blocks;
  size_t block = 0;
  reg_file file;
  uint32_t address_mask = 0xFFFFFFFF, address_base = 0;
  int register_choice = 0;  // the register pick's last row (1-based)
  std::shared_ptr<register_description> description;
  uint32_t read_value = 0, edited_value = 0;
  bool readable = true;  // false: a bus error, or an X register
  size_t current_field = 0;  // 0-based
  std::string caption = register_window_caption;
  std::vector<std::string> rows;
  std::string value_label, access_label;
  char access = ' ';
  register_window_view* view = nullptr;  // set while the form exists
};
register_window_record& register_window();
// The form that shows it, while one exists.
void set_register_window_view(register_window_view* view);
void reset_register_window();

// Every file of the pattern (case ignored) in the data folder and then the settings folder.
std::vector<std::string> find_register_files(const std::string& pattern);

// R: pattern is the device's .REG pattern; preselect a block file name or empty.
void modify_peripheral_register(const std::string& pattern, uint32_t address_mask, const std::string& preselect,
                                uint32_t address_base);
// _TR: the fields become variables of window n; true when at least one field was added.
bool choose_register_block(const std::string& pattern, uint32_t address_mask, const std::string& preselect,
                           uint32_t address_base, uint8_t window);
// A key of the window (the window's own key codes; '0'-'9' and 'A'-'F' are digits).
void register_window_key(int code);
// The list's selection moved to row r (0-based).
void register_window_select(int row);
// The variables windows' text of a field: meaning + "(" + value + ")", read from the target now.
std::string register_field_text(const register_description& d, uint8_t field);
uint32_t read_register_value(const register_description& d, bool& readable);

// R: a peripheral register of the device's register files, shown and modified.
void r_command();

}  // namespace zdb::windows
