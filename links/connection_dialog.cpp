#include "links/connection_dialog.h"

#include <cmath>
#include <limits>

#include "links/ftdi_binding.h"
#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "platform/dialogs.h"
#include "shell/app_state.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::links {

const std::array<const char*, 5> interface_texts = {
    "WIRPPCNEXUS, Connected via Parallel Port or BDM Fulgurite",
    "USB PowerPC Nexus Tetherbox (USB-TB-PPCNEXUS)",
    "Vortexa MAX - Serial Port",
    "Vortexa MAX - Ethernet Port",
    "Vortexa MAX - USB Port",
};

platform::service<connection_dialog_view> connection_dialog_ui("links::connection_dialog_ui", "the connection dialog");

namespace {

connection_settings_record g_settings;
connection_dialog_record g_dialog;

const std::string& desktop() { return shell::app_state.desktop_file_name; }

// A value that is not a number, or lies outside lo..hi, reads as absent.
int32_t read_ranged(const char* section, const char* key, int32_t lo, int32_t hi, int32_t def) {
  constexpr int32_t absent = std::numeric_limits<int32_t>::min();
  const int32_t v = shell::read_ini_integer(desktop(), section, key, absent, false);
  return v == absent || v < lo || v > hi ? def : v;
}

// The family a port's range opens with; no port: the interface choice's.
uint8_t family_of(int port) {
  if (port >= 1 && port <= 19) return family_direct;
  if (port >= 21 && port <= 39) return family_usb_cable;
  if (port >= 41 && port <= 119) return family_programmer;
  return interface_family();
}

void fill_clock_lines(uint32_t base, uint32_t step_factor, uint32_t offset, bool round_quotient) {
  auto& d = g_dialog;
  d.clock_lines.clear();
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t div = step_factor * i + offset;
    const uint32_t f = round_quotient ? uint32_t(std::lround(double(base) / div)) : base / div;
    d.clock_lines.push_back(" " + std::to_string(i) + "  -  BDM CLOCK FREQ  =  " + std::to_string(f) + " Hz");
  }
}

void select_clock_line() {
  auto& d = g_dialog;
  const uint16_t speed = current_bdm_speed();
  d.clock_line = speed < d.clock_lines.size() ? int(speed) : d.clock_lines.empty() ? -1 : 0;
}

void caption_button4() {
  g_dialog.button4_caption = g_settings.interface_selection == 3 ? "Specify IP" : "Add LPT Port";
}

std::string link_url(int which) {
  static const char* const keys[] = {"HELP_FAQ_URL", "DEMO_BOARD_URL", "TRIM_DETAILS_URL"};
  if (which < 0 || which > 2) return {};
  std::string url = shell::trim_blanks_long(shell::read_ini_string(desktop(), "CONNECTION", keys[which], "", false));
  if (!url.empty() && which == 2) url += "0";  // the device's trim type
  return url;
}

}  // namespace

bool parse_decimal_u16(const std::string& text, uint16_t& out) {
  const std::string t = shell::trim_blanks(text);
  if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long v = std::stoul(t);
  if (v > 0xFFFF) return false;
  out = uint16_t(v);
  return true;
}

connection_settings_record& connection_settings() { return g_settings; }
connection_dialog_record& connection_dialog() { return g_dialog; }
void set_reset_delay(uint16_t ms) { g_settings.reset_delay = ms; }
void set_connection_port(int port) { g_settings.port = port; }
void set_connection_ip(std::string ip) { g_settings.ip_text = std::move(ip); }
void set_connection_options(bool always_reset_on_startup, bool continually_poll_device_status,
                            bool show_hstep_assembly_details) {
  g_settings.always_reset_on_startup = always_reset_on_startup;
  g_settings.continually_poll_device_status = continually_poll_device_status;
  g_settings.show_hstep_assembly_details = show_hstep_assembly_details;
}
void check_show_dialog() { g_dialog.show_dialog_checked = true; }
void reset_connection_dialog() {
  g_dialog = connection_dialog_record{};
  g_settings = connection_settings_record{};
}
platform::service<connection_extras_service> connection_extras("links::connection_extras",
                                                               "the connection dialog's extras");

void no_connection_extras::show_debug_options_dialog() {
  platform::dialogs().message_box(connection_dialog_caption, "Command not available in this build.",
                                  platform::MsgIcon::Information, platform::BtnOk);
}

headless_connection_dialog& headless_connection_view() {
  static headless_connection_dialog view;
  return view;
}

