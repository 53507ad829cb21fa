// The memory edit dialog: one byte, word or long at a time, every step echoed into the command
// window and recorded into a macro being recorded exactly as the interactive MM command would be.
#include <cctype>

#include "ppc/read_cache.h"
#include "ppc/target_operations.h"
#include "shell/command_services.h"
#include "shell/command_window.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "windows/code_window.h"
#include "windows/memory_window.h"

namespace zdb::windows {

memory_edit_record memory_edit;

void reset_memory_edit() { memory_edit = memory_edit_record{}; }

namespace {

auto& me() { return memory_edit; }
constexpr char marker = '\x01';

std::string digits(uint32_t a) { return shell::hex_long(a).substr(static_cast<size_t>(8 - address_digits())); }
void fields() {
  if (me().view) me().view->show_fields();
}

// The value at an address as the dialog shows it, at a size of 1, 2 or 4 bytes.
std::string value_text(uint32_t a, int size) {
  ppc::set_memory_access_core(me().memory_space);
  if (size == 1) return shell::byte_value_text(ppc::read_target_byte(a));
  const auto r = ppc::read_memory(a, size);
  if (size == 2) return r.ok ? shell::hex_long(r.value).substr(4) : "XXXX";
  return r.ok ? shell::hex_long(r.value) : "XXXXXXXX";
}

// Hexadecimal digits only, surrounding blanks allowed; at most 8 digits.
bool hex_value(const std::string& text, uint32_t& v) {
  const std::string t = shell::trim_blanks(text);
  if (t.empty() || t.size() > 8) return false;
  v = 0;
  for (char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return true;
}

const char* run_command(int size) { return size == 1 ? "MM" : size == 2 ? "MM.W" : "MM.L"; }

// Words align to 2, longs to 4, with the dialog's message.
uint32_t aligned(uint32_t a, int size) {
  const uint32_t mask = size == 4 ? 3u : size == 2 ? 1u : 0u;
  if (!(a & mask)) return a;
  shell::status_writeln("Memory Edit Window : Word/Longword access forced to even address.");
  return a & ~mask;
}

void end_run() {
  ppc::set_memory_access_core(me().memory_space);
  shell::status_write(">" + digits(me().echo_address) + "=" + value_text(me().echo_address, me().echo_digits / 2) + ">");
  shell::status_writeln(std::string(1, marker) + ".");
  shell::record_macro_line(".");
}

// The refreshes after a write run with the cache on; the dialog's own reads go to the target.
void refresh_after_write() {
  ppc::set_read_cache_enabled(me().saved_cache_enable);
  ppc::invalidate_read_cache();
  refresh_memory_windows_at(me().edit_address);
  refresh_memory_windows_at(me().edit_address + 3);
  shell::refresh_variables_if_shown();
  code_windows_state.window_redraw = true;
  shell::refresh_code_windows();
  ppc::set_read_cache_enabled(false);
}

}  // namespace

void memory_edit_present_value() {
  me().present_value = value_text(me().edit_address, me().size);
  me().new_value_read_only = me().present_value.find("UU") != std::string::npos;
  me().new_value = me().present_value;
  fields();
}

void memory_edit_show() {
  me().saved_cache_enable = ppc::read_cache().read_cache_enabled;
  ppc::set_read_cache_enabled(false);
  me().echo_address = me().edit_address;
  me().echo_digits = static_cast<uint8_t>(2 * me().size);
  me().step_char = ' ';
  me().address_text = digits(me().edit_address);
  me().shown = true;
  memory_edit_present_value();
}

void memory_edit_size_change(int size) {
  me().size = size == 2 || size == 4 ? size : 1;
  if (!me().shown) return;
  me().edit_address = aligned(me().edit_address, me().size);
  me().address_text = digits(me().edit_address);
  memory_edit_present_value();
}

void memory_edit_address_typed(const std::string& text) {
  uint32_t v = 0;
  if (hex_value(text, v) && v >= lowest_address() && static_cast<uint64_t>(v) + me().size - 1 <= highest_address()) {
    me().edit_address = aligned(v, me().size);
    me().address_text = digits(me().edit_address);
    memory_edit_present_value();
    return;
  }
  me().address_text = digits(me().edit_address);
  fields();
}

bool memory_edit_write() {
  auto& m = me();
  ppc::set_memory_access_core(m.memory_space);
  const std::string typed = shell::trim_blanks(m.new_value);
  if (typed == ".") {
    if (m.view) m.view->close_dialog(false);
    return false;
  }
  if (m.edit_address != m.echo_address || 2 * m.size != m.echo_digits) {
    end_run();
    const std::string command = std::string(run_command(m.size)) + " " + digits(m.edit_address);
    shell::status_write(">");
    shell::status_writeln(command);
    shell::record_macro_line(command);
    m.echo_address = m.edit_address;
    m.echo_digits = static_cast<uint8_t>(2 * m.size);
  }
  const std::string present = "=" + value_text(m.echo_address, m.size);
  uint32_t v = 0;
  const bool valid = !m.new_value_read_only && hex_value(m.new_value, v) &&
                     ((m.size == 1 && v <= 0xFF) || (m.size == 2 && v <= 0xFFFF) || m.size == 4);
  // A value the target does not take is no write either: said as the MM command says it.
  const bool written = valid && ppc::write_memory(m.edit_address, m.size, v);
  shell::status_write(">" + digits(m.edit_address) + present + ">");
  shell::status_writeln(typed + m.step_char);
  shell::record_macro_line(typed + m.step_char);
  if (!written) shell::show_message(valid ? 47 : 53);
  m.step_char = ' ';
  refresh_after_write();
  return written;
}

void memory_edit_ok() {
  memory_edit_write();
  if (me().view) me().view->close_dialog(true);
}

void memory_edit_stay() {
  me().step_char = '=';
  memory_edit_write();
  memory_edit_present_value();
}

namespace {

void moved(int64_t delta) {
  const uint32_t mask = highest_address();
  me().edit_address = static_cast<uint32_t>(static_cast<int64_t>(me().edit_address) + delta) & mask;
  me().echo_address = static_cast<uint32_t>(static_cast<int64_t>(me().echo_address) + delta) & mask;
}

void show_again() {
  me().address_text = digits(me().edit_address);
  memory_edit_present_value();
}

}  // namespace

void memory_edit_next() {
  const int step = me().size;
  // Only when a next unit exists: on the last one ">>" acts as "=" rather than wrapping to address 0.
  if (static_cast<uint64_t>(me().edit_address) + 2 * static_cast<uint64_t>(step) - 1 > highest_address()) {
    memory_edit_stay();
    return;
  }
  me().step_char = ' ';
  if (memory_edit_write()) moved(step);
  show_again();
}

void memory_edit_previous() {
  const int step = me().size;
  if (static_cast<int64_t>(me().edit_address) - step < static_cast<int64_t>(lowest_address())) {
    memory_edit_stay();
    return;
  }
  me().step_char = '^';
  if (memory_edit_write()) moved(-step);
  show_again();
}

void memory_edit_close() {
  end_run();
  ppc::set_memory_access_core(1);
}

void memory_edit_hide() {
  ppc::set_read_cache_enabled(me().saved_cache_enable);
  ppc::invalidate_read_cache();
  me().shown = false;
}

void open_memory_modify(int size, uint32_t address) {
  auto& m = me();
  m.size = size == 2 || size == 4 ? size : 1;
  m.edit_address = address;
  m.memory_space = 1;
  if (!m.view) {
    shell::status_writeln("Command not available in this build.");
    return;
  }
  m.view->show_modal();
}

}  // namespace zdb::windows
