// The two code windows: the program around one core's PC as disassembled instructions or as the lines
// of the C source file that holds it, with PC, breakpoint and source-line marks, and the user's actions
// turned into command texts. Qt-free: the form TDIS_CODE1 reports its metrics and copies the rows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::debuginfo {
class SourceMapWindows;
}

namespace zdb::windows {

// The variables windows' hint for a word under the mouse ("name : value {Address=$.. Type=..}").
class variable_hint_service {
 public:
  virtual ~variable_hint_service() = default;
  virtual std::string variable_hint_text(const std::string& word) = 0;
};
extern platform::service<variable_hint_service> variable_hint;
class no_variable_hint final : public variable_hint_service {
 public:
  std::string variable_hint_text(const std::string&) override { return {}; }
};
// The variables windows' expression line for the word.
variable_hint_service& expression_variable_hint();

// What the model asks of its form.
class code_window_view {
 public:
  virtual ~code_window_view() = default;
  virtual int client_rows() = 0;      // whole rows that fit in the list
  virtual int client_columns() = 0;   // characters beside the icon column
  virtual int snapshot_rows() = 0;    // client height div row height
  virtual void state_changed() = 0;   // caption, item count, top row, selection, bar: copy them
  virtual void repaint_rows() = 0;    // the visible rows' texts changed
  virtual bool visible() = 0;
};

// Requests of the source view.
enum source_request : int { request_scroll = 12, request_pc_line = 16, request_repaint = 20 };
enum code_key : int { key_end = 35, key_home = 36, key_left = 37, key_right = 39 };

struct TCode {
  uint32_t address = 0;
  uint8_t valid = 1;
};

struct code_window_record {
  int window_number = 0;
  code_window_view* view = nullptr;
  std::vector<std::string> lines;
  std::vector<TCode> codes;  // disassembly view: one per line
  uint32_t fill_address = 0;
  uint32_t start_address = 0;
  uint32_t base_address = 0;
  bool base_address_mode = false;
  uint32_t last_device_type = 2;
  uint32_t cursor_address = 0;
  uint32_t line_address = 0;
  std::string source_path;
  int column = 1;
  uint32_t loaded_file = 99;
  uint32_t module_file = 0;
  uint32_t scroll_line = 1;
  uint32_t pc_line = 0;
  bool source_view_active = false;
  bool module_chosen = false;  // the user's pick stays shown until the user or a stop moves the view
  bool source_missing = false;
  int rows = 1;
  int columns = 80;
  bool source_allowed = false;  // display mode: 0 disassembly, 1 source/disassembly
  bool painted_blank = false;
  // What the list shows.
  std::string caption = "Code Window";
  int64_t item_count = 200;
  int64_t top_row = 0;
  int selected_row = -1;
  bool z1_checked = false;
  bool z0_checked = false;
  bool button_bar_visible = false;
};

struct code_windows_record {
  std::array<std::unique_ptr<code_window_record>, 2> code_windows;  // windows 1 and 2
  uint8_t code_window_count = 0;
  bool code_window_recentre = true;
  bool window_redraw = false;
  bool selection_reentry = false;
};
extern code_windows_record code_windows_state;
void reset_code_windows();

// Window n (1 or 2), or none.
code_window_record* code_window(int n);

// Creation and destruction (FormCreate, FormDestroy); the display mode comes from "_DATA1".
code_window_record& create_code_window(code_window_view& view);
void destroy_code_window(code_window_record& w);

// The window's own core is current for a scope (dual-core device only).
class window_core_guard {
 public:
  explicit window_core_guard(code_window_record& w);
  ~window_core_guard();
  window_core_guard(const window_core_guard&) = delete;
  window_core_guard& operator=(const window_core_guard&) = delete;

 private:
  bool active_ = false;
  uint8_t saved_ = 1;
};

// ---- lines and display modes ----
void reset_disassembly_list(code_window_record& w);
void fill_disassembly_lines(code_window_record& w);
std::string get_discode_Listbox_string(code_window_record& w, int64_t row);
bool line_has_code(code_window_record& w, int64_t row);
bool load_source_file(code_window_record& w);
void source_mode_command(code_window_record& w, int request);
void scroll_to_line(code_window_record& w, uint32_t n);
void update_source_caption(code_window_record& w);
void refresh_code_window(code_window_record& w);
void switch_to_disassembly(code_window_record& w);
void clear_code_window_source_state(code_window_record& w);
void reset_code_windows_source_mode();
// The next refresh puts the PC's line in the middle of the window.
void recentre_code_windows();
void snapshot_code_windows();
// The icon of a row (0..9) from its text: mark field and whether it holds code.
int row_icon(code_window_record& w, int64_t row, const std::string& text);
struct code_row {
  std::string text;
  int icon = 3;
};
// The rows from first on, with their icons, read with the window's core current once.
std::vector<code_row> visible_code_rows(code_window_record& w, int64_t first, int count);
enum class row_colors { normal, program_counter, breakpoint, selected };
// What a row's mark field says in words, for a screen reader: "program counter, breakpoint, counter,
// source line"; empty for a row without marks.
std::string row_state_words(const std::string& text);
row_colors row_color(const std::string& text, bool selected);

// A source file's lines as the window shows them: CR, LF and CR LF end lines; at most 255
// characters; tabs expanded to multiples of 8. Nothing when it is not a readable regular file.
std::optional<std::vector<std::string>> read_source_lines(const std::string& path);
// The file named in the debug information, on this machine: empty when none is found.
std::string find_source_path(const std::string& stored_name, const std::string& compile_folder = {});

// ---- commands and interaction ----
bool cursor_address(code_window_record& w, uint32_t& address);
void SetBreakpointATCursor1Click(code_window_record& w);
void SetPCatCursor1Click(code_window_record& w);
void GotilAddressatCursor1Click(code_window_record& w);
void SetBaseAddress1Click(code_window_record& w);
void SetBaseAddresstoPC1Click(code_window_record& w);
void SetBaseAddresstoCursor1Click(code_window_record& w);
void SelectSourceModule1Click(code_window_record& w);
void ShowDisassemblyOnly2Click(code_window_record& w);
void ShowSourceOnly2Click(code_window_record& w);
void Help1Click();
// Tags 4..7, 81..83.
void step_buttonClick(code_window_record& w, int tag);
// The three "at Cursor" items are enabled.
bool cursor_items_enabled(const code_window_record& w);
void Listbox1DblClick(code_window_record& w, int x);
void ListBox1Click(code_window_record& w);
void FormKeyDown(code_window_record& w, int key);
void Listbox1TopIndexChanged(code_window_record& w, int64_t top);
void Z0RadioClick(code_window_record& w, bool z1, bool visible);
// x in pixels from the list's left edge; char_width the width of "1"; icon_width the icon column.
std::string code_window_hint_text(code_window_record& w, int x, int64_t row, int icon_width, int char_width);
// The word at 1-based position pos of a row text without its mark field.
std::string hint_word(const std::string& text, int pos);

// ---- entry points of the command layer ----
void show_code_at_address(code_window_record& w, uint32_t address);
void show_code_at_pc(code_window_record& w);
void clear_code_window_selection();
bool code_window_held(int n);  // shows source lines

// Source mapping's view of the code windows (the wiring installs it in the source map's state).
debuginfo::SourceMapWindows& code_window_source_map();

}  // namespace zdb::windows