int headless_connection_dialog::show_modal(bool may_connect) {
  const bool connect = may_connect && g_dialog.first_show;
  connection_dialog_form_show();
  const std::string caption = connection_dialog_caption;
  if (connect) {
    shell::status_writeln_and_stderr(caption + ": nobody to answer; \"Connect (Reset)\" with the settings as they stand.");
    connection_dialog_connect_click(true);
    connection_dialog_form_close(mr_ok);
    return mr_ok;
  }
  const std::string why = shell::trim_blanks_long(g_dialog.error_label);
  if (!why.empty()) shell::status_writeln_and_stderr(caption + ": " + why);
  shell::status_writeln_and_stderr(caption + ": nobody to answer; Abort.");
  connection_dialog_form_close(mr_abort);
  return mr_abort;
}

uint16_t current_bdm_speed() {
  const uint8_t f = port_link().interface_family_code;
  return f <= family_programmer ? port_table().bdm_speed_setting : 0;
}

void set_bdm_speed(uint16_t value) {
  if (port_link().interface_family_code <= family_programmer) port_table().bdm_speed_setting = value;
}

void load_connection_settings() {
  auto& s = g_settings;
  auto& t = port_table();
  const std::string& f = desktop();
  port_io().io_delay_count = uint16_t(read_ranged("STARTUP", "IO_DELAY_CNT", 0, 0xFFFF, 0));
  s.show_hstep_assembly_details = shell::read_ini_bool(f, "STARTUP12", "show_hstep_assembly_details", false, false);
  t.bdm_speed_setting = uint16_t(read_ranged("STARTUP", "PCI_DELAY", 0, 0xFFFF, 0));
  apply_interface_settings();
  s.reset_delay = uint16_t(read_ranged("STARTUP", "RESET_DELAY", 0, 0xFFFF, s.reset_delay));
  // A port outside the ranges names none: the connection dialog then asks.
  constexpr int32_t absent = std::numeric_limits<int32_t>::min();
  const int32_t port = shell::read_ini_integer(f, "STARTUP", "PORT", absent, false);
  s.port = port == absent ? 1 : port >= 1 && port <= max_port_number ? int(port) : 0;
  s.interface_selection = read_ranged("STARTUP", "interface_selection", 0, 4, 1);
  // Flshw keeps the IP under STARTUP.
  s.ip_text = shell::read_ini_string(f, "PORT", "IP", shell::read_ini_string(f, "STARTUP", "IP", s.ip_text, false),
                                     false);
  s.show_dialog = read_ranged("STARTUP", "SHOWDIALOG", 0, 1, 1) == 1;
  g_dialog.show_dialog_checked = s.show_dialog;
  if (read_ranged("QVDEBUG", "NOCONNECTIONGDLG", std::numeric_limits<int32_t>::min() + 1,
                  std::numeric_limits<int32_t>::max(), 0) == 1)
    g_dialog.show_dialog_checked = false;
  s.always_reset_on_startup = shell::read_ini_bool(f, "STARTUP12", "zdb_always_reset_on_startup",
                                                   s.always_reset_on_startup, false);
  s.continually_poll_device_status = shell::read_ini_bool(f, "STARTUP12", "zdb_continually_poll_device_status",
                                                          s.continually_poll_device_status, false);
  s.cpu_target_type = read_ranged("STARTUP", "CPUTARGETTYPE", 0, 0, 0);
  g_dialog.cpu_type_index = s.cpu_target_type;
  connection_extras().read_load_dialog_settings();
  if (g_dialog.created) t.interface_selection = s.interface_selection;
  // The programmer that has the saved IP, wherever discovery put it.
  if (s.port >= 60 && s.port <= 99) s.port = find_ethernet_port(s.ip_text, s.port, false);
  t.current_port = uint16_t(s.port);
}

