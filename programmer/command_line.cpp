#include "programmer/command_line.h"

#include <cctype>

#include "programmer/script_engine.h"
#include "shell/messages.h"
#include "shell/strutil.h"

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

void process_programmer_command_line(const std::vector<std::string>& params, const std::string& program_folder) {
  auto& s = programmer_state;
  auto& c = command_line;
  c = command_line_record{};
  for (const auto& p : params) {
    const std::string u = upper(p);
    if (u == "NOSCAN" || (starts(u, "PORT=") && u.find('.') != std::string::npos)) c.no_scan = true;
  }
  // The port table, then the port, interface and IP the desktop file saved; options override them.
  {
    const auto saved = programming_target().prepare_ports(!c.no_scan);
    s.programmer_port = saved.port;
    s.interface_selection = saved.interface_selection;
    c.ip_address = saved.ip;
    c.io_delay_cnt = saved.io_delay_cnt;
    c.interface_delay = saved.interface_delay;
    c.reset_delay = saved.reset_delay;
  }
  s.script_given = false;
  s.skip_range_check = false;
  shell::status_writeln("CFLSHPPCZ Programmer Version 1.15.00.00");

  const size_t count = params.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& raw = params[i];
    const std::string u = upper(raw);
    if (u.size() == 1) {
      switch (u[0]) {
        case '!': s.stay_open_on_error_switch = true; break;
        case '?': s.stay_open_switch = true; break;
        case 'V': s.skip_range_check = true; break;
        default:
          if (digit_in(u[0], '1', '8')) {
            s.programmer_port = static_cast<uint16_t>(u[0] - '0');
            s.interface_selection = 0;
          } else {
            invalid_parameter();
          }
      }
      continue;
    }
    bool consumed = false;
    int64_t v = 0;
    // Options that read the next parameter as a number; a missing value is the same error as a bad one.
    auto number_option = [&](const char* name, const char* error_text, bool word, auto&& store) {
      if (u != name) return;
      int64_t n = 0;
      bool ok = i + 1 < count && read_long(params[i + 1], n);
      if (ok && word && (n < 0 || n > 0xFFFF)) ok = false;
      if (!ok) {
        shell::status_writeln(error_text);
        end_script(42);
      }
      ++i;
      store(n);
      consumed = true;
    };
    if (u == "NOSORT") s.sort_object_data = false, consumed = true;
    if (u == "NOSCAN") consumed = true;
    if (u.size() >= 4 && starts(u, "LPT") && digit_in(u[3], '1', '8')) {
      s.programmer_port = static_cast<uint16_t>(u[3] - '0');
      s.interface_selection = 0;
      consumed = true;
    }
    if (u == "LPTADDR") {
      std::string a = i + 1 < count ? params[i + 1] : std::string();
      if (!a.empty() && a[0] != '$') a = "$" + a;
      if (!read_long(a, v) || v < 0) {
        shell::status_writeln("Error in lptport address on command line.(" + (i + 1 < count ? params[i + 1] : std::string()) + ")");
        end_script(42);
      }
      ++i;
      c.lpt_address_given = true;
      c.lpt_address = static_cast<uint32_t>(v);
      s.programmer_port = 1;  // the port layer picks the LPT entry with this base address
      s.interface_selection = 0;
      consumed = true;
    }
    if (u.size() >= 4 && starts(u, "PCI") && digit_in(u[3], '1', '9')) {
      s.programmer_port = static_cast<uint16_t>(10 + u[3] - '0');
      s.interface_selection = 0;
      consumed = true;
    }
    if (u.size() >= 9 && starts(u, "PORT=PCI") && digit_in(u[8], '1', '9')) {
      s.programmer_port = static_cast<uint16_t>(10 + u[8] - '0');
      s.interface_selection = 0;
      consumed = true;
    }
    if (u.size() >= 4 && starts(u, "USB") && digit_in(u[3], '1', '9')) {
      s.programmer_port = static_cast<uint16_t>(20 + u[3] - '0');
      s.interface_selection = 1;
      consumed = true;
    }
    if (starts(u, "ACTIVATECOMMAND=")) {
      if (read_long(u.substr(16), v) && v >= 1 && v <= script_command_count)
        s.default_commands[static_cast<size_t>(v)].allowed = true;
      consumed = true;
    }
    for (const char* o : {"INTERFACE=BDMTETHERBOX", "INTERFACE=WIREMC", "INTERFACE=WIRECF", "INTERFACE=WIRECFLV",
                          "INTERFACE=WIREPPC", "INTERFACE=WIREPPCNEXUS", "INTERFACE=WIRE1632", "INTERFACE=WIRE16/32",
                          "INTERFACE=WIRE16", "INTERFACE=WIRE32", "INTERFACE=WIRE12"})
      if (starts(u, o)) c.kind = interface_kind::parallel, consumed = true;
    if (starts(u, "INTERFACE=USBTETHERBOX")) c.kind = interface_kind::usb_cable, consumed = true;
    if (starts(u, "INTERFACE=VORTEXAPRO") || starts(u, "INTERFACE=VORTEXAMAX"))
      c.kind = interface_kind::standalone, consumed = true;
    if (starts(u, "PORT=")) {
      c.port_text = u.substr(5, 100);
      c.port_given = true;
      consumed = true;
    }
    number_option("FREQ", "Error in frequency on command line.", false, [&](int64_t n) {
      s.target_frequency = static_cast<int32_t>(n);
      s.target_frequency_given = true;
    });
    if (u == "HIDEAPP") s.hide_application = true, consumed = true;
    auto interface_delay = [&](int64_t n) {
      c.interface_delay = static_cast<int32_t>(n);
      c.interface_delay_given = true;
    };
    number_option("PCI_DELAY", "Error in pci_delay number on command line.", false, interface_delay);
    number_option("BDM_SPEED", "Error in bdm_speed number on command line.", false, interface_delay);
    number_option("IO_DELAY_CNT", "Error in io_delay_cnt number on command line.", true, [&](int64_t n) {
      c.io_delay_cnt = static_cast<uint16_t>(n);
      c.io_delay_given = true;
    });
    number_option("RESET_DELAY", "Error in reset_delay number on command line.", true, [&](int64_t n) {
      c.reset_delay = static_cast<uint16_t>(n);
      c.reset_delay_given = true;
    });
    if (consumed) continue;
    // File names are used as typed.
    if (!shell::file_exists(raw)) invalid_parameter();
    preprocess_script(raw);
    s.script_path = raw;
    s.script_given = true;
  }

  if (!s.script_given) {
    const std::string def = shell::add_backslash(program_folder) + "flsh.cfg";
    if (!shell::file_exists(def)) {
      shell::status_writeln("");
      shell::status_writeln("Configuration file not specified and file flsh.cfg does not exist.");
      end_script(40);
    }
    preprocess_script(def);
    s.script_path = def;
  }
  if (!resolve_port_and_interface()) {
    shell::status_writeln("Error in Port/Interface settings on commandline.");
    end_script(54);
  }
  if (!script_reader.open(s.script_path)) invalid_parameter();
  connect_target();
  reset_command_table();
}

}  // namespace zdb::programmer
