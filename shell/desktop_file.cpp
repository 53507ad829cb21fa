/*
 * Reads and writes the settings files, keeps window placements, prepares the user's desktop file
 * at start-up and turns typed file names into real paths. Every typed INI reader and writer goes
 * through ini_access, which opens a fresh platform::IniFile for one access and turns an IniIoError
 * into a reported failure and a false result. Within an ini_failure_scope, or the
 * settings_write_scope that holds one, each failing path is reported only once.
 * prepare_desktop_file picks a default desktop for the screen size and copies it over the user's
 * file when needed. The two file-name prompts leave their outcome in
 * desktop_state.file_dialog_status (0 found, 1 cancelled or unusable, 2 not found), which
 * file_not_found_text reads afterwards.
 */
#include "shell/desktop_file.h"

#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace zdb::shell {

namespace fs = std::filesystem;

// Shared by the prompts, the start-up check and the extra placements; reset_desktop_state puts it
// back to the record's defaults.
desktop_state_record desktop_state;

// Forces the next prompt within the scope to open a dialog; the destructor restores the earlier
// flag, even when a prompt has already cleared it.
file_dialog_scope::file_dialog_scope() : was_(desktop_state.force_dialog) { desktop_state.force_dialog = true; }
file_dialog_scope::~file_dialog_scope() { desktop_state.force_dialog = was_; }

platform::service<FileLookup> file_lookup("shell::file_lookup", "the file lookup");

namespace {
constexpr const char* ini_error_text = "Error reading from INI File";

// True when the name, once its blanks are trimmed, has a non-empty folder part; a bare "a.hex"
// gives false.
bool has_folder(std::string_view name) { return !trim_blanks(just_pathname(name)).empty(); }

// A path that cannot be found counts as no folder, and the error_code keeps fs::is_directory from
// throwing.
bool is_directory(const std::string& path) {
  auto p = platform::find_existing_path(path, {}, SIZE_MAX);
  std::error_code ec;
  return p && fs::is_directory(*p, ec);
}

}  // namespace

void reset_desktop_state() { desktop_state = desktop_state_record{}; }

// quiet_refresh later silences inform and keeps a broken desktop file from halting start-up.
void use_programmer_desktop() {
  desktop_state.defaults_file = "CFLSVIDM.DEF";
  desktop_state.program_title = "CFLSHPPCZ Programmer";
  desktop_state.quiet_refresh = true;
}

// With verbose set, the error text names only the folder part of the path.
bool path_valid(std::string_view path, bool verbose) {
  if (path_folder_present(path)) return true;
  if (verbose) command_error("Error : Invalid Path.(" + folder_part(path) + ")");
  return false;
}

namespace {

// The prompts look files up by the same rules as the rest of the shell.
class ShellFileLookup final : public FileLookup {
 public:
  // Each override hands the question to the shell's own helpers, so the prompts use the shell's
  // rules for finding files.
  bool find_file(std::string& name, const std::string& default_directory) override {
    return find_file_from(name, default_directory);
  }
  bool path_valid(const std::string& path, bool verbose) override { return shell::path_valid(path, verbose); }
  std::string program_folder() override { return app_state.program_folder; }
  bool macro_playing() override { return gui_status.macro_playing(); }
};

}  // namespace

// A single function-local instance, built on the first call and returned by reference every time
// after that.
FileLookup& shell_file_lookup() {
  static ShellFileLookup lookup;
  return lookup;
}

std::string builtin_file_lookup::program_folder() { return platform::settings_folder().string(); }

// A name with no folder part is judged relative to the current folder and is always accepted.
bool builtin_file_lookup::path_valid(const std::string& path, bool verbose) {
  std::string folder = just_pathname(path);
  if (folder.empty() || is_directory(folder)) return true;
  if (verbose) command_error("Error : Invalid Path.(" + folder + ")");
  return false;
}

