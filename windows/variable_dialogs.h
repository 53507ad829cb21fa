// The Add Variable and Modify Variable dialogs in model form: what each control shows, and the
// checks and target writes of Modify's OK.
#pragma once

#include <cstdint>
#include <string>

#include "windows/variables_window.h"

namespace zdb::windows {

// Where Modify writes: target memory through the target layer's write routines; false when the
// target did not take the write.
class variable_target_writes {
 public:
  virtual ~variable_target_writes() = default;
  virtual bool write_byte(uint32_t address, uint8_t value) = 0;
  virtual bool write_word(uint32_t address, uint16_t value) = 0;
  virtual bool write_long(uint32_t address, uint32_t value) = 0;
};
extern platform::service<variable_target_writes> variable_writes;
class ppc_variable_writes final : public variable_target_writes {
 public:
  bool write_byte(uint32_t address, uint8_t value) override;
  bool write_word(uint32_t address, uint16_t value) override;
  bool write_long(uint32_t address, uint32_t value) override;
};

struct add_variable_dialog_record {
  std::string expression;  // Edit1
  int type_index = 0;      // RadioGroup1
  int base_index = 0;      // RadioGroup2
  bool realtime_visible = false;
  bool realtime_checked = false;
};
extern add_variable_dialog_record add_variable_dialog;

// False (and the refusal in the command window) while the target runs; else Edit1 is cleared.
bool begin_add_variable(int preset_type);
// OK: a non-blank expression becomes a variable of the window; every window is refreshed.
void finish_add_variable(variables_window_record& w, bool ok);

struct modify_variable_dialog_record {
  variables_window_record* window = nullptr;
  TVariable* variable = nullptr;
  std::string expression;  // Edit1, disabled
  bool display_box = false;
  int type_index = 0;
  bool type_enabled = false;
  std::string length_text;  // StrLenEdit
  bool length_enabled = false;
  int base_index = 0;
  bool base_enabled = false;
  bool value_box = false;
  bool value_box_enabled = false;
  std::string value_text;  // ModValEdit1
  bool value_enabled = false;
  // The last refusal: its text and the control that gets the focus.
  std::string error_text;
  std::string error_focus;
};
extern modify_variable_dialog_record modify_variable_dialog;

// Algorithm A: false while the target runs (said in the command window) or for no variable.
bool prepare_modify_variable(variables_window_record& w, TVariable* v);
void modify_display_box_click(bool checked);
void modify_value_box_click(bool checked);
void modify_type_click(int index);
// The command word that writes a DWARF-numbered register ("R30", "FR2", "CR", "SPR $0110", "R5H");
// empty for a register that no command writes.
std::string register_write_command(uint32_t dwarf_number);
// OK: true when the dialog may close; a refusal is shown in an error box and kept in the record.
bool apply_variable_changes();

// The value part of a shown line as Modify offers it.
std::string current_value_text(const std::string& line);

}  // namespace zdb::windows
