#pragma once
// The desktop settings file: typed INI keys, window placements, the start-up check that installs a
// default desktop for the screen, and the two file-name prompts commands use.
// A settings file name without a folder means that file in the settings folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace zdb::shell {

struct window_placement_record {
  int32_t left = 0;
  int32_t width = 0;
  int32_t top = 0;
  int32_t height = 0;
  int32_t state = 0; // 0 normal, 1 minimised, 2 maximised
  bool visible = false;
  int32_t data1 = 0;
  int32_t data2 = 0;
  int32_t data3 = 0;
};

// Limits a placement read from a desktop file to a screen of that size: sizes within the screen, the
// window at least partly on it, a known window state. True when anything had to change.
bool limit_to_screen(window_placement_record& p, int32_t screen_width, int32_t screen_height);
// True when limiting moved or resized the window by more than `screen` pixels: a damaged value.
bool placement_far_off(const window_placement_record& read, const window_placement_record& limited, int32_t screen);

// What the prompts need of start-up: the file lookup rules and the macro state.
class FileLookup {
public:
  virtual ~FileLookup() = default;
  // True when found; a bare name is looked for in the current folder, default_directory, the program
  // folder, and becomes the name found.
  virtual bool find_file(std::string& name, const std::string& default_directory) = 0;
  // False when the folder part is not empty and not an existing folder (with a status line when verbose).
  virtual bool path_valid(const std::string& path, bool verbose) = 0;
  virtual std::string program_folder() = 0;
  virtual bool macro_playing() = 0;
};
extern platform::service<FileLookup> file_lookup;
// Without the shell's state: real folders, bare names in the current folder, the default folder and
// the settings folder, and never a macro playing.
class builtin_file_lookup final : public FileLookup {
 public:
  bool find_file(std::string& name, const std::string& default_directory) override;
  bool path_valid(const std::string& path, bool verbose) override;
  std::string program_folder() override;
  bool macro_playing() override { return false; }
};
// The programs' lookup: the shell's own rules, program folder and macro state (shell/app_state.h).
FileLookup& shell_file_lookup();
// The shell's rule (shell/app_state.h: path_folder_present); when verbose, a folder that is not there is
// said.
bool path_valid(std::string_view path, bool verbose);

// A window whose placement is kept in the desktop file (the breakpoint and the stack window).
class PlacedWindow {
public:
  virtual ~PlacedWindow() = default;
  virtual window_placement_record placement() const = 0;
  // Applies window state, left, width, top, height and visibility, in that order.
  virtual void apply_placement(const window_placement_record& p) = 0;
};

struct desktop_state_record {
  uint8_t file_dialog_status = 0; // 0 a name was delivered, 1 cancelled or no usable name, 2 not found or invalid path
  // With status 2: the name is there but names no file (a folder, a FIFO): "<name> is a folder".
  std::string not_a_file;
  bool force_dialog = false;
  std::string defaults_file = "PPVIDMOD.DEF";
  std::string program_title = "ZDBPPCNEXUS Debugger";
  // The flash programmer refreshes its desktop without the upgrade, video-mode and damaged-file boxes.
  bool quiet_refresh = false;
  PlacedWindow* break_window = nullptr;
  PlacedWindow* stack_window = nullptr; // may not exist
};
extern desktop_state_record desktop_state;
void reset_desktop_state();

// While it lives, a file-name prompt shows its dialog even for a name it could take as it stands.
class file_dialog_scope {
 public:
  file_dialog_scope();
  ~file_dialog_scope();
  file_dialog_scope(const file_dialog_scope&) = delete;
  file_dialog_scope& operator=(const file_dialog_scope&) = delete;

 private:
  bool was_;
};
// The flash programmer's settings: index "CFLSVIDM.DEF", its own title, quiet refresh.
void use_programmer_desktop();

// The settings file a name stands for (bare name -> settings folder; "\" converted).
std::string settings_file_path(std::string_view file);