// A name with a folder part is checked only as given. A bare name is tried as it stands, then in
// default_directory, then in the program folder. Folders never match, and on success name becomes
// the path that was found. For "a.hex" with default "D:\w", the tries are "a.hex", "D:\w\a.hex"
// and finally "<program folder>\a.hex".
bool builtin_file_lookup::find_file(std::string& name, const std::string& default_directory) {
  std::error_code ec;
  auto found = [&](const std::string& candidate) {
    auto p = platform::find_existing_path(candidate);
    if (!p || fs::is_directory(*p, ec)) return false;
    name = p->string();
    return true;
  };
  if (has_folder(name)) return found(name);
  std::string bare = trim_blanks(name);
  // A name that is all blanks finds nothing.
  if (bare.empty()) return false;
  if (found(bare)) return true;
  if (!default_directory.empty() && found(add_backslash(default_directory) + bare)) return true;
  return found(add_backslash(program_folder()) + bare);
}

// A bare name goes into the settings folder; a name with a folder part keeps it, with only its
// separators converted.
std::string settings_file_path(std::string_view file) {
  std::string f = platform::convert_separators(trim_blanks(file));
  if (just_pathname(f).empty()) return (platform::settings_folder() / f).string();
  return f;
}

// ---- typed keys ----

namespace {

constexpr const char* ini_write_error_text = "Error writing to INI File";

// scopes counts the open ini_failure_scope objects, failed records that any access failed, and
// reported holds the paths already said within the outermost scope.
struct ini_failure_record {
  int scopes = 0;
  bool failed = false;
  std::set<std::string> reported;
};
ini_failure_record ini_failures;

// Runs one access on a fresh INI object: flush first when reading, save and flush after writing.
template <typename Fn>
bool ini_access(const std::string& file, bool flush_before, bool flush_after, Fn fn) {
  const std::string path = settings_file_path(file);
  bool writing = true;  // a flush writes what is pending; fn reads the file when it is not cached
  try {
    platform::IniFile ini(path);
    if (flush_before) ini.update_file();
    writing = false;
    fn(ini);
    writing = true;
    if (flush_after)
      ini.update_file();
    else
      ini.save();
    return true;
  } catch (const platform::IniIoError& e) {
    // The path and its reason go out only the first time the path fails within the scope, or every
    // time when no scope is open.
    if (report_ini_failure(path)) {
      command_error(writing ? ini_write_error_text : ini_error_text);
      // The command-window line names nothing, and at quit nobody sees it: the file and the reason go to stderr.
      std::fprintf(stderr, "%s\n", e.what());
    }
    return false;
  }
}

}  // namespace

// Only the outermost scope clears the record, so nested scopes share one set of reported paths and
// one failed flag.
ini_failure_scope::ini_failure_scope() {
  if (ini_failures.scopes++ == 0) {
    ini_failures.failed = false;
    ini_failures.reported.clear();
  }
}

// failed stays set after the last scope closes, until the next outermost scope starts.
ini_failure_scope::~ini_failure_scope() { --ini_failures.scopes; }

bool ini_failure_scope::failed() const { return ini_failures.failed; }

// Always marks the failure. Outside any scope every failure is reported; inside one, set::insert
// reports a path only the first time it fails.
bool report_ini_failure(const std::string& path) {
  ini_failures.failed = true;
  return ini_failures.scopes == 0 || ini_failures.reported.insert(path).second;
}

// failures is declared first, so it is built before the write batch and destroyed after it.
struct settings_write_scope::batch {
  ini_failure_scope failures;  // a file that fails is said once within the scope
  platform::IniWriteBatch ini;
};

// last_chance is handed to write_settings_now as its retry_failed argument when the outermost
// batch ends.
settings_write_scope::settings_write_scope(bool last_chance) : batch_(new batch), last_chance_(last_chance) {}

settings_write_scope::~settings_write_scope() {
  // Written while the failure scope still stands: a file that fails again is not said twice.
  try {
    // Only the outermost batch writes the pending files; any exception is swallowed because a
    // destructor must not throw.
    if (batch_->ini.outermost()) write_settings_now(last_chance_);
  } catch (...) {
  }
  delete batch_;
}