void save_connection_settings() {
  auto& s = g_settings;
  const auto& t = port_table();
  const std::string& f = desktop();
  if (t.current_port != 0) s.port = t.current_port;
  if (!t.current_ip_text.empty() && t.current_port >= 61 && t.current_port <= 99) s.ip_text = t.current_ip_text;
  shell::write_ini_integer(f, "STARTUP", "CPUTARGETTYPE", s.cpu_target_type, false);
  shell::write_ini_integer(f, "STARTUP", "IO_DELAY_CNT", port_io().io_delay_count, false);
  shell::write_ini_integer(f, "STARTUP", "PCI_DELAY", t.bdm_speed_setting, false);
  shell::write_ini_integer(f, "STARTUP", "RESET_DELAY", s.reset_delay, false);
  shell::write_ini_integer(f, "STARTUP", "PORT", s.port, false);
  shell::write_ini_integer(f, "STARTUP", "interface_selection", s.interface_selection, false);
  shell::write_ini_integer(f, "STARTUP", "SHOWDIALOG", g_dialog.show_dialog_checked ? 1 : 0, false);
  shell::write_ini_string(f, "PORT", "IP", s.ip_text, false);
  shell::write_ini_bool(f, "STARTUP12", "show_hstep_assembly_details", s.show_hstep_assembly_details, false);
  shell::write_ini_bool(f, "STARTUP12", "zdb_always_reset_on_startup", s.always_reset_on_startup, false);
  shell::write_ini_bool(f, "STARTUP12", "zdb_continually_poll_device_status", s.continually_poll_device_status, true);
  connection_extras().save_load_dialog_settings();
}

void connection_dialog_form_create() {
  auto& d = g_dialog;
  d.created = true;
  d.advanced_button_visible = true;
  if (!d.created_once) {
    d.created_once = true;
    d.clock_note_visible = false;
    d.cpu_types = {"PowerPC Processor - Autodetect"};
    for (auto& c : d.cpu_types)
      if (c.size() > 59) c.resize(59);
    fill_clock_lines(33000000, 2, 5, false);
    d.cpu_type_combo_visible = d.cpu_types.size() != 1;
    d.cpu_type_value_label = d.cpu_types.size() == 1 ? d.cpu_types[0] : "";
  }
  port_table().interface_selection = g_settings.interface_selection;
  set_scan_notice([](bool on) {
    if (!g_dialog.created) return;
    g_dialog.scanning_visible = on;
    connection_dialog_ui().repaint();
  });
}

void update_clock_choices(int port) {
  auto& d = g_dialog;
  const uint8_t family = family_of(port);
  if (port >= 11 && port <= 19) {
    fill_clock_lines(33000000, 2, 5, false);
    d.clock_caption = "PCI Fulgurite BDM Clock Freq : BDM_SPEED = ";
    d.clock_enabled = d.clock_label_enabled = d.clock_note_enabled = true;
    d.io_delay_enabled = d.io_delay_label_enabled = false;
  } else if (family == family_programmer) {
    fill_clock_lines(50000000, 2, 5, false);
    d.clock_caption = "BDM Debug Shift Freq : BDM_SPEED = ";
    d.clock_enabled = d.clock_label_enabled = d.clock_note_enabled = true;
    d.io_delay_enabled = d.io_delay_label_enabled = false;
  } else if (family == family_usb_cable) {
    fill_clock_lines(1000000, 1, 1, true);
    d.clock_caption = "BDM Debug Shift Freq : BDM_SPEED = ";
    d.clock_enabled = d.clock_label_enabled = true;
    d.clock_note_enabled = d.io_delay_enabled = d.io_delay_label_enabled = false;
  } else {
    d.clock_caption = "PCI Fulgurite BDM Clock Freq : PCI_DELAY = ";
    d.io_delay_enabled = d.io_delay_label_enabled = true;
    d.clock_enabled = d.clock_label_enabled = d.clock_note_enabled = false;
  }
  select_clock_line();
}

void connection_dialog_refresh_list() {
  auto& d = g_dialog;
  auto& t = port_table();
  d.help_faq_link_visible = false;
  d.port_value_interface_label.clear();
  const int selected = port_at_list_index(d.port_line);
  const std::string ip = selected >= 61 && selected <= 99 ? ethernet_port_ip(selected) : std::string();
  if (!d.first_show) t.ports_enumerated = false;
  enumerate_ports();
  if (!ip.empty()) {
    const int found = find_ethernet_port(ip, 0, true);
    if (found != 0) t.current_port = uint16_t(found);
  }
  d.port_line = port_list_index(t.current_port);
  if (d.port_line < 0 && !t.port_list.empty()) {
    d.port_line = 0;
    t.current_port = uint16_t(port_at_list_index(0));
  }
  if (!t.port_list.empty()) {
    d.port_value_interface_label_visible = d.help_faq_link_visible = false;
    d.pc_port_visible = true;
    return;
  }
  const int kind = g_settings.interface_selection;
  d.port_value_interface_label = kind == 1 || kind == 4 ? "Undetected. Disconnect/Connect USB cable. Click Refresh List."
                                 : kind == 3            ? "Undetected. Check Power/Connections. Click Refresh List."
                                                        : "Undetected. Check Driver/Port Installation.";
  d.port_value_interface_label_visible = d.help_faq_link_visible = true;
  d.pc_port_visible = false;
}