// While one lives, a settings file that fails is reported at its first failure only: a save of many
// keys into a file that cannot be written says so once, not at every key.
class ini_failure_scope {
 public:
  ini_failure_scope();
  ~ini_failure_scope();
  ini_failure_scope(const ini_failure_scope&) = delete;
  ini_failure_scope& operator=(const ini_failure_scope&) = delete;
  bool failed() const;  // some settings file failed while the scope lived
};
// Notes a failure of the file at path; true when it is to be reported (always outside a scope).
bool report_ini_failure(const std::string& path);

// While one lives, settings files changed key by key are written once, when the outermost scope ends
// (a command, start-up, shutdown): each file by one new file and a rename, failures said as a write says
// them. Never throws.
class settings_write_scope {
 public:
  // last_chance: the program ends after it; a file whose write failed earlier is tried once more.
  explicit settings_write_scope(bool last_chance = false);
  ~settings_write_scope();
  settings_write_scope(const settings_write_scope&) = delete;
  settings_write_scope& operator=(const settings_write_scope&) = delete;

 private:
  struct batch;
  batch* batch_;
  bool last_chance_;
};
// Writes what waits now (a save that must know at once whether it reached the disk); false when a file
// failed. retry_failed: a file that failed before is tried again even when nothing changed since.
bool write_settings_now(bool retry_failed = false);

// result keeps its earlier value when the file cannot be read.
void read_ini_string(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& def, bool flush, std::string& result);
std::string read_ini_string(const std::string& file, const std::string& section, const std::string& key,
                            const std::string& def, bool flush);
void write_ini_string(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value, bool flush);
int32_t read_ini_integer(const std::string& file, const std::string& section, const std::string& key, int32_t def,
                         bool flush);
void write_ini_integer(const std::string& file, const std::string& section, const std::string& key, int32_t value,
                       bool flush);
bool read_ini_bool(const std::string& file, const std::string& section, const std::string& key, bool def, bool flush);
void write_ini_bool(const std::string& file, const std::string& section, const std::string& key, bool value,
                    bool flush);

void write_window_placement(const std::string& file, const std::string& window, int32_t left, int32_t width,
                            int32_t top, int32_t height, int32_t state, bool visible, int32_t data1, int32_t data2,
                            int32_t data3, bool flush);
void write_window_placement(const std::string& file, const std::string& window, const window_placement_record& p,
                            bool flush);
// Each key is read with the variable's current value as default.
void read_window_placement(const std::string& file, const std::string& window, int32_t& left, int32_t& width,
                           int32_t& top, int32_t& height, int32_t& state, bool& visible, int32_t& data1,
                           int32_t& data2, int32_t& data3, bool flush);
void read_window_placement(const std::string& file, const std::string& window, window_placement_record& p, bool flush);

// "BREAKWIN" and, when the stack window exists, "STACKZDBWIN".
void save_extra_placements(const std::string& desktop_file);
void load_extra_placements(const std::string& desktop_file);

// Installs the default desktop for the screen when the desktop is missing, was made for another screen,
// or is older than the defaults; ends the program (call_exit_application) when that cannot be done.
void prepare_desktop_file(const std::string& desktop_file);

bool get_file_name(std::string& name, size_t name_max, const std::string& title, const std::string& filter,
                   std::string& default_directory, size_t dir_max, bool update_directory);
bool get_new_file_name(std::string& name, size_t name_max, const std::string& title, const std::string& filter,
                       std::string& default_directory, size_t dir_max, bool update_directory);
// What stands at the path when it is no regular file ("/tmp/x is a folder"); empty when nothing does or a
// file does.
std::string not_a_file_at(const std::string& path);
// What a command says when get_file_name found no file: the usual text ("Load aborted - File not found.")
// or, when the name is there but is no file, prefix + what it is ("Load aborted - /tmp/x is a folder, not a
// file.").
std::string file_not_found_text(std::string_view prefix, std::string_view usual);
std::string filter_extension(std::string_view filter);
std::string resolve_dialog_name(std::string_view dialog_name, std::string_view filter);

}  // namespace zdb::shell
