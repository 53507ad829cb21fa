/*
 * Keeps up to two memory windows in one global record and turns each into rows of hex bytes, with
 * an optional character column, over the addresses 0 to the console's address mask.
 * memory_geometry and memory_form_resize derive bytes per row and visible rows from the view's
 * pixel sizes. start_address and top_line are kept in step, so the virtual list can ask memory_row
 * for any row while rebuild_memory_window reads and caches only the visible ones. Scrolling, the
 * base-address dialog, set_memory_window_address and double clicks move start_address and then
 * call refresh_memory_windows, which rebuilds every shown window.
 */
#include "windows/memory_window.h"

#include <algorithm>
#include <cmath>

#include "debuginfo/debug_context.h"
#include "debuginfo/source_map.h"
#include "platform/dialogs.h"
#include "ppc/target_output.h"
#include "ppc/device_ident.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "shell/app_state.h"
#include "shell/command_line.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "windows/cpu_window.h"

namespace zdb::windows {

memory_windows_record memory_windows_state;

void reset_memory_windows() { memory_windows_state = memory_windows_record{}; }

memory_window_record* memory_window(int n) {
  // Window numbers are 1-based; anything but 1 or 2, or an empty slot, gives nullptr.
  if (n < 1 || n > 2) return nullptr;
  return memory_windows_state.windows[static_cast<size_t>(n - 1)].get();
}

uint8_t memory_window_core(int n) {
  const memory_window_record* w = memory_window(n);
  // A missing window or a single-core target gives 0; otherwise the Z1 check picks 1 and its
  // absence picks 2.
  return w && ppc::is_dual_core() ? (w->z1_checked ? 1 : 2) : 0;
}

int address_digits() {
  const int d = shell::console_state.address_hex_digits;
  // A setting outside 4..8 falls back to 8; for example, 3 gives 8.
  return d < 4 || d > 8 ? 8 : d;
}
uint32_t lowest_address() { return 0; }
uint32_t highest_address() { return shell::console_state.address_mask; }

namespace {

bool exiting() { return shell::app_state.exiting; }
bool dual() { return ppc::is_dual_core(); }

// Drops the first 8 - address_digits() characters of hex_long's text, for example two of them with
// 6 digits.
std::string digits(uint32_t a) { return shell::hex_long(a).substr(static_cast<size_t>(8 - address_digits())); }
void changed(memory_window_record& w) {
  if (w.view) w.view->state_changed();
}
bool shown(const memory_window_record& w) { return w.view && w.view->visible(); }
std::string base_caption(const memory_window_record& w) { return "Memory Window " + std::to_string(w.window_number); }

// The rows covering the whole address space, in 64 bits.
uint64_t rows_for_space(uint8_t bytes) {
  const uint64_t span = static_cast<uint64_t>(highest_address()) - lowest_address() + 1;
  // This is a ceiling division, done in 64 bits because a mask of 0xFFFFFFFF makes the span 2^32.
  // With 3 bytes per row that gives 1431655765 full rows plus 1 for the remainder.
  return span / bytes + (span % bytes ? 1 : 0);
}

uint64_t screen_bytes(const memory_window_record& w) { return static_cast<uint64_t>(w.bytes_per_row) * static_cast<uint64_t>(w.visible_rows); }

// The start of the last screenful, never below the lowest address.
uint32_t last_screen_start(const memory_window_record& w) {
  // Signed arithmetic lets a screen larger than the space go negative before the clamp. With mask
  // 0xFFFF and 16 bytes x 10 rows, the result is 0x10000 - 160 = 0xFF60.
  const int64_t s = static_cast<int64_t>(highest_address()) - static_cast<int64_t>(screen_bytes(w)) + 1;
  return static_cast<uint32_t>(std::max<int64_t>(s, lowest_address()));
}

void set_top_from_start(memory_window_record& w) {
  // An unaligned start truncates to the row that holds it; for example, start 0x1003 with 16 bytes
  // gives row 0x100.
  w.top_line = (static_cast<uint64_t>(w.start_address) - lowest_address()) / w.bytes_per_row;
}

// Reads with the window's core current and the cache on; both restored afterwards.
class read_scope {
 public:
  explicit read_scope(const memory_window_record* w) {
    // The core is switched and the selected one saved only on a dual-core target, so the
    // destructor restores only what was changed.
    if (w && dual()) {
      core_ = true;
      saved_ = debuginfo::selected_core();
      debuginfo::set_current_core(w->z1_checked ? 1 : 2);
    }
    ppc::set_memory_access_core(1);
  }
  ~read_scope() {
    ppc::set_memory_access_core(1);
    if (core_) debuginfo::set_current_core(saved_);
  }
  // Not copyable, so the core is restored exactly once.
  read_scope(const read_scope&) = delete;
  read_scope& operator=(const read_scope&) = delete;

