// The two memory windows: rows of hex bytes (and ASCII) over the whole address space, read through the
// read cache for the visible rows only; the stack window at R1; the memory edit dialog whose steps are
// echoed and recorded as MM would be. Qt-free: the forms TMemWin, Tstackzdbwin and Tmmwin copy them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zdb::windows {

class memory_window_view {
 public:
  virtual ~memory_window_view() = default;
  virtual int list_client_width() = 0;   // pixels
  virtual int list_client_height() = 0;  // pixels
  virtual double char_width() = 0;       // advance of "1", with its fraction
  virtual int row_height() = 0;
  virtual bool visible() = 0;
  virtual void state_changed() = 0;  // caption, row count, top row, bar, check marks
  virtual void repaint_rows() = 0;
};

struct memory_window_record {
  int window_number = 0;
  memory_window_view* view = nullptr;
  std::vector<std::string> row_lines;
  int visible_rows = 1;
  uint8_t bytes_per_row = 16;
  int columns = 0;
  bool resizing = false;
  uint32_t start_address = 0;
  uint64_t top_line = 0;
  uint64_t row_count = 1;
  bool show_ascii = true;
  uint32_t last_device_type = 2;
  int click_x = 0, click_y = 0;
  std::string caption;
  bool z1_checked = true;
  bool button_bar_visible = false;
};

struct memory_windows_record {
  std::array<std::unique_ptr<memory_window_record>, 2> windows;
  uint8_t count = 0;
  bool rebuild_in_progress = false;
};
extern memory_windows_record memory_windows_state;
void reset_memory_windows();
memory_window_record* memory_window(int n);
// The core whose memory window n shows: 1 (Z1) or 2 (Z0) on the dual-core device, else 0.
uint8_t memory_window_core(int n);

// Digits of an address (4..8 from the address mask) and the address range.
int address_digits();
uint32_t lowest_address();
uint32_t highest_address();

memory_window_record& create_memory_window(memory_window_view& view);  // FormCreate
void destroy_memory_window(memory_window_record& w);                    // FormDestroy
void memory_form_resize(memory_window_record& w);                       // FormResize
void memory_geometry(memory_window_record& w);
// One row as the window shows it (reads through the read cache unless blocked).
std::string memory_row_text(uint32_t address, int bytes, bool ascii, bool blocked);
void rebuild_memory_window(memory_window_record& w);
std::string memory_row(const memory_window_record& w, uint64_t list_row);  // VListbox1GetItem

void refresh_memory_windows();
void refresh_memory_windows_at(uint32_t address);
void set_memory_window_address(int n, uint32_t address);
void SetBaseAddress1Click(memory_window_record& w);
// The two menu items (say: the reminder to save the desktop); LOADDESK sets it without a word.
void show_memory_ascii(memory_window_record& w, bool on, bool say = true);
void toggle_memory_window_ascii(int n);
bool getaddressofclick(const memory_window_record& w, int x, int y, uint32_t& address);
void snapshot_memory_windows();
void memory_top_index_changed(memory_window_record& w, uint64_t top);  // VListbox1TopIndexChanged
void memory_core_click(memory_window_record& w, bool z1);
std::string memory_window_hint_text(memory_window_record& w, int x, int y);
void FormDblClick(memory_window_record& w);

// ---- stack window ----
class stack_window_view {
 public:
  virtual ~stack_window_view() = default;
  virtual int row_count() = 0;  // rows that fit
  virtual int row_width() = 0;  // characters
  virtual bool visible() = 0;
  virtual void repaint_row(int row) = 0;
};

struct stack_window_record {
  stack_window_view* view = nullptr;
  std::vector<std::string> stack_rows;
  std::vector<std::string> shown_rows;
  bool resizing = false;
  bool creating = false;
  uint32_t last_stack_pointer = 0;
};
extern stack_window_record stack_window;
void stack_form_create(stack_window_view& view);
void stack_form_destroy();
void stack_form_resize();
void refresh_stack_window();
void snapshot_stack_window();
std::string stack_row(int row);

// ---- memory edit dialog ----
class memory_edit_view {
 public:
  virtual ~memory_edit_view() = default;
  virtual void show_fields() = 0;   // address, present value, new value, read-only, size buttons
  virtual void close_dialog(bool ok) = 0;
  virtual bool show_modal() = 0;    // false when nobody can answer
};

struct memory_edit_record {
  memory_edit_view* view = nullptr;
  uint32_t edit_address = 0;
  uint32_t echo_address = 0;
  uint8_t echo_digits = 2;
  char step_char = ' ';
  bool saved_cache_enable = false;
  uint8_t memory_space = 1;
  int size = 1;  // 1, 2 or 4
  std::string present_value;
  std::string new_value;
  bool new_value_read_only = false;
  std::string address_text;
  bool shown = false;
};
extern memory_edit_record memory_edit;
void reset_memory_edit();

void memory_edit_present_value();
void memory_edit_show();                      // FormShow
void memory_edit_size_change(int size);       // a size button
void memory_edit_address_typed(const std::string& text);  // Edit1Exit, the field modified
bool memory_edit_write();
void memory_edit_ok();
void memory_edit_stay();      // "="
void memory_edit_next();      // ">>"
void memory_edit_previous();  // "<<"
void memory_edit_close();     // FormClose
void memory_edit_hide();      // FormHide
// Opens the dialog modally at the address (the MM commands, a double click).
void open_memory_modify(int size, uint32_t address);

}  // namespace zdb::windows