void connection_dialog_form_show() {
  auto& d = g_dialog;
  auto& t = port_table();
  d.help_faq_link_visible = false;
  d.button3_visible = true;
  if (shell::console_state.terminating) shell::exit_application();
  if (g_settings.interface_selection >= 0 && g_settings.interface_selection <= 4)
    d.interface_index = g_settings.interface_selection;
  caption_button4();
  if (d.first_show) connection_dialog_refresh_list();
  if (const int line = port_list_index(t.current_port); line >= 0) d.port_line = line;
  d.cpu_type_index = 0;
  update_clock_choices(t.current_port);
  d.io_delay_text = std::to_string(port_io().io_delay_count);
  select_clock_line();
  d.reset_delay_checked = g_settings.reset_delay != 0;
  d.reset_delay_text = std::to_string(g_settings.reset_delay);
  d.first_show = false;
}

void connection_dialog_form_close(int result) {
  auto& d = g_dialog;
  d.visible = false;
  g_settings.cpu_target_type = d.cpu_type_index < 0 ? 0 : d.cpu_type_index;
  if (result != mr_abort && result != mr_cancel) {
    const int port = port_at_list_index(d.port_line);
    if (port != 0) g_settings.port = port;
    select_port(port);
  }
  if (uint16_t v = 0; parse_decimal_u16(d.io_delay_text, v)) port_io().io_delay_count = v;
  if (d.clock_line >= 0) {
    set_bdm_speed(uint16_t(d.clock_line));
    apply_interface_settings();
  }
  uint16_t delay = 0;
  g_settings.reset_delay = d.reset_delay_checked && parse_decimal_u16(d.reset_delay_text, delay) ? delay : 0;
}

void connection_dialog_interface_change(int selection) {
  if (selection != g_settings.interface_selection && selection >= 0 && selection <= 4) {
    g_settings.interface_selection = selection;
    port_table().interface_selection = selection;
    if (selection == 1) load_usb_cable_library();
    g_dialog.interface_index = selection;
    update_power_controls();
    caption_button4();
    connection_dialog_refresh_list();
  }
  update_clock_choices(port_at_list_index(g_dialog.port_line));
}

void connection_dialog_port_change(int line) {
  g_dialog.port_line = line;
  update_clock_choices(port_at_list_index(line));
}

void connection_dialog_button4_click() {
  if (g_settings.interface_selection == 3) connection_dialog_ui().show_ip_dialog();
  else connection_dialog_ui().show_lpt_address_dialog();
  connection_dialog_refresh_list();
}

void connection_dialog_connect_click(bool with_reset) { g_dialog.connect_with_reset = with_reset; }

void update_power_controls() { g_dialog.power_controls_enabled = g_dialog.relay_checked; }

void connection_dialog_trim_exit() {
  auto& d = g_dialog;
  const std::string t = shell::trim_blanks(d.custom_trim_text);
  if (t.find_first_not_of('0') == std::string::npos && !t.empty()) return;  // the range is 0..0
  d.custom_trim_text = "0";
  platform::dialogs().message_box(
      connection_dialog_caption,
      "The trim value entered is not within the reference range for this device. Reverting to default value.",
      platform::MsgIcon::Warning, platform::BtnOk);
}

void connection_dialog_link_click(int which) {
  const std::string url = link_url(which);
  if (!url.empty()) connection_extras().open_url(url);
}

int show_connection_dialog_modal(bool may_connect) {
  g_dialog.visible = true;
  const int r = connection_dialog_ui().show_modal(may_connect);
  g_dialog.visible = false;
  return r;
}

void show_connection_failure(bool may_connect) {
  auto& d = g_dialog;
  if (!d.show_dialog_checked) return;
  // After a failed attempt the dialog says the target cannot be reached.
  d.error_label = d.first_show && may_connect ? startup_prompt_text : no_contact_text;
  const int r = show_connection_dialog_modal(may_connect);
  d.error_label = no_contact_text;
  if (r == mr_abort || r == mr_cancel) {
    shell::exit_application();
  }
}

}  // namespace zdb::links