// Returns false when any pending file failed. Each failure is reported once per scope, and its
// reason goes to stderr.
bool write_settings_now(bool retry_failed) {
  bool ok = true;
  for (const platform::IniWriteFailure& f : platform::write_pending_ini_files(retry_failed)) {
    ok = false;
    if (report_ini_failure(f.path)) {
      command_error(ini_write_error_text);
      std::fprintf(stderr, "%s\n", f.reason.c_str());
    }
  }
  return ok;
}

// Section and key are upper-cased before the lookup, and result is left untouched when the access
// fails.
void read_ini_string(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& def, bool flush, std::string& result) {
  ini_access(file, flush, false, [&](platform::IniFile& ini) {
    result = short_string(ini.read_string(upcase_str(section), upcase_str(key), def));
  });
}

std::string read_ini_string(const std::string& file, const std::string& section, const std::string& key,
                            const std::string& def, bool flush) {
  // Starts from def, so a failed read returns the default.
  std::string r = def;
  read_ini_string(file, section, key, def, flush, r);
  return r;
}

void write_ini_string(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value, bool flush) {
  // Only the section and the key are upper-cased; the value is written as given.
  ini_access(file, false, flush,
             [&](platform::IniFile& ini) { ini.write_string(upcase_str(section), upcase_str(key), value); });
}

int32_t read_ini_integer(const std::string& file, const std::string& section, const std::string& key, int32_t def,
                         bool flush) {
  // The default stands whenever the file cannot be read.
  int32_t r = def;
  ini_access(file, flush, false,
             [&](platform::IniFile& ini) { r = ini.read_integer(upcase_str(section), upcase_str(key), def); });
  return r;
}

void write_ini_integer(const std::string& file, const std::string& section, const std::string& key, int32_t value,
                       bool flush) {
  ini_access(file, false, flush,
             [&](platform::IniFile& ini) { ini.write_integer(upcase_str(section), upcase_str(key), value); });
}

bool read_ini_bool(const std::string& file, const std::string& section, const std::string& key, bool def, bool flush) {
  bool r = def;
  ini_access(file, flush, false,
             [&](platform::IniFile& ini) { r = ini.read_bool(upcase_str(section), upcase_str(key), def); });
  return r;
}

void write_ini_bool(const std::string& file, const std::string& section, const std::string& key, bool value,
                    bool flush) {
  ini_access(file, false, flush,
             [&](platform::IniFile& ini) { ini.write_bool(upcase_str(section), upcase_str(key), value); });
}

// ---- placements ----

bool placement_far_off(const window_placement_record& read, const window_placement_record& limited, int32_t screen) {
  // The differences are taken in 64 bits, so extreme int32 values cannot overflow. With screen
  // 1024, left values of 3000 and 1900 differ by 1100, which counts as far off.
  auto far = [screen](int32_t a, int32_t b) { return std::llabs(int64_t{a} - int64_t{b}) > screen; };
  return far(read.left, limited.left) || far(read.top, limited.top) || far(read.width, limited.width) ||
         far(read.height, limited.height);
}

// Clamps the size to the screen and keeps at least grip pixels of the window on screen
// horizontally and at least 50 (or the height) above the bottom edge. A state outside 0..2 becomes
// 0. Returns true when anything changed. On a 1920x1080 screen, left -500 with width 400 gives
// grip 50 and left -350, which leaves 50 pixels visible.
bool limit_to_screen(window_placement_record& p, int32_t screen_width, int32_t screen_height) {
  constexpr int64_t keep_visible = 50;  // enough of the window to take hold of it
  const window_placement_record was = p;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); };
  // A zero or negative screen size becomes 1, so every clamp range below stays valid.
  const int64_t sw = std::max<int32_t>(screen_width, 1), sh = std::max<int32_t>(screen_height, 1);
  p.width = clamp(p.width, 0, sw);
  p.height = clamp(p.height, 0, sh);
  // A zero-width window still gets a grip of 1, so its left edge stays between 1 and sw-1.
  const int64_t grip = std::min<int64_t>(keep_visible, std::max<int32_t>(p.width, 1));
  p.left = clamp(p.left, grip - p.width, sw - grip);
  p.top = clamp(p.top, 0, sh - std::min<int64_t>(keep_visible, std::max<int32_t>(p.height, 1)));
  if (p.state < 0 || p.state > 2) p.state = 0;
  return p.left != was.left || p.top != was.top || p.width != was.width || p.height != was.height ||
         p.state != was.state;
}

