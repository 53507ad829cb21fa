#include "isa/memory_commands.h"

#include <array>
#include <string_view>

#include "isa/assembler_window.h"
#include "isa/disasm.h"
#include "ppc/read_cache.h"
#include "ppc/run_state.h"
#include "ppc/target_operations.h"
#include "shell/app_state.h"
#include "shell/command_line.h"
#include "shell/command_window.h"
#include "shell/hr_timer.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/srecord_writer.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"
#include "shell/window_commands.h"
#include "platform/events.h"

namespace zdb::isa {

using code = shell::command_code;

namespace {

memory_commands_state_record g_state;

using shell::command_line;
using number = shell::param_number;

uint32_t address_mask() { return shell::console_state.address_mask; }

// The last n digits of the 8-digit hex text, n the address hex-digit count.
std::string address_text(uint32_t a) {
  int n = shell::console_state.address_hex_digits;
  if (n < 1 || n > 8) n = 8;
  return shell::hex_long(a).substr(size_t(8 - n));
}

// A key that ends a loop is read, so it does not reach the next command.
bool key_abort() {
  if (!shell::key_pressed()) return false;
  shell::read_key_code();
  return true;
}

// Reads through the target while a command runs, as the command asks, and restores the cache after.
struct read_cache_off {
  ppc::read_cache_scope cache{false};
};

int unit_size_of_dump(shell::command_code named) {
  return named == code::dump_word ? 2 : named == code::dump_long ? 4 : 1;
}
int unit_size_of_modify(shell::command_code named) {
  return named == code::mm_word ? 2 : named == code::mm_long ? 4 : 1;
}

// The text of one unit: "XX" for each byte of a unit that could not be read.
std::string unit_text(uint32_t a, int size) {
  if (size == 1) return shell::byte_value_text(ppc::read_target_byte(a));
  const auto r = ppc::read_memory(a, size);
  if (size == 2) return r.ok ? shell::hex_word(uint16_t(r.value)) : "XXXX";
  return r.ok ? shell::hex_long(r.value) : "XXXXXXXX";
}

// ---- DUMP ----

struct dump_range {
  uint32_t start = 0, end = 0;
  int width = 0;
};

bool dump_parameters(const command_line& line, int size, dump_range& r) {
  const number s = line.number(2);
  if (!s.ok) return shell::show_message(63), false;
  if (s.value > address_mask()) return shell::show_message(27), false;
  const number e = line.number(3);
  if (!e.ok) return shell::show_message(64), false;
  if (e.value > address_mask() || s.value > e.value) return shell::show_message(28), false;
  r.start = s.value;
  r.end = e.value;
  r.width = size == 1 ? 16 : size == 2 ? 8 : 4;
  if (line.count() >= 4) {
    const number w = line.number(4);
    // A width of 0 would make every unit a line of its own without end: refused like any bad width.
    if (!w.ok || w.value == 0 || w.value > 256) return shell::command_error("Error in width specifier"), false;
    r.width = int(w.value);
  }
  if (line.count() > 4) return shell::show_message(3), false;
  return true;
}

}  // namespace

void reset_memory_commands_state() { g_state = memory_commands_state_record{}; }
platform::service<assembly_window_service> assembly_window("isa::assembly_window", "the Assembly window");
void no_assembly_window::show_assembly_window() { shell::write_not_in_build(); }

void dump_command(const command_line& command) {
  if (ppc::target_running()) return shell::show_message(35);
  const int size = unit_size_of_dump(command.code());
  dump_range r;
  if (!dump_parameters(command, size, r)) return;
  ppc::set_memory_access_core(1);
  read_cache_off cache;
  shell::status_writeln("Dumping memory data, Press any key to abort.");
  std::string line;
  int units = 0;
  // 64 bits, so that an end of FFFFFFFF neither wraps nor loops.
  for (uint64_t a = r.start; a <= r.end; a += uint64_t(size)) {
    if (units == 0) {
      if (key_abort()) {
        shell::show_message(5);
        return;
      }
      line = address_text(uint32_t(a));
    }
    line += " " + unit_text(uint32_t(a), size);
    if (++units == r.width) {
      shell::status_writeln(line);
      units = 0;
    }
  }
  if (units > 0) shell::status_writeln(line);
}

// ---- MD ----

void memory_display_command(const command_line& command) {
  auto& windows = shell::memory_window_commands();
  if (!windows.built()) return shell::write_not_in_build();
  const int window = command.code() == code::md2 ? 2 : 1;
  const number a = command.number(2);
  if (!a.ok) {
    if (!windows.memory_window_visible(window)) windows.show_memory_window(window);
    else shell::show_message(1);
    return;
  }
  windows.set_memory_window_address(window, a.value);
  if (!shell::gui_status.log_open()) return;
  // The logged bytes are the window's: on the dual-core device, those its core sees.
  const uint8_t core = windows.memory_window_core(window);
  const ppc::memory_access_core_scope through(core == 1 ? 2 : core == 2 ? 3 : 1);
  std::string line = shell::hex_long(a.value) + ": ";
  for (uint32_t i = 0; i < 16; ++i) line += shell::byte_value_text(ppc::read_target_byte(a.value + i)) + " ";
  shell::status_writeln(line);
}

// ---- MM ----

namespace {

struct modify_cursor {
  uint32_t address = 0;
  int size = 1;
  bool write_failed = false;
};

// Writes one value; false when it was refused (too large, or the target did not take it).
bool write_unit(modify_cursor& c, uint32_t value) {
  if ((c.size == 1 && value > 0xFF) || (c.size == 2 && value > 0xFFFF)) {
    shell::show_message(1);
    return false;
  }
  if (!ppc::write_memory(c.address, c.size, value)) {
    shell::show_message(47);
    c.write_failed = true;
    return false;
  }
  // Flash keeps what it held under plain writes: say so, as a load does, rather than look written.
  std::array<uint8_t, 4> back{};
  std::array<bool, 4> unread{};
  if (ppc::read_memory_block(c.address, back.data(), unread.data(), size_t(c.size))) {
    uint32_t read = 0;
    for (int i = 0; i < c.size; ++i) read = (read << 8) | back[size_t(i)];
    if (read != value)
      shell::status_writeln_and_stderr("Warning - target memory $" + shell::hex_long(c.address) + "-$" +
                                       shell::hex_long(c.address + uint32_t(c.size) - 1) +
                                       " did not take the data: use FLOAD to program flash.");
  }
  return true;
}

bool is_terminator(char ch) { return ch == '.' || ch == '=' || ch == '^'; }

enum class values_outcome { written, terminated };

// Writes the parameters from the first one on to consecutive units. A terminator ends the values:
// inside a longer text it is cut there and whatever follows is ignored.
values_outcome write_values(modify_cursor& c, const command_line& values, int first) {
  for (int i = first; i <= values.count(); ++i) {
    std::string text = values.word(i);
    bool terminated = false;
    for (char& ch : text)
      if (is_terminator(ch)) {
        ch = ' ';
        terminated = true;
        break;
      }
    if (terminated) text = shell::trim_blanks(text.substr(0, text.find(' ')));
    if (!text.empty()) {
      const auto v = shell::text_to_number_keep(text, shell::param_use::value);
      if (v.failed && !v.refusal.empty()) shell::command_error(v.refusal);
      if (v.failed) shell::show_message(1);
      else if (!write_unit(c, uint32_t(v.value)) && c.write_failed) return values_outcome::terminated;
      c.address = (c.address + uint32_t(c.size)) & address_mask();
    }
    if (terminated) {
      if (i < values.count()) {
        shell::status_end_line();
        shell::status_writeln("Parameters ignored after terminator");
      }
      return values_outcome::terminated;
    }
  }
  return values_outcome::written;
}

std::string current_value_text(const modify_cursor& c) {
  std::string text;
  for (int i = 0; i < c.size; ++i)
    text += shell::byte_value_text(ppc::read_target_byte((c.address + uint32_t(i)) & address_mask()));
  return text;
}

bool holds_unknown_word(const command_line& values) {
  for (int i = 1; i <= values.count(); ++i) {
    const std::string& p = values.word(i);
    if (p.find_first_of(".^") != std::string::npos) continue;
    if (shell::text_to_number_keep(p, shell::param_use::value).failed) return true;
  }
  return false;
}

// Values line by line from the macro file that plays, until a line holding ".".
void modify_interactively(modify_cursor& c) {
  const int32_t level = shell::macro_state.level;
  while (shell::gui_status.macro_playing() && shell::macro_state.level == level && !c.write_failed) {
    const std::string raw = shell::read_macro_line();
    if (shell::macro_state.level != level) break;  // the file ended
    const command_line values = shell::tokenize_command(raw);
    shell::status_write(">" + address_text(c.address) + "=" + current_value_text(c) + ">");
    shell::status_writeln(std::string(1, shell::echo_marker) + raw);
    const uint32_t at = c.address;
    const bool ends = raw.find('.') != std::string::npos;
    if (!ends && holds_unknown_word(values)) {
      shell::show_message(53);
      continue;
    }
    modify_cursor line = c;
    write_values(line, values, 1);
    c.write_failed = line.write_failed;
    if (ends) break;
    // "=" (the tokenizer drops it, so it is looked for in the line) stays, "^" goes back one unit.
    if (raw.find('=') != std::string::npos) c.address = at;
    else if (raw.find('^') != std::string::npos) c.address = (at - uint32_t(c.size)) & address_mask();
    else if (shell::trim_blanks(raw).empty()) c.address = (at + uint32_t(c.size)) & address_mask();
    else c.address = line.address;
    platform::pump_events();
  }
}

}  // namespace

void memory_modify_command(const command_line& line) {
  if (ppc::target_running()) return shell::show_message(15);
  const number a = line.number(2);
  if (!a.ok) return shell::show_message(1);
  modify_cursor c;
  c.size = unit_size_of_modify(line.code());
  c.address = shell::mask_address(a.value);
  ppc::set_memory_access_core(1);
  const bool playing = shell::gui_status.macro_playing();
  if (line.count() < 3 && !playing) {
    auto& windows = shell::memory_window_commands();
    if (!windows.built()) return shell::write_not_in_build();
    windows.open_memory_modify(c.size, c.address);
    shell::refresh_all_windows();
    return;
  }
  if (line.count() >= 3)
    write_values(c, line, 3);
  else modify_interactively(c);
  shell::window_refresh().set_window_redraw();
  if (!ppc::target_running()) shell::refresh_memory_windows_only();
  shell::refresh_variables_if_shown();
  shell::refresh_code_windows();
}

// ---- UPLOAD_SREC ----

void upload_srecord_command(const command_line& line) {
  const number s = line.number(2);
  if (!s.ok) return shell::show_message(63);
  if (s.value > address_mask()) return shell::show_message(27);
  const number e = line.number(3);
  if (!e.ok) return shell::show_message(64);
  if (e.value > address_mask() || e.value < s.value) return shell::show_message(28);
  struct access_core_back {
    ~access_core_back() { ppc::set_memory_access_core(1); }
  } back;
  ppc::set_memory_access_core(0);
  shell::status_writeln("Uploading S records, Press any key to abort.");
  std::vector<uint8_t> record;
  uint32_t record_address = s.value;
  auto flush = [&] {
    if (!record.empty()) shell::status_writeln(shell::srecord_line(record_address, record));
    record.clear();
  };
  if (!shell::key_pressed()) {
    for (uint64_t a = s.value; a <= e.value; ++a) {
      if (record.empty()) record_address = uint32_t(a);
      const uint16_t v = ppc::read_target_byte(uint32_t(a));
      // An incomplete upload never looks complete: no end record after a hole.
      if (v > 0xFF) {
        shell::show_message(47);
        return flush();
      }
      record.push_back(uint8_t(v));
      if (record.size() == 16) flush();
      if (key_abort()) {
        shell::show_message(5);
        return flush();
      }
    }
  } else {
    shell::read_key_code();
  }
  flush();
  shell::status_writeln(shell::srecord_s9_end);
  shell::status_writeln("done.");
}

// ---- DASM ----

void disassemble_command(const command_line& line) {
  if (ppc::target_running()) return shell::show_message(35);
  const number s = line.number(2);
  uint32_t address = s.value;
  if (!s.ok) {
    if (!g_state.dasm_used || line.count() >= 2) return shell::show_message(1);
    address = g_state.dasm_next_address;
  }
  uint64_t end = 0;  // one instruction
  if (line.count() >= 3) {
    const number e = line.number(3);
    if (!e.ok) return shell::show_message(28);
    if (address > e.value) return shell::show_message(22);
    end = e.value;
  }
  g_state.dasm_used = true;
  uint64_t at = address;
  const bool one = line.count() < 3;
  while (one || at < end) {
    uint32_t next = uint32_t(at);
    shell::status_writeln(disassemble_to_text(next));
    // Past the top of memory the address wraps: the listing stops there.
    if (next <= uint32_t(at)) {
      at = next;
      break;
    }
    at = next;
    if (one) break;
    if (key_abort()) {
      shell::show_message(5);
      break;
    }
  }
  g_state.dasm_next_address = uint32_t(at);
}

// ---- ASM ----

void assemble_command(const command_line& line) {
  const number a = line.number(2);
  if (!a.ok && (!g_state.asm_used || line.count() >= 2)) return shell::show_message(1);
  g_state.asm_used = true;
  shell::window_refresh().set_window_redraw();
  if (a.ok) asm_window_state().assembly_address = shell::mask_address(a.value);
  if (shell::gui_status.macro_playing()) {
    const int32_t level = shell::macro_state.level;
    while (shell::gui_status.macro_playing() && shell::macro_state.level == level && !shell::app_state.exiting) {
      const std::string line = shell::read_macro_line();
      if (shell::macro_state.level != level) break;
      AssembleString(line);
      if (shell::trim_blanks(line) == "." || key_abort()) break;
    }
  } else {
    assembly_window().show_assembly_window();
  }
  ppc::invalidate_read_cache();
  shell::refresh_all_windows();
}

// ---- SHOWCODE, SHOWPC ----

namespace {

// The window number from the command word's last character: 0 for both, 3..9 for none there is.
int code_window_number(const command_line& line) {
  const std::string& w = line.word(1);
  const char last = w.empty() ? ' ' : w.back();
  return last >= '1' && last <= '9' ? last - '0' : 0;
}

template <typename F>
void for_code_windows(int n, F f) {
  if (n == 0) {
    f(1);
    f(2);
  } else if (n <= 2) {
    f(n);
  }
}

}  // namespace

void show_code_command(const command_line& line) {
  auto& windows = shell::code_window_commands();
  if (!windows.built()) return shell::write_not_in_build();
  if (line.count() >= 3) return shell::show_message(3);
  const int n = code_window_number(line);
  if (n > 2) return;
  const number a = line.number(2);
  if (a.ok) {
    for_code_windows(n, [&](int w) {
      if (windows.code_window_exists(w)) windows.show_code_at_address(w, a.value);
    });
    return;
  }
  bool shown = false;
  for_code_windows(n, [&](int w) {
    if (windows.code_window_exists(w) && !windows.code_window_visible(w)) {
      windows.show_code_window(w);
      shown = true;
    }
  });
  if (!shown && line.count() >= 2) shell::show_message(1);
}

void show_pc_command(const command_line& line) {
  auto& windows = shell::code_window_commands();
  if (!windows.built()) return shell::write_not_in_build();
  if (line.count() > 1) return shell::show_message(3);
  for_code_windows(code_window_number(line), [&](int w) {
    if (windows.code_window_exists(w)) windows.show_code_at_pc(w);
  });
}

// ---- EVAL ----

std::string spread_operators(const std::string& expression) {
  static constexpr std::string_view operators = "&*+-/^";
  static constexpr std::string_view sign_after = "&*+-/?^";
  std::string out;
  char previous = 0;  // the last non-blank character
  for (char c : expression) {
    const bool op = operators.find(c) != std::string_view::npos;
    const bool sign = (c == '+' || c == '-') && (previous == 0 || sign_after.find(previous) != std::string_view::npos);
    if (op && !sign) out += std::string(" ") + c + " ";
    else out += c;
    if (c != ' ' && c != '\t') previous = c;
  }
  return out;
}

std::string evaluation_text(int32_t value) {
  std::string text;
  // The 16-bit forms only where the value fits 16 bits, signed or unsigned.
  if (value >= -32768 && value <= 65535) {
    const uint16_t v = uint16_t(value);
    text = shell::hex_word(v) + "H " + std::to_string(value) + "T " + shell::octal_word(v) + "O " +
           shell::binary_word(v) + "Q ";
  } else {
    const uint32_t v = uint32_t(value);
    text = shell::hex_long(v) + "H " + std::to_string(value) + "T " + shell::octal_long(v) + "O " +
           shell::binary_long(v) + "Q ";
  }
  if (value >= 32 && value <= 126) text += std::string(" \"") + char(value) + "\"";
  return text;
}

void evaluate_command(const command_line& line) {
  const std::string& raw = line.raw();
  const size_t blank = raw.find(' ');
  const std::string expression = blank == std::string::npos ? std::string() : raw.substr(blank + 1);
  const command_line terms = shell::tokenize_command("EVAL " + spread_operators(expression));
  const number first = terms.value(2);
  if (!first.ok) return shell::show_message(1);
  int32_t result = int32_t(first.value);
  const std::string& op = terms.word(3);
  if (op.size() == 1) {
    const number second = terms.value(4);
    if (!second.ok) {
      shell::show_message(43);
      result = 0;
    } else {
      const uint32_t x = first.value, y = second.value;
      switch (op[0]) {
        case '-': result = int32_t(x - y); break;
        case '&': result = int32_t(x & y); break;
        case '*': result = int32_t(x * y); break;
        case '+': result = int32_t(x + y); break;
        case '^': result = int32_t(x | y); break;
        case '/':
          if (y == 0) return shell::show_message(65);
          // INT_MIN / -1 wraps instead of trapping.
          result = int32_t(y) == -1 ? int32_t(0u - x) : int32_t(x) / int32_t(y);
          break;
        default: return shell::command_error("Unknown operation attempted.");
      }
    }
  } else if (terms.count() > 2) {
    return shell::show_message(28);
  }
  shell::status_writeln(evaluation_text(result));
}

bool handle_host_command(const shell::command_line& line, shell::command_pass pass) {
  switch (line.code()) {
    case code::showcode: return shell::owns(pass, [&] { show_code_command(line); });
    case code::dasm: return shell::owns(pass, [&] { disassemble_command(line); });
    case code::eval: return shell::owns(pass, [&] { evaluate_command(line); });
    case code::dump_byte:
    case code::dump_word:
    case code::dump_long: return shell::owns(pass, [&] { dump_command(line); });
    case code::md:
    case code::md1:
    case code::md2: return shell::owns(pass, [&] { memory_display_command(line); });
    case code::showpc: return shell::owns(pass, [&] { show_pc_command(line); });
    case code::upload_srec: return shell::owns(pass, [&] { upload_srecord_command(line); });
    case code::assemble: return shell::owns(pass, [&] { assemble_command(line); });
    case code::mm_byte:
    case code::mm_word:
    case code::mm_long: return shell::owns(pass, [&] { memory_modify_command(line); });
    default: return false;
  }
}

}  // namespace zdb::isa
