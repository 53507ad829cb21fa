/*
 * Manages up to two code windows, each a code_window_record in code_windows_state. A window shows
 * either disassembly, one line per 4-byte word from a start address, or the lines of a source file
 * found on disk. refresh_code_window is the central path: it picks the target address (the base
 * address or the PC), lets rebuild_source_view take the request when debug info is loaded and
 * source is allowed, and otherwise rebuilds or refills the disassembly list. The shared flags
 * code_window_recentre and window_redraw are consumed along that path. Each row begins with a
 * five-character mark field, which row_color, row_state_words and row_icon read back by position.
 * window_core_guard switches to the window's core on the dual-core device for the length of a read
 * and then restores the previous one.
 */
#include "windows/code_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/source_map.h"
#include "debuginfo/source_modules.h"
#include "isa/disasm.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "ppc/target_output.h"
#include "ppc/breakpoints.h"
#include "ppc/device_ident.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "shell/app_state.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "windows/breakpoint_window.h"
#include "windows/pick_window.h"
#include "windows/variable_format.h"
#include "windows/variables_window.h"
#include "windows/window_colors.h"

namespace zdb::windows {

code_windows_record code_windows_state;
platform::service<variable_hint_service> variable_hint("windows::variable_hint", "the variable hint service");

void reset_code_windows() { code_windows_state = code_windows_record{}; }

// Windows are numbered 1 and 2 and live in slots 0 and 1. Any other number, or a slot without a
// window, gives null.
code_window_record* code_window(int n) {
  if (n < 1 || n > 2) return nullptr;
  return code_windows_state.code_windows[static_cast<size_t>(n - 1)].get();
}

namespace {

auto& st() { return code_windows_state; }
uint32_t current_pc() { return ppc::target().target_pc; }
bool exiting() { return shell::app_state.exiting; }
// Reads count as blocked while the target's memory can't be read and also while the shell is
// quiet.
bool reads_blocked() { return ppc::memory_read_blocked() || shell::app_state.quiet; }
bool dual_core() { return ppc::device().device_type_code == ppc::device_5516; }
void changed(code_window_record& w) {
  if (w.view) w.view->state_changed();
}
void repaint(code_window_record& w) {
  if (w.view) w.view->repaint_rows();
}
// A negative width gives an empty string rather than a throw.
std::string blank_row(const code_window_record& w) { return std::string(static_cast<size_t>(std::max(0, w.columns)), ' '); }
bool in_source_view(const code_window_record& w) { return w.source_view_active; }

std::string hex8(uint32_t v) { return shell::hex_long(v); }

bool regular_file(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The name as given, then each component matched without regard to case.
std::string existing_file(const std::string& name) {
  // An empty name is never searched for.
  if (name.empty()) return {};
  auto p = platform::find_existing_path(platform::convert_separators(name));
  // Directories, FIFOs and devices are rejected as well as missing paths.
  if (!p || !regular_file(p->string())) return {};
  return p->string();
}

std::string with_separator(std::string folder) {
  // A trailing '/' or '\' is kept as it is, and an empty folder stays empty so that a name joins
  // to it unchanged.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

}  // namespace

// ---- core selection ----

window_core_guard::window_core_guard(code_window_record& w) {
  // The button bar is shown only on the dual-core device, and the view is told only when the
  // device type differs from the one last seen.
  const uint32_t type = ppc::device().device_type_code;
  if (type != w.last_device_type) {
    w.last_device_type = type;
    w.button_bar_visible = type == ppc::device_5516;
    changed(w);
  }
  // On a single-core device this returns before active_ is set, and the current core is left
  // alone.
  if (type != ppc::device_5516) return;
  active_ = true;
  saved_ = debuginfo::selected_core();
  // A ticked z1 selects core 1; otherwise core 2 is selected.
  debuginfo::set_current_core(w.z1_checked ? 1 : 2);
}

window_core_guard::~window_core_guard() {
  if (active_) debuginfo::set_current_core(saved_);
}

// ---- source files ----

std::string find_source_path(const std::string& stored_name, const std::string& compile_folder) {
  // Search order: the compile folder plus a relative name, then the name itself (joined to the
  // source folder when it has no folder part), then the source folder plus the bare file name,
  // then the source path. For "src/a.c" compiled in "/build", "/build/src/a.c" is tried first.
  const std::string name = platform::convert_separators(stored_name);
  const std::string folder = with_separator(shell::trim_blanks(debuginfo::source_modules.source_folder));
  // A name counts as relative unless it starts with '/' or has a drive letter such as "C:".
  if (!compile_folder.empty() && !name.empty() && name[0] != '/' && !(name.size() >= 2 && name[1] == ':'))
    if (std::string found = existing_file(with_separator(compile_folder) + name); !found.empty()) return found;
  std::string path = shell::folder_part(name).empty() ? folder + name : name;
  if (std::string found = existing_file(path); !found.empty()) return found;
  if (std::string found = existing_file(folder + shell::file_part(name)); !found.empty()) return found;
  std::string on_path = shell::find_on_source_path(name);
  if (!on_path.empty() && regular_file(on_path)) return on_path;
  return {};
}

std::optional<std::vector<std::string>> read_source_lines(const std::string& path) {
  if (!regular_file(path)) return std::nullopt;  // a FIFO or device would block the window
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  bool after_cr = false, open = false;
  auto end_line = [&] {
    // Tabs are expanded to 8-column stops when a line closes, after the 255-character cap, so an
    // expanded line can be longer than 255.
    lines.push_back(shell::expand_tabs(line, 8));
    line.clear();
    open = false;
  };
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\n' && after_cr) {  // CR LF counts once
        after_cr = false;
        continue;
      }
      // Only a CR can pair with a following LF. "a\r\nb" therefore gives "a" and "b", while a lone
      // CR or a lone LF also ends a line.
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        end_line();
        continue;
      }
      open = true;
      // Characters past the 255th are dropped, and a NUL is shown as a space.
      if (line.size() < 255) line += c == '\0' ? ' ' : c;
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // A read error discards every line read so far.
  if (failed) return std::nullopt;
  // A last line without a line end is still kept, and a file that ends in a line end gets no extra
  // empty line.
  if (open) end_line();
  return lines;
}

bool load_source_file(code_window_record& w) {
  const uint32_t n = w.module_file;
  const std::string path = find_source_path(debuginfo::source_module_name(n), debuginfo::module_folder(n));
  auto lines = path.empty() ? std::nullopt : read_source_lines(path);
  // On failure only source_missing changes; the previous lines and loaded_file stay as they were.
  if (!lines) {
    w.source_missing = true;
    return false;
  }
  w.lines = std::move(*lines);
  w.codes.clear();
  w.source_path = path;
  w.loaded_file = n;
  w.source_missing = false;
  // The cached counts are 16-bit: a longer file is counted again when shown, never wrapped.
  uint64_t count = w.lines.size();
  if (debuginfo::source_module_valid(n)) {
    // Modules are numbered from 1, hence n - 1. A nonzero cached count wins over the lines
    // actually read.
    const uint16_t cached = debuginfo::source_modules.module_line_counts[n - 1];
    if (cached) count = cached;
    else if (count <= 0xFFFF)
      debuginfo::set_module_line_count(n, static_cast<uint16_t>(count));
  }
  // item_count is the row count the view scrolls over, which can differ from the number of lines
  // read.
  w.item_count = static_cast<int64_t>(count);
  changed(w);
  return true;
}

// ---- disassembly view ----

void reset_disassembly_list(code_window_record& w) {
  // A pending recentre ends base-address mode and is used up here, so the list starts at the PC.
  if (st().code_window_recentre) w.base_address_mode = false;
  st().code_window_recentre = false;
  w.start_address = w.base_address_mode ? w.base_address : current_pc();
  w.column = 1;
  // The disassembly list is always 200 rows long; its lines are made only as rows come into view.
  w.item_count = 200;
  w.selected_row = -1;
  w.lines.clear();
  w.codes.clear();
  w.top_row = 0;
  changed(w);
}

void fill_disassembly_lines(code_window_record& w) {
  const std::string caption =
      "Code Window " + std::to_string(w.window_number) + (w.source_allowed ? " : Source" : " : Disassembly");
  if (caption != w.caption) {
    w.caption = caption;
    changed(w);
  }
  // This is the number of lines needed to reach the bottom of the shown rows, capped at 200. With
  // top_row 190 and 20 rows it is 200.
  const size_t wanted = static_cast<size_t>(std::clamp<int64_t>(w.top_row + w.rows, 0, 200));
  if (w.lines.size() < wanted) {
    // fill_address carries on from where the last fill stopped, so later calls only add lines to
    // the end.
    if (w.lines.empty()) w.fill_address = w.start_address;
    // The range covers 4 bytes for each line still missing; 10 missing lines from fill_address
    // cover 40 bytes.
    const ppc::shown_range_scope shown(w.fill_address, 4 * uint64_t(wanted - w.lines.size()));
    while (w.lines.size() < wanted) {
      const uint32_t at = w.fill_address;
      // The disassembler may move fill_address forward itself; the step after this one adds 4 only
      // when it didn't.
      w.lines.push_back(isa::disassemble_to_text(w.fill_address));
      w.codes.push_back({at, 1});
      if (w.fill_address == at) w.fill_address += 4;  // never stand still on an unreadable word
    }
  }
  repaint(w);
}

bool line_has_code(code_window_record& w, int64_t row) {
  if (ppc::target_running() || row < 0) return false;
  if (in_source_view(w)) {
    // Only 16-bit module numbers and 32-bit line numbers can be looked up.
    if (w.module_file > 0xFFFF || row >= 0xFFFFFFFFll) return false;
    auto* r = debuginfo::find_line_by_file_line(static_cast<uint16_t>(w.module_file), static_cast<uint32_t>(row + 1));
    if (!r) return false;
    w.line_address = r->address;
    return true;
  }
  if (row >= static_cast<int64_t>(w.codes.size())) return false;
  const TCode& c = w.codes[static_cast<size_t>(row)];
  // line_address is left unchanged for a row without code; callers read it only after a true
  // result.
  if (c.valid) w.line_address = c.address;
  return c.valid != 0;
}

namespace {

std::string mark_field(code_window_record& w, int64_t row) {
  // A row without code gets five blanks and no mark.
  if (!line_has_code(w, row)) return "     ";
  const uint32_t l = w.line_address;
  const bool source = in_source_view(w);
  // In the source view, a breakpoint stored against this file and line also counts, even when its
  // address differs from the line's address.
  const bool bp = ppc::is_breakpoint(l) ||
                  (source && ppc::breakpoint_at_source_line(static_cast<uint16_t>(w.loaded_file), static_cast<uint32_t>(row + 1)));
  const bool counter = ppc::is_counter_point(l);
  // In the source view, the PC mark is shown when the line number is pc_line (1-based) or when the
  // line's address is the PC.
  const bool pc_line = source ? (static_cast<uint64_t>(row + 1) == w.pc_line || l == current_pc()) : l == current_pc();
  const char fifth = source ? ' ' : (debuginfo::srcmap_lookup_address(l) ? 'S' : ' ');
  const char first = pc_line ? '-' : '<';
  std::string mark;
  // Field layout: "--->" marks the PC alone, "<B->" a breakpoint, "-BC>" the PC with a breakpoint
  // and a counter. The fifth character is 'S' only in disassembly, on an address that maps to a
  // source line.
  if (!bp && !counter) mark = pc_line ? "--->" : "    ";
  else if (bp && counter) mark = std::string(1, first) + "BC>";
  else if (bp) mark = std::string(1, first) + "B->";
  else mark = std::string(1, first) + "-C>";
  return mark + fifth;
}

}  // namespace

std::string get_discode_Listbox_string(code_window_record& w, int64_t row) {
  if (exiting()) return {};
  if (reads_blocked()) return blank_row(w);
  if (row < 0 || row >= static_cast<int64_t>(w.lines.size())) return blank_row(w);
  std::string s = mark_field(w, row);
  const std::string& text = w.lines[static_cast<size_t>(row)];
  // column is a 1-based horizontal scroll: column 3 skips the first two characters of the line.
  const size_t from = static_cast<size_t>(std::max(1, w.column) - 1);
  if (from < text.size()) s += text.substr(from, static_cast<size_t>(std::max(0, w.columns)));
  // Padding only lengthens a row. A row can be up to columns + 5 characters, because the mark is
  // not counted against the width.
  if (s.size() < static_cast<size_t>(std::max(0, w.columns))) s.append(static_cast<size_t>(w.columns) - s.size(), ' ');
  return s;
}

row_colors row_color(const std::string& text, bool selected) {
  // The PC colour wins over the breakpoint colour when a row has both marks.
  if (!text.empty() && text[0] == '-') return row_colors::program_counter;
  if (text.size() > 1 && text[1] == 'B') return row_colors::breakpoint;
  return selected ? row_colors::selected : row_colors::normal;
}

// The positions read here match mark_field's layout, so "<BC>S" gives "breakpoint, counter, source
// line".
std::string row_state_words(const std::string& text) {
  std::string words;
  auto add = [&words](const char* w) { words += (words.empty() ? "" : ", ") + std::string(w); };
  if (text.size() > 0 && text[0] == '-') add("program counter");
  if (text.size() > 1 && text[1] == 'B') add("breakpoint");
  if (text.size() > 2 && text[2] == 'C') add("counter");
  if (text.size() > 4 && text[4] == 'S') add("source line");
  return words;
}

int row_icon(code_window_record& w, int64_t row, const std::string& text) {
  const char first = text.empty() ? ' ' : text[0];
  const char second = text.size() > 1 ? text[1] : ' ';
  const char fifth = text.size() > 4 ? text[4] : ' ';
  int icon;
  // Icons 0-3 stand for PC with breakpoint, breakpoint, PC and plain. 8 and 9 stand for breakpoint
  // and plain rows that have an 'S' mark.
  if (first == '-') icon = second == 'B' ? 0 : 2;
  else if (second == 'B') icon = fifth == 'S' ? 8 : 1;
  else icon = fifth == 'S' ? 9 : 3;
  const bool blank = text.find_first_not_of(' ') == std::string::npos;
  // Icons 0-3 move up to 4-7 on a row with code while the target is stopped, so "<B-> " becomes 5.
  // Blank rows and icons 8 and 9 are never shifted.
  if (!ppc::target_running() && icon < 4 && !blank && line_has_code(w, row)) icon += 4;
  return icon;
}

std::vector<code_row> visible_code_rows(code_window_record& w, int64_t first, int count) {
  std::vector<code_row> rows;
  if (exiting()) return rows;
  // One guard spans the whole batch, so every row is read from this window's core.
  window_core_guard core(w);
  for (int i = 0; i < count; ++i) {
    code_row r;
    r.text = get_discode_Listbox_string(w, first + i);
    r.icon = row_icon(w, first + i, r.text);
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---- source view ----

void scroll_to_line(code_window_record& w, uint32_t n) {
  const int64_t count = w.item_count;
  const int64_t rows = w.rows;
  if (n <= 1) w.top_row = 0;
  else if (count - rows + 1 < static_cast<int64_t>(n)) w.top_row = std::max<int64_t>(0, count - rows);
  else w.top_row = static_cast<int64_t>(n) - 2;
  changed(w);
}

void update_source_caption(code_window_record& w) {
  std::string name = shell::file_part(debuginfo::shown_module_name(w.module_file));
  // The caption uses the module's file name in lower case, e.g. "Code Window 1 : Source (main.c)".
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string caption = "Code Window " + std::to_string(w.window_number) + " : Source (" + name + ")";
  if (caption != w.caption) {
    w.caption = caption;
    changed(w);
  }
}

void source_mode_command(code_window_record& w, int request) {
  if (reads_blocked()) return;
  // The file is loaded again only when the module differs from the one loaded; a failed load
  // leaves source_missing set.
  if (w.loaded_file != w.module_file) load_source_file(w);
  if (w.source_missing) {
    w.source_view_active = false;
    return;
  }
  switch (request) {
    case request_scroll:
      scroll_to_line(w, w.scroll_line);
      break;
    case request_pc_line: {
      const int64_t d = static_cast<int64_t>(w.pc_line) - (w.top_row + 1);
      if (!(d > 0 && d < w.rows)) scroll_to_line(w, w.pc_line);
      break;
    }
    case key_end:
    case key_home:
    case key_left:
    case key_right:
      break;  // the column moved already
    default:
      break;
  }
  update_source_caption(w);
  repaint(w);
}

void switch_to_disassembly(code_window_record& w) {
  if (reads_blocked()) return;
  w.source_view_active = false;
  w.module_chosen = false;
  w.loaded_file = 99;
  w.top_row = 0;
  // Setting recentre makes reset_disassembly_list drop base-address mode and start at the PC.
  st().code_window_recentre = true;
  reset_disassembly_list(w);
  fill_disassembly_lines(w);
}

void clear_code_window_source_state(code_window_record& w) {
  w.loaded_file = 99;
  w.source_view_active = false;
  w.module_chosen = false;
}

void recentre_code_windows() { st().code_window_recentre = true; }

void reset_code_windows_source_mode() {
  for (int n : {1, 2})
    if (auto* w = code_window(n)) clear_code_window_source_state(*w);
  st().code_window_recentre = true;
}

namespace {

// Only the rows both shown and already made are checked, so a PC below the made lines counts as
// not shown.
bool pc_shown(const code_window_record& w) {
  const uint32_t pc = current_pc();
  for (int64_t r = w.top_row; r < w.top_row + w.rows && r < static_cast<int64_t>(w.codes.size()); ++r)
    if (r >= 0 && w.codes[static_cast<size_t>(r)].address == pc) return true;
  return false;
}

// Steps 5 and 6 of the rebuild: true when the source view took the request.
bool rebuild_source_view(code_window_record& w, uint32_t target) {
  const auto& pos = debuginfo::source_map_state.position;
  auto& recentre = st().code_window_recentre;
  // A recentre or a redraw drops a picked module, so the view goes back to following the target.
  if (recentre || st().window_redraw) w.module_chosen = false;
  if (w.source_view_active && w.module_chosen) {
    // The picked module stays from its line 1 wherever the PC is (often inside a line, which maps to
    // no line at all); only its PC mark follows.
    const bool pc_mapped = debuginfo::srcmap_lookup_address(current_pc());
    // A pc_line of 0 means no row gets the PC mark.
    w.pc_line = pc_mapped && pos.file_number == w.module_file ? pos.line : 0;
    source_mode_command(w, request_repaint);
    // When the file can't be found, the window falls back to disassembly; true is still returned,
    // so refresh stops here.
    if (w.source_missing) switch_to_disassembly(w);
    return true;
  }
  if (w.source_view_active) {
    if (debuginfo::srcmap_lookup_address(target)) {
      if (recentre || (st().window_redraw && !w.base_address_mode)) {
        // A stop or step follows the PC as a recentre does, without leaving base-address mode.
        if (recentre) w.base_address_mode = false;
        w.pc_line = pos.line;
        w.module_file = pos.file_number;
        source_mode_command(w, request_pc_line);
      } else if (w.base_address_mode) {
        w.module_file = pos.file_number;
        w.scroll_line = pos.line;
        source_mode_command(w, request_scroll);
      } else {
        // The user's module stays shown; its PC mark moves with the PC (or leaves it).
        w.pc_line = pos.file_number == w.module_file ? pos.line : 0;
        source_mode_command(w, request_repaint);
      }
      // Both flags are used up here because refresh returns without reaching its own clearing.
      recentre = false;
      st().window_redraw = false;
      if (w.source_missing) switch_to_disassembly(w);
      return true;
    }
    // A target with no source line leaves the source view. False lets refresh build the
    // disassembly from the list just reset.
    w.source_view_active = false;
    w.loaded_file = 99;
    reset_disassembly_list(w);
    return false;
  }
  // Outside the source view, it is entered only when the target maps to a source line.
  if (!debuginfo::srcmap_lookup_address(target)) return false;
  w.module_file = pos.file_number;
  w.source_view_active = true;
  if (!recentre && w.base_address_mode) {
    w.scroll_line = pos.line;
    source_mode_command(w, request_scroll);
  } else {
    w.pc_line = pos.line;
    source_mode_command(w, request_pc_line);
  }
  recentre = false;
  if (!w.source_missing) return true;
  switch_to_disassembly(w);
  return true;
}

}  // namespace

void refresh_code_window(code_window_record& w) {
  if (exiting()) return;
  window_core_guard core(w);
  // quiet_window_reads is held for the whole refresh, including the source and disassembly
  // rebuilds.
  const ppc::quiet_window_reads quiet_reads;
  if (reads_blocked()) {
    // While reads are blocked the window is repainted once, not on every refresh; painted_blank
    // resets as soon as reads work again.
    if (!w.painted_blank) {
      repaint(w);
      w.painted_blank = true;
    }
    return;
  }
  w.painted_blank = false;
  if (w.view) {
    // The view's size is read on every refresh, and each dimension is at least 1.
    w.rows = std::max(1, w.view->client_rows());
    w.columns = std::max(1, w.view->client_columns());
  }
  // Cleared so that only this refresh's load decides whether the source is missing.
  w.source_missing = false;
  // The base address is used only in base-address mode with no recentre pending; otherwise the
  // target is the PC.
  const uint32_t target = w.base_address_mode && !st().code_window_recentre ? w.base_address : current_pc();
  if (debuginfo::get_debug_info_loaded() && w.source_allowed) {
    if (rebuild_source_view(w, target)) return;
  } else if (w.source_view_active) {
    w.source_view_active = false;
    w.loaded_file = 99;
    reset_disassembly_list(w);
  }
  if (st().code_window_recentre) {
    reset_disassembly_list(w);
  } else if (st().window_redraw) {
    // After a step or a write: the lines are made again; the list follows the PC when it left the rows shown.
    if (!w.base_address_mode && !pc_shown(w)) {
      reset_disassembly_list(w);
    } else {
      // Clearing the lines keeps start_address and top_row, so the fill makes the same addresses
      // again with fresh contents.
      w.lines.clear();
      w.codes.clear();
    }
  }
  st().code_window_recentre = false;
  st().window_redraw = false;
  fill_disassembly_lines(w);
}

void snapshot_code_windows() {
  for (int n : {1, 2}) {
    auto* w = code_window(n);
    if (!w) continue;
    shell::log_boxed_line(std::string(78, '*'));
    shell::log_boxed_line(w->caption + " - SNAPSHOT");
    window_core_guard core(*w);
    // The snapshot covers the rows from top_row; rows past the made lines come out blank.
    const int rows = w->view ? w->view->snapshot_rows() : w->rows;
    for (int64_t r = w->top_row; r < w->top_row + rows; ++r) shell::log_boxed_line(get_discode_Listbox_string(*w, r));
  }
}

// ---- commands and interaction ----

bool cursor_address(code_window_record& w, uint32_t& address) {
  // No selection, or a row without code, leaves address untouched and returns false. On success
  // the address is also kept in cursor_address.
  if (w.selected_row < 0) return false;
  if (in_source_view(w)) {
    if (w.module_file > 0xFFFF) return false;
    // selected_row is 0-based and looked up as a 1-based file line.
    auto* r = debuginfo::find_line_by_file_line(static_cast<uint16_t>(w.module_file), static_cast<uint32_t>(w.selected_row) + 1);
    if (!r) return false;
    address = r->address;
  } else {
    if (static_cast<size_t>(w.selected_row) >= w.codes.size() || !w.codes[static_cast<size_t>(w.selected_row)].valid)
      return false;
    address = w.codes[static_cast<size_t>(w.selected_row)].address;
  }
  w.cursor_address = address;
  return true;
}

namespace {

// The items that need the row's address: message 61 and nothing issued without one.
void at_cursor(code_window_record& w, const std::string& keyword, bool own_core) {
  uint32_t a = 0;
  if (!cursor_address(w, a)) {
    // No command is run when the row has no address.
    shell::show_message(61);
    return;
  }
  // The breakpoint command runs under whatever core is selected now; the other commands switch to
  // the window's core first.
  if (!own_core) {
    shell::run_command_text(keyword + hex8(a));
    return;
  }
  window_core_guard core(w);
  shell::run_command_text(keyword + hex8(a));
}

}  // namespace

void SetBreakpointATCursor1Click(code_window_record& w) { at_cursor(w, "Br ", false); }
void SetPCatCursor1Click(code_window_record& w) { at_cursor(w, "PC ", true); }
void GotilAddressatCursor1Click(code_window_record& w) { at_cursor(w, "Gotil ", true); }
void SetBaseAddresstoCursor1Click(code_window_record& w) { at_cursor(w, "showcode ", true); }

void SetBaseAddress1Click(code_window_record& w) {
  std::string value;
  if (!platform::dialogs().input_box("Window Base Address", "New Address", value)) return;
  window_core_guard core(w);
  // Window 2 with the input " 4000 " runs "showcode2 4000".
  shell::run_command_text("showcode" + std::to_string(w.window_number) + " " + shell::trim_blanks(value));
}

void SetBaseAddresstoPC1Click(code_window_record& w) {
  window_core_guard core(w);
  shell::run_command_text("Showpc" + std::to_string(w.window_number));
}

void SelectSourceModule1Click(code_window_record& w) {
  // Nothing changes when the user doesn't pick a module.
  if (!debuginfo::choose_source_module(w.window_number)) return;
  w.pc_line = 0;
  w.scroll_line = 1;
  w.source_view_active = true;
  w.module_chosen = true;
  {
    window_core_guard core(w);
    source_mode_command(w, request_scroll);
  }
  w.selected_row = -1;
  changed(w);
  if (w.source_missing) {
    shell::status_writeln("Code Window : Couldn't find source code file.");
    window_core_guard core(w);
    switch_to_disassembly(w);
  } else {
    // module_chosen makes rebuild_source_view keep this module rather than follow the PC.
    refresh_code_window(w);
  }
}

void ShowDisassemblyOnly2Click(code_window_record& w) {
  w.source_allowed = false;
  changed(w);
  if (w.source_view_active) {
    window_core_guard core(w);
    // Switching to disassembly is enough here; refresh is called only when the window isn't in the
    // source view.
    switch_to_disassembly(w);
  } else {
    refresh_code_window(w);
  }
}

void ShowSourceOnly2Click(code_window_record& w) {
  w.source_allowed = true;
  changed(w);
  refresh_code_window(w);
}

void Help1Click() { open_window_help(); }

void step_buttonClick(code_window_record& w, int tag) {
  const char* command = nullptr;
  // Each button tag names a command text; any other tag does nothing.
  switch (tag) {
    case 4: command = "step"; break;
    case 5: command = "stepfor"; break;
    case 6: command = "go"; break;
    case 7: command = " "; break;
    case 81: command = "HST"; break;
    case 82: command = "HSTEPFOR"; break;
    case 83: command = "HGO"; break;
    default: return;
  }
  window_core_guard core(w);
  // The core's last saved OnCE status: anything but debug mode (reset included) cannot take a command.
  const auto& c = ppc::target().core(dual_core() && !w.z1_checked ? ppc::core_id::core2 : ppc::core_id::core1);
  if (ppc::core_mode_from_status(c.once_status) != ppc::mode_debug) {
    shell::command_error("Unable to execute command as core is not in debug mode");
    return;
  }
  shell::run_command_text(command);
}

bool cursor_items_enabled(const code_window_record& w) {
  if (w.selected_row < 0) return false;
  // In disassembly, the cursor items are off for the top row as well as for no selection.
  return in_source_view(w) || w.selected_row > 0;
}

void Listbox1DblClick(code_window_record& w, int x) {
  if (ppc::target_running() || shell::app_state.quiet) return;
  // The x bands match code_window_hint_text: under 20 goes to the address, 20-39 sets a
  // breakpoint, and beyond that nothing happens.
  if (x < 20) GotilAddressatCursor1Click(w);
  else if (x < 40) SetBreakpointATCursor1Click(w);
}

void ListBox1Click(code_window_record& w) {
  auto& reentry = st().selection_reentry;
  // A nested call returns at once while the other window is being cleared. This leaves at most one
  // window with a selection.
  if (reentry) return;
  reentry = true;
  for (int n : {1, 2}) {
    auto* other = code_window(n);
    if (!other || other == &w || exiting() || other->selected_row < 0) continue;
    other->selected_row = -1;
    changed(*other);
  }
  reentry = false;
}

void FormKeyDown(code_window_record& w, int key) {
  // Only End, Home, Left and Right are handled; every other key is ignored.
  if (key != key_end && key != key_home && key != key_left && key != key_right) return;
  const bool source = w.source_view_active && w.source_allowed;
  switch (key) {
    case key_end: {
      if (w.selected_row < 0) break;
      size_t length = 0;
      if (source) {
        if (static_cast<size_t>(w.selected_row) < w.lines.size()) length = w.lines[static_cast<size_t>(w.selected_row)].size();
      } else if (static_cast<size_t>(w.selected_row) < w.codes.size()) {
        window_core_guard core(w);
        uint32_t a = w.codes[static_cast<size_t>(w.selected_row)].address;
        length = isa::disassemble_to_text(a).size();
      }
      // End moves the line's last character to the right edge: a 100-character line in 80 columns
      // gives column 21. A line that fits gives column 1.
      w.column = length > static_cast<size_t>(w.columns) ? static_cast<int>(length) - w.columns + 1 : 1;
      break;
    }
    case key_home: w.column = 1; break;
    case key_left: w.column = std::max(1, w.column - 1); break;
    // Right stops at 256 - columns in source (176 with 80 columns), with a minimum of 1, and at
    // 255 in disassembly.
    case key_right: w.column = std::min(w.column + 1, source ? std::max(1, 256 - w.columns) : 255); break;
  }
  if (source) {
    window_core_guard core(w);
    source_mode_command(w, key);
  }
  refresh_code_window(w);
  repaint(w);
}

void Listbox1TopIndexChanged(code_window_record& w, int64_t top) {
  // A negative top is clamped to 0, and the rows now shown are then made or repainted.
  w.top_row = std::max<int64_t>(0, top);
  window_core_guard core(w);
  if (reads_blocked()) return;
  if (in_source_view(w)) source_mode_command(w, request_repaint);
  else fill_disassembly_lines(w);
}

void Z0RadioClick(code_window_record& w, bool z1, bool visible) {
  w.z1_checked = z1;
  w.z0_checked = !z1;
  changed(w);
  // While the target runs, or the window is hidden, only the radio state changes.
  if (ppc::target_running() || !visible) return;
  {
    window_core_guard core(w);
    switch_to_disassembly(w);
  }
  // switch_to_disassembly returns early while reads are blocked, so the source view and the
  // recentre are set here in any case.
  w.source_view_active = false;
  st().code_window_recentre = true;
  refresh_code_window(w);
}

namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the operand before a "." or "->" at k starts: a name followed by any "[...]"; npos without a name.
size_t operand_start(const std::string& t, size_t k) {
  // For "a[i].b" with k at the '.', the bracket is skipped back to "a" and 0 is returned.
  // Unbalanced brackets, no name, or a name starting with a digit give npos.
  size_t j = k;
  while (j > 0 && t[j - 1] == ']') {
    int depth = 0;
    size_t i = j;
    while (i > 0) {
      --i;
      if (t[i] == ']')
        ++depth;
      else if (t[i] == '[' && --depth == 0)
        break;
    }
    if (depth != 0) return std::string::npos;
    j = i;
  }
  const size_t name_end = j;
  while (j > 0 && name_char(t[j - 1])) --j;
  if (j == name_end || digit(t[j])) return std::string::npos;
  return j;
}

}  // namespace

std::string hint_word(const std::string& text, int pos) {
  // The name under the cursor and the member chain that leads to it ("a[i].b->c" on "c"): never the
  // index after the name ("bytes" in "bytes[16]" is the array, not the element past it), nor a number.
  if (pos < 1 || static_cast<size_t>(pos) > text.size() || !name_char(text[static_cast<size_t>(pos) - 1])) return {};
  // pos is 1-based and must fall on a name character; b and e then grow to the whole name.
  size_t b = static_cast<size_t>(pos) - 1, e = b;
  while (b > 0 && name_char(text[b - 1])) --b;
  while (e < text.size() && name_char(text[e])) ++e;
  // A word that starts with a digit is a number, not a name.
  if (digit(text[b])) return {};
  for (;;) {
    size_t k = b;
    if (k >= 1 && text[k - 1] == '.')
      k -= 1;
    else if (k >= 2 && text[k - 2] == '-' && text[k - 1] == '>')
      k -= 2;
    else
      break;
    const size_t from = operand_start(text, k);
    // The chain stops where no operand can be found, so "f().x" on "x" gives just "x".
    if (from == std::string::npos) break;
    b = from;
  }
  return text.substr(b, e - b);
}

std::string code_window_hint_text(code_window_record& w, int x, int64_t row, int icon_width, int char_width) {
  if (x < 20) return "Double click to Gotil Address at cursor";
  if (x < 40) return "Double click to Toggle Breakpoint";
  window_core_guard core(w);
  // Rows outside the made lines, or a zero character width, give no hint.
  if (row < 0 || row >= static_cast<int64_t>(w.lines.size()) || char_width <= 0) return {};
  const std::string text = get_discode_Listbox_string(w, row);
  if (text.size() <= 5) return {};
  // The 5-character mark is dropped, and x becomes a 1-based character position: with icon_width
  // 20 and char_width 8, x = 100 gives character 11.
  const std::string word = hint_word(text.substr(5), (x - icon_width) / char_width + 1);
  if (word.empty()) return {};
  return variable_hint().variable_hint_text(word);
}

// ---- entry points ----

void show_code_at_address(code_window_record& w, uint32_t address) {
  // Base-address mode starts at once. In disassembly the list is rebuilt here; in the source view,
  // refresh scrolls to the address's line.
  w.module_chosen = false;
  w.base_address_mode = true;
  w.base_address = address;
  if (!w.source_view_active) {
    window_core_guard core(w);
    reset_disassembly_list(w);
  }
  refresh_code_window(w);
}

void show_code_at_pc(code_window_record& w) {
  // The recentre ends base-address mode and drops a picked module on the next refresh.
  st().code_window_recentre = true;
  refresh_code_window(w);
}

void clear_code_window_selection() {
  for (int n : {1, 2})
    if (auto* w = code_window(n); w && w->selected_row >= 0) {
      w->selected_row = -1;
      changed(*w);
    }
}

bool code_window_held(int n) {
  auto* w = code_window(n);
  // A window counts as held only while it shows source.
  return w && w->source_view_active;
}

// ---- lifecycle ----

code_window_record& create_code_window(code_window_view& view) {
  auto& s = st();
  auto w = std::make_unique<code_window_record>();
  // Numbers follow the count of open windows. Since the slot index is capped, any number above 2
  // goes into slot 2 and replaces that record.
  w->window_number = s.code_window_count + 1;
  w->view = &view;
  w->z0_checked = w->window_number == 1;  // window 1 shows core 2 until the user changes it
  w->z1_checked = !w->z0_checked;
  // The count never goes above 2.
  s.code_window_count = static_cast<uint8_t>(std::min(2, s.code_window_count + 1));
  s.code_window_recentre = true;
  auto& slot = s.code_windows[static_cast<size_t>(std::min(2, w->window_number) - 1)];
  slot = std::move(w);
  // recentre is already set, so the new list starts at the PC.
  reset_disassembly_list(*slot);
  return *slot;
}

void destroy_code_window(code_window_record& w) {
  auto& s = st();
  // The remaining window recentres on its next refresh.
  s.code_window_recentre = true;
  for (auto& slot : s.code_windows)
    if (slot.get() == &w) {
      slot.reset();
      // The count drops only when the record was found in a slot.
      if (s.code_window_count) --s.code_window_count;
      return;
    }
}

}  // namespace zdb::windows

namespace zdb::windows {

namespace {

// What source mapping asks of the windows: the code windows' module and rows; the variables windows
// through the window refresh seam.
class source_map_link final : public debuginfo::SourceMapWindows {
 public:
  bool code_window_exists(int n) override { return code_window(n) != nullptr; }
  uint16_t code_window_module(int n) override {
    auto* w = code_window(n);
    // A module number that doesn't fit in 16 bits is reported as 0.
    return w && w->module_file <= 0xFFFF ? static_cast<uint16_t>(w->module_file) : 0;
  }
  void set_code_window_module(int n, uint16_t module) override {
    if (auto* w = code_window(n)) w->module_file = module;
  }
  int code_window_selected_line(int n) override {
    auto* w = code_window(n);
    // -1 stands for no window as well as no selection.
    return w ? w->selected_row : -1;
  }
  void set_code_window_address(int n, uint32_t address) override {
    if (auto* w = code_window(n)) w->line_address = address;
  }
  void clear_code_window_source_state(int n) override {
    if (auto* w = code_window(n)) windows::clear_code_window_source_state(*w);
  }
  void reset_code_windows_source_mode() override { windows::reset_code_windows_source_mode(); }
  bool pick_from_list(const std::vector<std::string>& entries, const std::string& title, int& choice,
                      bool& picked) override {
    return pick_from_strings(entries, title, choice, picked);
  }
  void set_breakpoint_lines(const std::vector<std::string>& lines) override { set_breakpoint_window_lines(lines); }
};

}  // namespace

namespace {

// The word's line as the variables window would show it, with address, type and braces.
class expression_hint final : public variable_hint_service {
 public:
  std::string variable_hint_text(const std::string& word) override {
    std::string line;
    // The expression is formatted with quiet window reads held for the length of this call.
    const ppc::quiet_window_reads quiet_reads;
    // A failed format gives an empty string, so no hint is shown.
    return format_expression_line(word, true, true, line, true) ? line : std::string();
  }
};

}  // namespace

variable_hint_service& expression_variable_hint() {
  // A single instance is created on first use and shared by every caller.
  static expression_hint one;
  return one;
}

debuginfo::SourceMapWindows& code_window_source_map() {
  static source_map_link one;  // state lives in code_windows_state
  return one;
}

}  // namespace zdb::windows