// Every key is named after the window within a section of the same name, and the current screen
// size and pixel density are written alongside it.
void write_window_placement(const std::string& file, const std::string& window, int32_t left, int32_t width,
                            int32_t top, int32_t height, int32_t state, bool visible, int32_t data1, int32_t data2,
                            int32_t data3, bool flush) {
  std::string w = trim_blanks(window);
  platform::ScreenMetrics screen = platform::screen_metrics();
  // Placements made on no real screen would replace the user's layout with the offscreen one.
  if (!screen.real) return;
  ini_access(file, false, flush, [&](platform::IniFile& ini) {
    ini.write_integer("VIDEO MODE", "HEIGHT", screen.height);
    ini.write_integer("VIDEO MODE", "WIDTH", screen.width);
    ini.write_integer("VIDEO MODE", "FONTSIZE", screen.pixels_per_inch);
    ini.write_integer(w, w + "_LEFT", left);
    ini.write_integer(w, w + "_WIDTH", width);
    ini.write_integer(w, w + "_TOP", top);
    ini.write_integer(w, w + "_HEIGHT", height);
    ini.write_integer(w, w + "_STATE", state);
    ini.write_bool(w, w + "_VISIBLE", visible);
    ini.write_integer(w, w + "_DATA1", data1);
    ini.write_integer(w, w + "_DATA2", data2);
    ini.write_integer(w, w + "_DATA3", data3);
  });
}

void write_window_placement(const std::string& file, const std::string& window, const window_placement_record& p,
                            bool flush) {
  write_window_placement(file, window, p.left, p.width, p.top, p.height, p.state, p.visible, p.data1, p.data2, p.data3,
                         flush);
}

void read_window_placement(const std::string& file, const std::string& window, int32_t& left, int32_t& width,
                           int32_t& top, int32_t& height, int32_t& state, bool& visible, int32_t& data1,
                           int32_t& data2, int32_t& data3, bool flush) {
  // The values passed in act as the defaults, so any missing key leaves its field as it was.
  std::string w = trim_blanks(window);
  // Each value is stored as soon as it is read, so a failure leaves only the later ones unchanged.
  ini_access(file, flush, false, [&](platform::IniFile& ini) {
    left = ini.read_integer(w, w + "_LEFT", left);
    width = ini.read_integer(w, w + "_WIDTH", width);
    top = ini.read_integer(w, w + "_TOP", top);
    height = ini.read_integer(w, w + "_HEIGHT", height);
    state = ini.read_integer(w, w + "_STATE", state);
    visible = ini.read_bool(w, w + "_VISIBLE", visible);
    data1 = ini.read_integer(w, w + "_DATA1", data1);
    data2 = ini.read_integer(w, w + "_DATA2", data2);
    data3 = ini.read_integer(w, w + "_DATA3", data3);
  });
}

void read_window_placement(const std::string& file, const std::string& window, window_placement_record& p, bool flush) {
  read_window_placement(file, window, p.left, p.width, p.top, p.height, p.state, p.visible, p.data1, p.data2, p.data3,
                        flush);
}

void save_extra_placements(const std::string& desktop_file) {
  // Windows that do not exist are skipped, and the three data fields are always stored as 0 for
  // these windows.
  auto save = [&](PlacedWindow* w, const char* section) {
    if (!w) return;
    window_placement_record p = w->placement();
    p.data1 = p.data2 = p.data3 = 0;
    write_window_placement(desktop_file, section, p, true);
  };
  save(desktop_state.break_window, "BREAKWIN");
  save(desktop_state.stack_window, "STACKZDBWIN");
}

