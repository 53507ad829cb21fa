#include "programmer/command_line.h"

#include <array>
#include <cctype>
#include <string_view>

#include "programmer/script_engine.h"
#include "shell/flshw_arguments.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/version.h"

namespace zdb::programmer {

command_line_record command_line;

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool starts(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool digit_in(char c, char lo, char hi) { return c >= lo && c <= hi; }

[[noreturn]] void invalid_parameter() {
  shell::status_writeln("Error - Invalid command line parameter.");
  end_script(43);
}

// A decimal number with an optional sign, or hexadecimal with "$"; the whole text must convert.
bool read_long(const std::string& text, int64_t& v) {
  if (text.empty()) return false;
  size_t p = 0;
  bool neg = false;
  if (text[p] == '-' || text[p] == '+') neg = text[p++] == '-';
  int base = 10;
  if (p < text.size() && text[p] == '$') {
    base = 16;
    ++p;
  }
  if (p >= text.size() || text.size() - p > 10) return false;
  int64_t r = 0;
  for (; p < text.size(); ++p) {
    int d = std::isdigit(static_cast<unsigned char>(text[p])) ? text[p] - '0'
            : (base == 16 && std::isxdigit(static_cast<unsigned char>(text[p])))
                ? std::toupper(static_cast<unsigned char>(text[p])) - 'A' + 10
                : -1;
    if (d < 0) return false;
    r = r * base + d;
  }
  v = neg ? -r : r;
  return v >= INT32_MIN && v <= (base == 16 ? int64_t{UINT32_MAX} : int64_t{INT32_MAX});
}

// Opens the chosen port and sets the board up; a port that does not open ends the run with 32.
void connect_target() {
  auto& s = programmer_state;
  ProgrammingTarget* t = &programming_target();
  if (!t->open_port(s.programmer_port, s.interface_selection)) {
    shell::status_end_line();
    shell::status_writeln("Error - Port is not available.");
    end_script(32);
  }
  t->write_port_register(0, 0xFC);
  t->write_port_register(2, 4);
  // The run goes on either way: RE and CM set the board up again and report a failure with its number.
  if (!t->initialise_target_for_programming()) {
    shell::status_end_line();
    shell::status_writeln("WARNING - The target could not be set up for programming.");
  }
}

}  // namespace

ProgrammingTarget::saved_connection no_programming_target::prepare_ports(bool) {
  const auto& s = programmer_state;
  const auto& c = command_line;
  return {s.programmer_port, s.interface_selection, c.ip_address, c.io_delay_cnt, c.interface_delay, c.reset_delay};
}

bool resolve_port_and_interface() {
  auto& s = programmer_state;
  auto& c = command_line;
  if (!c.port_given) return true;
  const std::string& t = c.port_text;
  interface_kind kind = c.kind;
  if (kind == interface_kind::none) {
    if (t.size() == 1 && digit_in(t[0], '1', '4'))
      kind = interface_kind::parallel;
    else if (starts(t, "COM") || t.find('.') != std::string::npos)
      kind = interface_kind::standalone;
    else
      return true;  // unchanged, no error
  }
  switch (kind) {
    case interface_kind::parallel:
      if (t.size() == 1 && digit_in(t[0], '1', '4')) {
        s.programmer_port = static_cast<uint16_t>(t[0] - '0');
        s.interface_selection = 0;
        return true;
      }
      return false;
    case interface_kind::usb_cable:
      if (t.size() == 4 && starts(t, "USB") && digit_in(t[3], '1', '9')) {
        s.programmer_port = static_cast<uint16_t>(20 + t[3] - '0');
        s.interface_selection = 1;
        return true;
      }
      return false;
    case interface_kind::standalone:
      if (t.size() == 4 && starts(t, "COM") && digit_in(t[3], '1', '9')) {
        s.interface_selection = 2;
        s.programmer_port = static_cast<uint16_t>(40 + t[3] - '0');
        return true;
      }
      if (t.size() == 4 && starts(t, "USB") && digit_in(t[3], '1', '9')) {
        s.interface_selection = 4;
        s.programmer_port = static_cast<uint16_t>(100 + t[3] - '0');
        return true;
      }
      if (t.find('.') != std::string::npos) {
        s.interface_selection = 3;
        s.programmer_port = 61;
        c.ip_address = t;
        // That unit and no other: its own entry in the port table, added when it is not listed.
        s.programmer_port = programming_target().ethernet_port(t);
        return true;
      }
      return false;
    case interface_kind::none: break;
  }
  return false;
}

namespace {

namespace args = shell::flshw_arguments;

// Flshw reads its arguments in any case: u is the argument in upper case, a name of the definition may
// be in either.
bool same_upper(std::string_view u, std::string_view name) {
  if (u.size() != name.size()) return false;
  for (size_t k = 0; k < u.size(); ++k)
    if (u[k] != std::toupper(static_cast<unsigned char>(name[k]))) return false;
  return true;
}
bool is(const std::string& u, std::string_view name) { return same_upper(u, name); }
bool starts_upper(const std::string& u, std::string_view name) {
  return u.size() >= name.size() && same_upper(std::string_view(u).substr(0, name.size()), name);
}
// A port name at position at of u and its digit, 1..hi ("USB1").
bool port_name(const std::string& u, size_t at, std::string_view name, char hi) {
  return u.size() >= at + name.size() + 1 && same_upper(std::string_view(u).substr(at, name.size()), name) &&
         digit_in(u[at + name.size()], '1', hi);
}

// The arguments being read; at is the current one, and an option with a value moves it on.
struct argument_cursor {
  const std::vector<std::string>& params;
  size_t at = 0;
  std::string upper_text;  // params[at] in upper case
  bool has_next() const { return at + 1 < params.size(); }
  const std::string& next() const { return params[at + 1]; }
};

// NOSCAN (or a PORT= with an IP address) keeps the port table from looking for programmers on the LAN.
bool scan_network(const std::vector<std::string>& params) {
  for (const auto& p : params) {
    const std::string u = upper(p);
    if (is(u, args::no_scan) || (starts_upper(u, args::port) && u.find('.') != std::string::npos)) return false;
  }
  return true;
}

// The port table, then the port, interface and IP the desktop file saved; options override them.
void take_saved_connection(bool scan) {
  auto& s = programmer_state;
  auto& c = command_line;
  const auto saved = programming_target().prepare_ports(scan);
  s.programmer_port = saved.port;
  s.interface_selection = saved.interface_selection;
  c.ip_address = saved.ip;
  c.io_delay_cnt = saved.io_delay_cnt;
  c.interface_delay = saved.interface_delay;
  c.reset_delay = saved.reset_delay;
}

// "?", "!", "V" and a parallel port number alone.
void read_switch(char u) {
  auto& s = programmer_state;
  if (u == args::stay_open_on_error) {
    s.stay_open_on_error_switch = true;
  } else if (u == args::stay_open) {
    s.stay_open_switch = true;
  } else if (u == args::skip_range_check) {
    s.skip_range_check = true;
  } else if (digit_in(u, '1', '8')) {
    s.programmer_port = static_cast<uint16_t>(u - '0');
    s.interface_selection = 0;
  } else {
    invalid_parameter();
  }
}

void choose_port(uint16_t port, int32_t interface_selection) {
  programmer_state.programmer_port = port;
  programmer_state.interface_selection = interface_selection;
}

// An option that reads the next argument as a number; a missing value is the same error as a bad one.
template <class Store>
bool number_option(argument_cursor& a, std::string_view name, const char* error_text, bool word, Store store) {
  if (!is(a.upper_text, name)) return false;
  int64_t n = 0;
  bool ok = a.has_next() && read_long(a.next(), n);
  if (ok && word && (n < 0 || n > 0xFFFF)) ok = false;
  if (!ok) {
    shell::status_writeln(error_text);
    end_script(42);
  }
  ++a.at;
  store(n);
  return true;
}

bool lpt_address_option(argument_cursor& a) {
  if (!is(a.upper_text, args::lpt_address)) return false;
  std::string text = a.has_next() ? a.next() : std::string();
  int64_t v = 0;
  if (!text.empty() && text[0] != '$') text = "$" + text;
  if (!read_long(text, v) || v < 0) {
    shell::status_writeln("Error in lptport address on command line.(" + (a.has_next() ? a.next() : std::string()) +
                          ")");
    end_script(42);
  }
  ++a.at;
  command_line.lpt_address_given = true;
  command_line.lpt_address = static_cast<uint32_t>(v);
  choose_port(1, 0);  // the port layer picks the LPT entry with this base address
  return true;
}

// LPTn, PCIn, PORT=PCIn, USBn, COMn.
bool port_name_options(const std::string& u) {
  bool consumed = false;
  if (port_name(u, 0, args::lpt, '8')) choose_port(static_cast<uint16_t>(u[3] - '0'), 0), consumed = true;
  if (port_name(u, 0, args::pci, '9')) choose_port(static_cast<uint16_t>(10 + u[3] - '0'), 0), consumed = true;
  if (starts_upper(u, args::port) && port_name(u, args::port.size(), args::pci, '9'))
    choose_port(static_cast<uint16_t>(10 + u[args::port.size() + 3] - '0'), 0), consumed = true;
  if (port_name(u, 0, args::usb, '9')) choose_port(static_cast<uint16_t>(20 + u[3] - '0'), 1), consumed = true;
  // A programmer on a serial port, as PORT=COMn names it; the whole word only, so a job file whose name
  // starts with COM stays a file.
  if (u.size() == args::com.size() + 1 && port_name(u, 0, args::com, '9'))
    choose_port(static_cast<uint16_t>(40 + u[3] - '0'), 2), consumed = true;
  return consumed;
}

bool activate_command_option(const std::string& u) {
  if (!starts_upper(u, args::activate_command)) return false;
  int64_t v = 0;
  if (read_long(u.substr(args::activate_command.size()), v) && v >= 1 && v <= script_command_count)
    programmer_state.default_commands[static_cast<size_t>(v)].allowed = true;
  return true;
}

template <size_t n>
bool interface_in(const std::string& u, const std::array<std::string_view, n>& values) {
  for (std::string_view v : values)
    if (starts_upper(u, args::interface) && starts_upper(u.substr(args::interface.size()), v)) return true;
  return false;
}

bool interface_option(const std::string& u) {
  bool consumed = false;
  if (interface_in(u, args::parallel_interfaces)) command_line.kind = interface_kind::parallel, consumed = true;
  if (interface_in(u, args::usb_interfaces)) command_line.kind = interface_kind::usb_cable, consumed = true;
  if (interface_in(u, args::standalone_interfaces)) command_line.kind = interface_kind::standalone, consumed = true;
  return consumed;
}

bool port_option(const std::string& u) {
  if (!starts_upper(u, args::port)) return false;
  command_line.port_text = u.substr(args::port.size(), 100);
  command_line.port_given = true;
  return true;
}

// The delays and speeds that take a number.
bool number_options(argument_cursor& a) {
  auto& c = command_line;
  auto& s = programmer_state;
  bool consumed = number_option(a, args::frequency, "Error in frequency on command line.", false, [&](int64_t n) {
    s.target_frequency = static_cast<int32_t>(n);
    s.target_frequency_given = true;
  });
  if (is(a.upper_text, args::hide_app)) s.hide_application = true, consumed = true;
  auto interface_delay = [&](int64_t n) {
    c.interface_delay = static_cast<int32_t>(n);
    c.interface_delay_given = true;
  };
  consumed |= number_option(a, args::pci_delay, "Error in pci_delay number on command line.", false, interface_delay);
  consumed |= number_option(a, args::bdm_speed, "Error in bdm_speed number on command line.", false, interface_delay);
  consumed |=
      number_option(a, args::io_delay_cnt, "Error in io_delay_cnt number on command line.", true, [&](int64_t n) {
        c.io_delay_cnt = static_cast<uint16_t>(n);
        c.io_delay_given = true;
      });
  consumed |= number_option(a, args::reset_delay, "Error in reset_delay number on command line.", true, [&](int64_t n) {
    c.reset_delay = static_cast<uint16_t>(n);
    c.reset_delay_given = true;
  });
  return consumed;
}

// Every option an argument matches takes it, in this order; none: it names the script, used as typed.
void read_argument(argument_cursor& a) {
  const std::string raw = a.params[a.at];
  const std::string& u = a.upper_text;
  if (u.size() == 1) return read_switch(u[0]);
  bool consumed = false;
  if (is(u, args::no_sort)) programmer_state.sort_object_data = false, consumed = true;
  if (is(u, args::no_scan)) consumed = true;
  consumed |= port_name_options(u);
  consumed |= lpt_address_option(a);
  consumed |= activate_command_option(u);
  consumed |= interface_option(u);
  consumed |= port_option(u);
  consumed |= number_options(a);
  if (consumed) return;
  if (!shell::file_exists(raw)) invalid_parameter();
  preprocess_script(raw);
  programmer_state.script_path = raw;
  programmer_state.script_given = true;
}

void read_arguments(const std::vector<std::string>& params) {
  argument_cursor a{params};
  for (; a.at < params.size(); ++a.at) {
    a.upper_text = upper(params[a.at]);
    read_argument(a);
  }
}

// Without a script on the command line, the program folder's flsh.cfg.
void take_default_script(const std::string& program_folder) {
  auto& s = programmer_state;
  if (s.script_given) return;
  const std::string def = shell::add_backslash(program_folder) + "flsh.cfg";
  if (!shell::file_exists(def)) {
    shell::status_writeln("");
    shell::status_writeln("Configuration file not specified and file flsh.cfg does not exist.");
    end_script(40);
  }
  preprocess_script(def);
  s.script_path = def;
}

}  // namespace

void process_programmer_command_line(const std::vector<std::string>& params, const std::string& program_folder) {
  command_line = command_line_record{};
  command_line.no_scan = !scan_network(params);
  take_saved_connection(!command_line.no_scan);
  programmer_state.script_given = false;
  programmer_state.skip_range_check = false;
  shell::status_writeln(std::string("CFLSHPPCZ Programmer ") + platform::version_text);
  read_arguments(params);
  take_default_script(program_folder);
  if (!resolve_port_and_interface()) {
    shell::status_writeln("Error in Port/Interface settings on commandline.");
    end_script(54);
  }
  if (!script_reader.open(programmer_state.script_path)) invalid_parameter();
  connect_target();
  reset_command_table();
}

}  // namespace zdb::programmer
