// The file-load dialog: one file for both cores or one per core, into RAM or through the flash
// programmer; its plan of typed commands and its PPCNEXUS settings. The plan's flash part types FLOAD,
// which hands over to the flash programmer (windows/flash_load.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::windows {

inline constexpr const char* load_settings_section = "PPCNEXUS";
// The plan's remark after a binary load (RAM or flash).
inline constexpr const char* gotil_rem = "REM  Use 'gotil main' command to run until main procedure.";

// The dialog's controls as the form shows them.
struct load_dialog_controls {
  std::string caption, single_caption, multi_caption, file1_label = "Z0/Z1 File :";
  std::string file1, file2, file3, algorithm, flash_address = "00000000";
  bool single_checked = false, multi_checked = true, multi_enabled = true;
  bool ram_checked = true, flash_checked = false, flash_enabled = false;
  bool gotil_main = false, keep_open = false;
  bool options_visible = true;  // false: the debug-information-only warning shows in its place
  // Enabled states (update_load_dialog_controls).
  bool file1_enabled = true, file23_enabled = true, flash_controls_enabled = false;
};

struct load_dialog_record {
  int32_t load_kind = 1;  // 1 one file, 2 a file per core, 0 neither
  std::string load_files;
  std::string flash_algorithm, flash_base_address = "00000000";
  bool bin_to_ram = true, bin_to_flash = false, gotil_main = false, keep_programmer_open = false;
  bool shadow_block_selected = false;
  bool binary_load_enabled = true;
  bool flash_settings_chosen = false;
  bool last_flash_load = false;  // set by FLOAD / FLOADNOERASE, cleared when the programmer failed
  std::string programmer_path;   // Flshw beside the running debugger
  // An ELF's segments outside flash, loaded into target memory once the programmer has done flash.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ram_after_flash;
  load_dialog_controls controls;
};
load_dialog_record& load_dialog();
void reset_load_dialog();
// The flash programmer that a load to flash hands over to.
void set_programmer_path(std::string path);
void set_flash_algorithm(std::string file);

class load_dialog_view {
 public:
  virtual ~load_dialog_view() = default;
  // Copies the controls in, shows the dialog modally; true on OK (the controls then hold the answers).
  virtual bool show_load_modal() = 0;
};
// The dialog's form while it exists (TLoadDialog1 puts itself in and the previous one back).
extern platform::service<load_dialog_view> load_dialog_form;
// No form: the dialog says so and nothing is loaded.
class no_load_dialog_form final : public load_dialog_view {
 public:
  bool show_load_modal() override;
};

std::string algorithm_folder();

void update_load_dialog_controls();
void read_load_dialog_settings();
void save_load_dialog_settings();
void show_load_dialog();
void show_load_debug_info_dialog();
// OK: the controls into the globals.
void load_dialog_ok();
void run_load_plan();

// The flash algorithm and base address start-up settled on (empty: keep the dialog's).
void use_startup_flash_settings(const std::string& algorithm, const std::string& base_address, bool chosen);

// The command-line load at start-up: files ("a" or "a;b"), where the image goes, the algorithm.
void run_command_line_load(const std::string& files, bool to_ram, bool to_flash, bool gotil_main,
                           const std::string& algorithm, const std::string& base_address, bool flash_chosen);

// FSETUP: the flash set-up part of the load dialog.
void fsetup_handler();

}  // namespace zdb::windows