void load_extra_placements(const std::string& desktop_file) {
  auto load = [&](PlacedWindow* w, const char* section) {
    if (!w) return;
    // Starts from the window's present placement, so missing keys or a failed read apply the
    // placement it already has.
    window_placement_record p = w->placement();
    read_window_placement(desktop_file, section, p, true);
    w->apply_placement(p);
  };
  load(desktop_state.break_window, "BREAKWIN");
  load(desktop_state.stack_window, "STACKZDBWIN");
}

// ---- start-up check ----

namespace {

// The boxed texts name no file; detail, when given, is the line naming the file and the reason.
[[noreturn]] void halt_with(const std::string& text, const std::string& detail = {}) {
  // The box comes first, then the detail line goes to the status panel and stderr, and then the
  // application exits; the function never returns.
  platform::dialogs().message_box(desktop_state.program_title, text, platform::MsgIcon::Error, platform::BtnOk);
  if (!detail.empty()) status_writeln_and_stderr(detail);
  call_exit_application();
}

void inform(const std::string& text) {
  // Nothing is shown in quiet mode.
  if (desktop_state.quiet_refresh) return;
  platform::dialogs().message_box(desktop_state.program_title, text, platform::MsgIcon::Information,
                                  platform::BtnOk);
}

// A bare name is looked for in the data folder. The result is empty unless the name leads to an
// existing regular file, and an empty name gives empty at once.
std::string data_file(const std::string& name) {
  std::string n = platform::convert_separators(trim_blanks(name));
  if (n.empty()) return {};
  if (just_pathname(n).empty()) n = (platform::data_folder() / n).string();
  auto p = platform::find_existing_path(n);
  std::error_code ec;
  return (p && fs::is_regular_file(*p, ec)) ? p->string() : std::string();
}

// The first non-empty value of four section/key tries wins. For a 1366x768 screen at 96 pixels per
// inch, the tries are [1366] 96, [1366] DEFAULT, [1024] DEFAULT and [DEFAULT] DEFAULT, since
// 1366x768 meets the 1024x768 threshold.
std::string pick_default_desktop(const std::string& defaults) {
  platform::ScreenMetrics s = platform::screen_metrics();
  std::string w = std::to_string(s.width);
  std::string fallback = (s.width >= 1280 && s.height >= 1024) ? "1280"
                         : (s.width >= 1024 && s.height >= 768) ? "1024"
                                                                : w;
  const std::pair<std::string, std::string> tries[] = {
      {w, std::to_string(s.pixels_per_inch)}, {w, "DEFAULT"}, {fallback, "DEFAULT"}, {"DEFAULT", "DEFAULT"}};
  for (const auto& [section, key] : tries) {
    std::string name = read_ini_string(defaults, section, key, "", true);
    if (!name.empty()) return name;
  }
  return {};
}

// Copies every key of every section as a string; keys in the target that the source lacks stay as
// they are. An IniIoError passes on to prepare_desktop_file.
void copy_default_desktop(const std::string& from, const std::string& to) {
  platform::IniFile src(from);
  platform::IniFile dst(to);
  src.update_file();
  dst.update_file();
  for (const std::string& section : src.read_sections())
    for (const std::string& key : src.read_section(section)) dst.write_string(section, key, src.read_string(section, key, ""));
  // At once, even while start-up holds its writes back: a desktop that cannot be prepared halts here.
  dst.write_now();
  dst.update_file();
}

}  // namespace