 private:
  // As a member, the cache scope is built before the constructor body and ends after the
  // destructor body, so the cache stays on across the core switch and its restore.
  ppc::read_cache_scope cache_{true};
  bool core_ = false;
  uint8_t saved_ = 1;
};

}  // namespace

// ---- geometry ----

void memory_geometry(memory_window_record& w) {
  if (!w.view) return;
  // The character width is floored at 0.5, so the divisions below never use a zero or near-zero
  // width.
  const double c = std::max(0.5, w.view->char_width());
  const int d = address_digits();
  const double width = w.view->list_client_width();
  // Within 1..255: a window narrower than one byte still shows one (a zero would divide by zero).
  const double fit = w.show_ascii ? (width - (d + 5) * c) / (4 * c) : (width - (d + 3) * c) / (3 * c);
  // The 1e-9 keeps an exact fit such as 16.0 from rounding down to 15 when floating point gives
  // 15.9999999.
  const int per = fit < 1 ? 1 : static_cast<int>(std::floor(std::min(fit, 255.0) + 1e-9));
  w.bytes_per_row = static_cast<uint8_t>(std::clamp(per, 1, 255));
  // Columns follow memory_row_text: one blank, the digits and two blanks (d+3), three per byte,
  // then a blank, one character per byte and a blank. With d=8 and 21 bytes that is 8+5+84 = 97.
  w.columns = w.show_ascii ? d + 5 + 4 * w.bytes_per_row : d + 3 + 3 * w.bytes_per_row;
}

void memory_form_resize(memory_window_record& w) {
  if (!w.view) return;
  // Two pixels of the client height are left out and at least one row is kept; for example,
  // (302-2)/15 gives 20 rows.
  w.visible_rows = std::max(1, (w.view->list_client_height() - 2) / std::max(1, w.view->row_height()));
  memory_geometry(w);
  // While resizing is set, memory_row answers empty and memory_top_index_changed does nothing.
  w.resizing = true;
  w.row_count = rows_for_space(w.bytes_per_row);
  w.resizing = false;
  // If the screen would run past the highest address, the start is pulled back to the last full
  // screen.
  if (static_cast<uint64_t>(w.start_address) + screen_bytes(w) - 1 > highest_address()) w.start_address = last_screen_start(w);
  const uint64_t top = (static_cast<uint64_t>(w.start_address) - lowest_address()) / w.bytes_per_row;
  if (top != w.top_line) w.top_line = top;
  changed(w);
  // The changed geometry is read only for a visible window.
  if (shown(w)) refresh_memory_windows();
}

// ---- rows ----

std::string memory_row_text(uint32_t address, int bytes, bool ascii, bool blocked) {
  std::string row = " " + digits(address) + "  ";
  std::string chars;
  for (int i = 0; i < bytes; ++i) {
    const uint64_t a = static_cast<uint64_t>(address) + static_cast<uint64_t>(i);
    // Bytes past the end of the space, on the last row, are drawn as blanks.
    if (a < lowest_address() || a > highest_address()) {
      row += "   ";
      chars += ' ';
      continue;
    }
    // A blocked window shows dashes and dots without touching the target.
    if (blocked) {
      row += "-- ";
      chars += '.';
      continue;
    }
    const uint16_t v = ppc::read_target_byte(static_cast<uint32_t>(a));
    row += shell::byte_value_text(v) + " ";
    // Only 32..126 are shown as themselves; every other value becomes a dot.
    chars += v >= 32 && v < 127 ? static_cast<char>(v) : '.';  // DEL has no glyph
  }
  if (ascii) row += " " + chars + " ";
  return row;
}

void rebuild_memory_window(memory_window_record& w) {
  // A hidden window keeps its old rows until it is shown and rebuilt.
  if (!shown(w)) return;
  auto& s = memory_windows_state;
  const uint8_t type = ppc::device().device_type_code;
  // This runs only when the device type differs from the last one seen, so a later core choice
  // survives rebuilds on the same device. On the dual-core device, window 1 starts on Z1 and
  // window 2 on Z0.
  if (type != w.last_device_type) {
    w.last_device_type = type;
    w.button_bar_visible = type == ppc::device_5516;
    if (w.button_bar_visible) {
      w.z1_checked = w.window_number == 1;
      w.caption = base_caption(w) + (w.z1_checked ? " - Z1 Space" : " - Z0 Space");
    } else {
      w.caption = base_caption(w);
    }
    changed(w);
  }
  // While this is set, memory_core_click only stores the choice, so a check-mark change during the
  // rebuild starts no nested refresh.
  s.rebuild_in_progress = true;
  // The old rows are kept only to decide below whether a repaint is needed.
  const std::vector<std::string> before = std::move(w.row_lines);
  {
    read_scope reads(&w);
    const ppc::quiet_window_reads quiet_reads;
    const ppc::shown_range_scope shown(w.start_address, screen_bytes(w));
    w.row_lines.clear();
    // Blocking is decided once per rebuild; the application's quiet state blocks reads as well.
    const bool blocked = ppc::memory_read_blocked() || shell::app_state.quiet;
    for (int r = 0; r < w.visible_rows; ++r) {
      const uint64_t a = static_cast<uint64_t>(w.start_address) + static_cast<uint64_t>(r) * w.bytes_per_row;
      // Near the end of the space the loop stops early, so row_lines can hold fewer than
      // visible_rows entries.
      if (a > highest_address()) break;
      w.row_lines.push_back(memory_row_text(static_cast<uint32_t>(a), w.bytes_per_row, w.show_ascii, blocked));
    }
  }
  s.rebuild_in_progress = false;
  // Rows that read as before are not drawn again.
  if (w.view && w.row_lines != before) w.view->repaint_rows();
}

std::string memory_row(const memory_window_record& w, uint64_t list_row) {
  // row_lines holds only the screen starting at top_line; for example, top_line 100 and list_row
  // 103 give row_lines[3]. Rows above or beyond it come back empty.
  if (exiting() || w.resizing || list_row < w.top_line) return {};
  const uint64_t k = list_row - w.top_line;
  return k < w.row_lines.size() ? w.row_lines[static_cast<size_t>(k)] : std::string();
}

void refresh_memory_windows() {
  if (exiting()) return;
  // The stack window is refreshed even when no memory window exists.
  refresh_stack_window();
  auto& s = memory_windows_state;
  if (!s.count) return;
  for (int n : {1, 2})
    if (auto* w = memory_window(n)) rebuild_memory_window(*w);
  refresh_cpu_window_on_core_change();
}

void refresh_memory_windows_at(uint32_t address) {
  // Nothing happens while reads are blocked; otherwise both windows are rebuilt, without the stack
  // and CPU window refreshes.
  if (ppc::memory_read_blocked()) return;
  for (int n : {1, 2})
    if (auto* w = memory_window(n)) rebuild_memory_window(*w);
}

// ---- start address ----

namespace {

void set_start(memory_window_record& w, uint32_t address) {
  // If the start would put the screen past the end, it is replaced by the last screen start. With
  // mask 0xFFFF and a 160-byte screen, 0xFFF0 becomes 0xFF60.
  const int64_t limit = static_cast<int64_t>(highest_address()) - static_cast<int64_t>(screen_bytes(w)) + 1;
  w.start_address = static_cast<int64_t>(address) > limit ? last_screen_start(w) : address;
  set_top_from_start(w);
  changed(w);
  refresh_memory_windows();
}

}  // namespace

void set_memory_window_address(int n, uint32_t address) {
  auto* w = memory_window(n);
  if (!w) return;
  if (address < lowest_address() || address > highest_address()) {
    shell::command_error("Memory Window : Parameter out of range");
    return;
  }
  set_start(*w, address);
}

void SetBaseAddress1Click(memory_window_record& w) {
  std::string text;
  // Cancelling the input box changes nothing.
  if (!platform::dialogs().input_box("Window Base Address", "New Address", text)) return;
  const auto r = shell::text_to_number_keep(shell::trim_blanks(text));
  if (r.failed) {
    shell::command_error("Memory Window : Invalid parameter");
    return;
  }
  const uint32_t v = static_cast<uint32_t>(r.value);
  if (v < lowest_address() || v > highest_address()) {
    shell::command_error("Memory Window : Parameter out of range");
    return;
  }
  set_start(w, v);
}

void show_memory_ascii(memory_window_record& w, bool on, bool say) {
  w.show_ascii = on;
  // bytes_per_row must be recomputed first, since the row count and top_line both divide by it.
  memory_geometry(w);
  w.row_count = rows_for_space(w.bytes_per_row);
  set_top_from_start(w);
  changed(w);
  refresh_memory_windows();
  if (say) shell::status_writeln("Settings have changed. Use the SAVEDESK command to save change.");
}

void toggle_memory_window_ascii(int n) {
  // Only window numbers up to the current count can be toggled.
  if (n < 1 || n > memory_windows_state.count) return;
  if (auto* w = memory_window(n)) show_memory_ascii(*w, !w->show_ascii);
}

bool getaddressofclick(const memory_window_record& w, int x, int y, uint32_t& address) {
  // Without a view, a width of 1.0 and a row height of 15 pixels are assumed.
  const double c = std::max(0.5, w.view ? w.view->char_width() : 1.0);
  const int64_t rh = std::max(1, w.view ? w.view->row_height() : 15);
  const int64_t d = address_digits(), b = w.bytes_per_row;
  const int64_t row = y / rh;
  address = w.start_address;
  // A click in the address column or below the last visible row fails and leaves the address at
  // start_address.
  if (x <= (d + 3) * c || y >= w.visible_rows * rh) return false;
  const uint64_t base = static_cast<uint64_t>(w.start_address) + static_cast<uint64_t>(row * b);
  if (x < (d + 3 + 3 * b) * c) {
    // Each hex byte takes three characters from column d+3. With d=8 and c=8, x=130 gives
    // (130-88)/24 = 1.75, which is byte 1.
    address = static_cast<uint32_t>(base + static_cast<uint64_t>((x - (d + 3) * c) / (3 * c)));
    return true;
  }
  if (w.show_ascii && x < (d + 4 + 4 * b) * c) {
    // Left of the first character (the blank between the columns) stays on the row's first byte.
    const int64_t off = std::max<int64_t>(0, static_cast<int64_t>((x - (d + 4 + 3 * b) * c) / c));
    address = static_cast<uint32_t>(base + static_cast<uint64_t>(std::min(off, b - 1)));
    return true;
  }
  // A click right of all the columns still succeeds, with the address left at start_address.
  return true;
}

void snapshot_memory_windows() {
  for (int n = 1; n <= memory_windows_state.count; ++n) {
    auto* w = memory_window(n);
    if (!w) continue;
    shell::log_boxed_line(std::string(78, '*'));
    shell::log_boxed_line(w->caption + " - SNAPSHOT");
    // The row count comes from the full client height, so lines past the cached rows are logged
    // blank.
    const int rows = w->view ? w->view->list_client_height() / std::max(1, w->view->row_height()) : w->visible_rows;
    for (int r = 0; r < rows; ++r)
      shell::log_boxed_line(static_cast<size_t>(r) < w->row_lines.size() ? w->row_lines[static_cast<size_t>(r)] : "");
  }
}

void memory_top_index_changed(memory_window_record& w, uint64_t top) {
  if (w.resizing) return;
  // The top row snaps to the lowest address, and reaching the last screen snaps to the last full
  // screen.
  if (top == 0) {
    w.start_address = lowest_address();
  } else if (top + static_cast<uint64_t>(w.visible_rows) >= w.row_count) {
    w.start_address = last_screen_start(w);
  } else {
    // The phase of an unaligned start is kept; the start never leaves the address range.
    const int64_t moved = static_cast<int64_t>(w.start_address) +
                          static_cast<int64_t>(w.bytes_per_row) * (static_cast<int64_t>(top) - static_cast<int64_t>(w.top_line));
    // For example, start 0x1003 with 16 bytes moving from row 256 to row 258 becomes 0x1023,
    // keeping the offset of 3.
    w.start_address = static_cast<uint32_t>(std::clamp<int64_t>(moved, lowest_address(), last_screen_start(w)));
  }
  w.top_line = top;
  rebuild_memory_window(w);
}

void memory_core_click(memory_window_record& w, bool z1) {
  w.z1_checked = z1;
  // During a rebuild only the choice is stored; the caption and refresh wait for the next
  // non-rebuild click.
  if (memory_windows_state.rebuild_in_progress) return;
  w.caption = base_caption(w) + (z1 ? " - Z1 Space" : " - Z0 Space");
  changed(w);
  refresh_memory_windows();
}

std::string memory_window_hint_text(memory_window_record& w, int x, int y) {
  uint32_t a = 0;
  // A click position outside the byte columns gives no hint at all.
  if (!getaddressofclick(w, x, y, a)) return {};
  std::string name;
  if (!debuginfo::lookup_address_symbol(a, name)) return "Address=$" + digits(a);
  return "Address=$" + digits(a) + "  Label='" + name + "'";
}

void FormDblClick(memory_window_record& w) {
  if (ppc::memory_read_blocked()) {
    shell::show_message(35);
    return;
  }
  uint32_t a = 0;
  if (!getaddressofclick(w, w.click_x, w.click_y, a)) return;
  // Words and longs start on an address of their size (the dialog aligns longs to 4 as well).
  const uint32_t mask = memory_edit.size == 4 ? 3u : memory_edit.size == 2 ? 1u : 0u;
  if (a & mask) {
    a &= ~mask;
    shell::status_writeln("Memory Edit Window : Word/Longword access forced to even address.");
  }
  if (a > highest_address()) return;
  memory_edit.memory_space = 1;
  const std::string command = "MM " + digits(a);
  // The command is echoed and recorded as a macro line the same way a typed MM would be.
  shell::status_writeln("\x01" + command);
  shell::record_macro_line(command);
  open_memory_modify(memory_edit.size, a);
  // The dialog's address, when it left the rows shown, becomes the start.
  const uint32_t e = memory_edit.edit_address;
  const uint64_t end = static_cast<uint64_t>(w.start_address) + screen_bytes(w);
  // After the modal dialog, an edit address outside the rows on screen becomes the new start.
  if ((e < w.start_address || e >= end) && e <= highest_address()) {
    w.start_address = e;
    set_top_from_start(w);
    changed(w);
  }
  refresh_memory_windows();
}

// ---- lifecycle ----

memory_window_record& create_memory_window(memory_window_view& view) {
  auto& s = memory_windows_state;
  auto w = std::make_unique<memory_window_record>();
  // The number is count+1, capped at 2, so a creation beyond two reuses number 2 and replaces the
  // record in slot 2.
  w->window_number = std::min(2, s.count + 1);
  w->view = &view;
  const std::string digit = std::to_string(w->window_number);
  const std::string& desk = shell::app_state.desktop_file_name;
  // The start is read from the desktop file under a key per window number, defaulting to the
  // lowest address.
  const int32_t start = shell::read_ini_integer(desk, "SETTINGS", "MEMORYSTART" + digit, static_cast<int32_t>(lowest_address()), false);
  w->start_address = static_cast<uint32_t>(start);
  w->show_ascii = shell::read_ini_bool(desk, "SETTINGS", "SHOWASCII" + digit, true, false);
  w->caption = base_caption(*w);
  w->z1_checked = true;
  auto& slot = s.windows[static_cast<size_t>(w->window_number - 1)];
  slot = std::move(w);
  s.count = static_cast<uint8_t>(std::min(2, s.count + 1));
  // The view is set before geometry because memory_geometry does nothing without it.
  memory_geometry(*slot);
  set_top_from_start(*slot);
  return *slot;
}

void destroy_memory_window(memory_window_record& w) {
  auto& s = memory_windows_state;
  // The start address is saved to the desktop file before the record is released.
  shell::write_ini_integer(shell::app_state.desktop_file_name, "SETTINGS", "MEMORYSTART" + std::to_string(w.window_number),
                           static_cast<int32_t>(w.start_address), true);
  for (auto& slot : s.windows)
    if (slot.get() == &w) {
      // This destroys the record w refers to, so w must not be used after the call.
      slot.reset();
      if (s.count) --s.count;
      return;
    }
}

}  // namespace zdb::windows