// Halts when the defaults file or the default desktop it names cannot be found. A missing user
// desktop is always copied from the default. An existing one is replaced when its screen type
// differs from the chosen desktop's file name or its version is older.
void prepare_desktop_file(const std::string& desktop_file) {
  std::string desktop = settings_file_path(desktop_file);
  std::string defaults = data_file(desktop_state.defaults_file);
  if (defaults.empty())
    halt_with(desktop_state.program_title + " Error - Can't find default desktop files. Halting.",
              (platform::data_folder() / desktop_state.defaults_file).string() + ": No such file or directory");
  std::string chosen = pick_default_desktop(defaults);
  std::string default_desktop = data_file(chosen);
  if (default_desktop.empty())
    halt_with("Can't find default desktop files. Halting.",
              (chosen.empty() ? defaults + ": names no default desktop for this screen"
                              : chosen + ": No such file or directory"));
  try {
    std::error_code ec;
    if (fs::exists(desktop, ec)) {
      // Without a real screen there is no video mode to judge: the user's layout stays as it is.
      if (!platform::screen_metrics().real) return;
      platform::IniFile desk(desktop);
      desk.update_file();
      std::string screen_type = desk.read_string("SCREENTYPE", "FILENAME", "");
      desk.update_file();
      int32_t version = desk.read_integer("SETTINGS", "INIFILEVERSION", 0);
      // Screen types are compared case-insensitively on trimmed text, against the file-name part
      // of the chosen desktop only.
      if (upcase_str(trim_blanks(screen_type)) == upcase_str(trim_blanks(just_filename(trim_blanks(chosen))))) {
        platform::IniFile def(default_desktop);
        def.update_file();
        int32_t def_version = def.read_integer("SETTINGS", "INIFILEVERSION", 0);
        // With user version 3 and default version 4 the copy goes ahead; a default version of 0
        // always keeps the user's file.
        if (version >= def_version || def_version == 0) return;
        inform("The default desktop files have been upgraded to a newer version. Loading default desktop file.");
      } else {
        inform("Video mode has Changed. Loading default desktop file.");
      }
    }
    copy_default_desktop(default_desktop, desktop);
  } catch (const platform::IniIoError& e) {
    // The programmer has no such message: it goes on with the desktop it has.
    if (!desktop_state.quiet_refresh) halt_with("Error in desktop files. Halting.", e.what());
  }
}

// ---- file-name prompts ----

std::string filter_extension(std::string_view filter) {
  // Takes the text after the first '|', then after the first dot in it, up to the first of "
  // *:;?\|". "Hex (*.hex)|*.hex|All|*.*" gives "hex", and a filter without a bar or without a dot
  // gives an empty string.
  size_t bar = filter.find('|');
  if (bar == std::string_view::npos) return {};
  std::string_view rest = filter.substr(bar + 1);
  size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view after = rest.substr(dot + 1);
  size_t end = after.find_first_of(" *:;?\\|");
  return short_string(after.substr(0, end));
}

// Cuts the name at any "..". A name carrying the "$_~" placeholder extension has everything from
// ".$_" on replaced by the filter's extension, so "C:\w\prog.$_~" becomes "C:\w\prog.hex".
std::string resolve_dialog_name(std::string_view dialog_name, std::string_view filter) {
  std::string n(dialog_name);
  size_t dd = n.find("..");
  if (dd != std::string::npos) n.resize(dd);
  if (n.find("$_~") != std::string::npos) {
    size_t p = n.find(".$_");
    if (p != std::string::npos) return short_string(n.substr(0, p + 1) + filter_extension(filter));
  }
  return n;
}

namespace {

// True for a drive alone such as "C:" or for a name ending in a separator.
bool drive_alone_or_folder(const std::string& t) {
  return (t.size() == 2 && t[1] == ':') || (!t.empty() && (t.back() == '\\' || t.back() == '/'));
}

// The default folder must exist; otherwise the program folder takes its place.
void check_default_folder(std::string& name, std::string& default_directory, size_t dir_max, bool new_file) {
  // Tests the default folder by asking about a dummy file inside it. When the folder is invalid,
  // the program folder, cut to dir_max, takes its place, the process's current folder moves there
  // with errors ignored, and a bare name is placed in it.
  FileLookup& fl = file_lookup();
  if (fl.path_valid(add_backslash(default_directory) + "test.tst", false)) return;
  if (new_file) {
    status_writeln("Default directory path is invalid. Switching to working directory.");
  } else {
    status_writeln("Default directory path is invalid.(" + default_directory + ")");
    status_writeln("Switching to working directory.");
  }
  default_directory = fl.program_folder().substr(0, dir_max);
  std::error_code ec;
  fs::current_path(default_directory, ec);
  std::string tn = trim_blanks(name);
  if (!has_folder(tn)) name = add_backslash(default_directory) + just_filename(tn);
}

platform::FileDialogRequest dialog_request(std::string& t, const std::string& title, const std::string& filter,
                                           const std::string& default_directory) {
  platform::FileDialogRequest r;
  // A name with a folder part is split, so the dialog opens in that folder with only the file name
  // filled in; t is changed for the caller.
  if (has_folder(t)) {
    r.initial_dir = platform::convert_separators(just_pathname(t));
    t = just_filename(t);
  } else {
    r.initial_dir = default_directory;
  }
  r.title = title;
  r.filter = filter;
  r.file_name = t;
  r.filter_index = 0;
  // A name that comes back with this extension gets the filter's extension from
  // resolve_dialog_name.
  r.default_ext = "$_~";
  r.hide_read_only = true;
  r.path_must_exist = true;
  // The dialog accepts any name; get_file_name checks that the file exists itself and reopens the
  // dialog when it does not.
  r.file_must_exist = false;
  return r;
}

void take_folder_of(const std::string& file, std::string& default_directory, size_t dir_max) {
  default_directory = just_pathname(trim_blanks(full_path_name(file))).substr(0, dir_max);
}

}  // namespace

// Empty when the status cannot be read, when nothing is there or when the path is a regular file;
// otherwise it says what kind of thing is there, for example "/dev/null is a device".
std::string not_a_file_at(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return {};
  switch (st.type()) {
    case fs::file_type::directory: return path + " is a folder";
    case fs::file_type::fifo: return path + " is a named pipe (FIFO)";
    case fs::file_type::socket: return path + " is a socket";
    case fs::file_type::block:
    case fs::file_type::character: return path + " is a device";
    case fs::file_type::not_found:
    case fs::file_type::none:
    case fs::file_type::regular: return {};
    default: return path + " is no regular file";
  }
}

namespace {

// Status 2 for the typed name: and why, when the name is there but is no file.
void not_found(const std::string& typed) {
  desktop_state.file_dialog_status = 2;
  std::string t = typed;
  while (t.size() > 1 && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  desktop_state.not_a_file = not_a_file_at(t);
}

}  // namespace

std::string file_not_found_text(std::string_view prefix, std::string_view usual) {
  // Builds on the last prompt's result: with prefix "Error : " and a not_a_file of "x is a
  // folder", it gives "Error : x is a folder, not a file."
  if (desktop_state.file_dialog_status != 2 || desktop_state.not_a_file.empty()) return std::string(usual);
  return std::string(prefix) + desktop_state.not_a_file + ", not a file.";
}

// An empty name, a wildcard or a forced dialog opens the open dialog, which repeats until it
// returns an existing file or is cancelled. Any other name gets the filter's extension by default
// and is looked up, then looked up again as its file name in default_directory. Only the first
// lookup and the dialog update the default folder.
bool get_file_name(std::string& name, size_t name_max, const std::string& title, const std::string& filter,
                   std::string& default_directory, size_t dir_max, bool update_directory) {
  auto& st = desktop_state;
  FileLookup& fl = file_lookup();
  // Cleared first so a reason left by an earlier prompt is never reported for this one.
  st.not_a_file.clear();
  // Taken before check_default_folder can rewrite name, so the not-found reason concerns what was
  // typed.
  const std::string typed = trim_blanks(name);
  check_default_folder(name, default_directory, dir_max, false);
  std::string t = trim_blanks(name);
  // A drive or folder alone gets the filter's second '|'-separated field, such as "*.hex", and so
  // opens the dialog.
  if (drive_alone_or_folder(t)) t += extract_word(2, filter, "|");
  if (t.empty() || t.find('*') != std::string::npos || st.force_dialog) {
    st.force_dialog = false;
    platform::FileDialogRequest r = dialog_request(t, title, filter, default_directory);
    for (;;) {
      if (!platform::dialogs().open_file(r)) {
        st.file_dialog_status = 1;
        return false;
      }
      std::string n = resolve_dialog_name(r.file_name, filter);
      // A name too long to keep counts as not found: it is never cut.
      if (n.size() <= name_max && file_exists(n)) {
        if (update_directory) take_folder_of(r.file_name, default_directory, dir_max);
        st.file_dialog_status = 0;
        name = n;
        return true;
      }
      platform::dialogs().message_box(st.program_title, "Error - File " + n + " does not exist.",
                                      platform::MsgIcon::Error, platform::BtnOk);
      // After the error box the dialog reopens with the name it was first offered.
      r.file_name = t;
    }
  }
  // Only a name with an invalid folder part fails here; path_valid with verbose set reports the
  // folder first.
  if (!fl.path_valid(t, true) && has_folder(t)) {
    not_found(typed);
    return false;
  }
  st.force_dialog = false;
  t = default_extension(trim_blanks(t), filter_extension(filter));
  std::string found = t;
  // A found path longer than name_max counts as not found.
  if (fl.find_file(found, default_directory) && found.size() <= name_max) {
    st.file_dialog_status = 0;
    if (update_directory) take_folder_of(found, default_directory, dir_max);
    name = found;
    return true;
  }
  found = add_backslash(default_directory) + just_filename(t);
  if (fl.find_file(found, default_directory) && found.size() <= name_max) {
    st.file_dialog_status = 0;
    name = found;
    return true;
  }
  not_found(typed);
  return false;
}

// Never checks that the file exists. A bare name is placed in default_directory, and an invalid
// folder gives status 2 without a reason in not_a_file.
bool get_new_file_name(std::string& name, size_t name_max, const std::string& title, const std::string& filter,
                       std::string& default_directory, size_t dir_max, bool update_directory) {
  auto& st = desktop_state;
  FileLookup& fl = file_lookup();
  check_default_folder(name, default_directory, dir_max, true);
  std::string t = trim_blanks(name);
  // A drive or folder alone becomes a wildcard, so the save dialog opens there.
  if (drive_alone_or_folder(t)) t += "*";
  // No dialog opens while a macro plays, so an empty or wildcard name then fails below with status
  // 1.
  bool dialog = (t.empty() || t.find('*') != std::string::npos || st.force_dialog) && !fl.macro_playing();
  if (dialog) {
    st.force_dialog = false;
    platform::FileDialogRequest r = dialog_request(t, title, filter, default_directory);
    if (!platform::dialogs().save_file(r)) {
      st.file_dialog_status = 1;
      return false;
    }
    std::string n = resolve_dialog_name(r.file_name, filter);
    if (n.size() > name_max) { // never cut: a name that does not fit is no usable name
      st.file_dialog_status = 1;
      return false;
    }
    if (update_directory) take_folder_of(r.file_name, default_directory, dir_max);
    st.file_dialog_status = 0;
    name = n;
    return true;
  }
  if (!fl.path_valid(t, true) && has_folder(t)) {
    st.file_dialog_status = 2;
    return false;
  }
  if (t.empty() || t.find('*') != std::string::npos) {
    st.file_dialog_status = 1;
    return false;
  }
  t = default_extension(trim_blanks(t), filter_extension(filter));
  if (!has_folder(trim_blanks(t))) t = add_backslash(default_directory) + just_filename(trim_blanks(t));
  if (t.size() > name_max) {
    st.file_dialog_status = 1;
    return false;
  }
  st.file_dialog_status = 0;
  if (update_directory) take_folder_of(t, default_directory, dir_max);
  name = t;
  st.force_dialog = false;
  return true;
}

}  // namespace zdb::shell
