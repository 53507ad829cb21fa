// The connection settings in the desktop file and the connection dialog's model: what it lists and
// enables, what "Refresh List" keeps, and what a dialog nobody can answer does.
#include <gtest/gtest.h>

#include "idle_cable.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "links/connection_dialog.h"
#include "links/jtag_frames.h"
#include "links/lpt_address_dialog.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "links/virtual_ip_list.h"
#include "platform/ini_file.h"
#include "platform/port_backend.h"
#include "shell/app_state.h"
#include "shell/command_exception.h"
#include "shell/desktop_file.h"
#include "shell/hr_timer.h"

using namespace zdb;
using namespace zdb::links;

namespace {

// Answers with the results it is given and records each showing's label.
struct scripted_view : connection_dialog_view {
  std::vector<int> answers;
  std::vector<std::string> labels;
  int show_modal(bool) override {
    connection_dialog_form_show();
    labels.push_back(connection_dialog().error_label);
    const int r = answers.empty() ? int(mr_abort) : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    connection_dialog_form_close(r);
    return r;
  }
  void show_lpt_address_dialog() override {}
  void show_ip_dialog() override {}
  void repaint() override {}
};

class ConnectionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_files();
    reset_port_table();
    reset_port_link();
    reset_connection_dialog();
    set_parport_source([this] { return parports; });
    setenv("ZDB_SIM", "MPC5554", 1);  // the "sim" parport device is the simulated cable
    platform::register_parallel_port_backend("sim", [](const std::string&) { return std::make_unique<test::idle_cable>(); });
  }
  void TearDown() override {
    close_port();
    set_parport_source(nullptr);
    reset_port_table();
    reset_connection_dialog();
    platform::reset_parallel_port_backends();
    unsetenv("ZDB_SIM");
    clear_files();
    connection_dialog_ui.install(headless_connection_view());
    shell::app_state.exiting = false;
    shell::console_state.terminating = false;
  }
  static void clear_files() {
    platform::reset_ini_cache();
    std::filesystem::remove(shell::settings_file_path(registry_file_name));
    std::filesystem::remove(desktop_path());
  }
  static std::string desktop_path() { return shell::settings_file_path(shell::app_state.desktop_file_name); }
  static void write_desktop(const std::string& text) {
    platform::reset_ini_cache();
    std::ofstream(desktop_path()) << text;
  }
  std::vector<parport_device> parports{{"sim", 0x378}};
};

TEST_F(ConnectionDialog, MissingSectionGivesTheDefaultsAndBadValuesReadAsAbsent) {
  write_desktop("[SETTINGS]\nINIFILEVERSION=1\n");
  load_connection_settings();
  auto& s = connection_settings();
  EXPECT_EQ(s.port, 1);
  EXPECT_EQ(s.interface_selection, 1);
  EXPECT_EQ(port_table().bdm_speed_setting, 0);
  EXPECT_TRUE(connection_dialog().show_dialog_checked);

  write_desktop("[QVDEBUG]\nNOCONNECTIONGDLG=1\n[STARTUP]\nSHOWDIALOG=1\n");
  load_connection_settings();
  EXPECT_FALSE(connection_dialog().show_dialog_checked);

  struct Case {
    const char* text;
    int port, selection;
    uint16_t io_delay, reset_delay;
    bool shown;
  };
  const Case cases[] = {
      {"PORT=abc\ninterface_selection=9\nIO_DELAY_CNT=70000\nSHOWDIALOG=x\n", 1, 1, 0, 0, true},
      {"PORT=500\ninterface_selection=-1\nIO_DELAY_CNT=7\nRESET_DELAY=-5\nSHOWDIALOG=0\n", 0, 1, 7, 0, false},
      {"PORT=0\ninterface_selection=3\nIO_DELAY_CNT=\nRESET_DELAY=250\nSHOWDIALOG=2\n", 0, 3, 0, 250, true},
      {"PORT=44\ninterface_selection=0\nRESET_DELAY=99999\n", 44, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    connection_settings().reset_delay = 0;
    write_desktop(std::string("[STARTUP]\n") + c.text);
    load_connection_settings();
    EXPECT_EQ(s.port, c.port) << c.text;
    EXPECT_EQ(s.interface_selection, c.selection) << c.text;
    EXPECT_EQ(port_io().io_delay_count, c.io_delay) << c.text;
    EXPECT_EQ(s.reset_delay, c.reset_delay) << c.text;
    EXPECT_EQ(connection_dialog().show_dialog_checked, c.shown) << c.text;
  }
}

TEST_F(ConnectionDialog, SettingsSurviveASaveAndTheIpFindsItsProgrammer) {
  write_desktop("[STARTUP]\nPORT=62\ninterface_selection=3\nIP=10.0.0.2\nPCI_DELAY=4\nRESET_DELAY=120\n");
  store_virtual_ip("10.0.0.1");
  store_virtual_ip("10.0.0.2");
  load_connection_settings();
  auto& s = connection_settings();
  EXPECT_EQ(s.ip_text, "10.0.0.2");  // STARTUP/IP stands in for PORT/IP
  EXPECT_EQ(s.port, 62);
  remove_virtual_ip("10.0.0.1");  // the programmer moves up one place
  port_table().ports_enumerated = false;
  load_connection_settings();
  EXPECT_EQ(s.port, 61);

  connection_dialog().show_dialog_checked = false;
  save_connection_settings();
  reset_connection_dialog();
  load_connection_settings();
  EXPECT_EQ(s.port, 61);
  EXPECT_EQ(s.interface_selection, 3);
  EXPECT_EQ(port_table().bdm_speed_setting, 4);
  EXPECT_EQ(s.reset_delay, 120);
  EXPECT_FALSE(connection_dialog().show_dialog_checked);
  platform::IniFile ini(desktop_path());
  EXPECT_EQ(ini.read_string("PORT", "IP", ""), "10.0.0.2");
  EXPECT_EQ(ini.read_integer("STARTUP", "SHOWDIALOG", 7), 0);
}

TEST_F(ConnectionDialog, ClockLinesCaptionsAndEnabledControlsPerKind) {
  connection_dialog_form_create();
  auto& d = connection_dialog();
  ASSERT_EQ(d.clock_lines.size(), 32u);
  EXPECT_EQ(d.cpu_type_value_label, "PowerPC Processor - Autodetect");
  EXPECT_FALSE(d.cpu_type_combo_visible);

  update_clock_choices(11);
  EXPECT_EQ(d.clock_lines[0], " 0  -  BDM CLOCK FREQ  =  6600000 Hz");
  EXPECT_EQ(d.clock_lines[31], " 31  -  BDM CLOCK FREQ  =  492537 Hz");
  EXPECT_EQ(d.clock_caption, "PCI Fulgurite BDM Clock Freq : BDM_SPEED = ");
  EXPECT_TRUE(d.clock_enabled && d.clock_note_enabled);
  EXPECT_FALSE(d.io_delay_enabled);

  update_clock_choices(41);
  EXPECT_EQ(d.clock_lines[0], " 0  -  BDM CLOCK FREQ  =  10000000 Hz");
  EXPECT_EQ(d.clock_caption, "BDM Debug Shift Freq : BDM_SPEED = ");

  port_table().bdm_speed_setting = 2;
  update_clock_choices(21);
  EXPECT_EQ(d.clock_lines[2], " 2  -  BDM CLOCK FREQ  =  333333 Hz");
  EXPECT_EQ(d.clock_lines[31], " 31  -  BDM CLOCK FREQ  =  31250 Hz");
  EXPECT_TRUE(d.clock_enabled);
  EXPECT_FALSE(d.clock_note_enabled || d.io_delay_enabled);
  EXPECT_EQ(d.clock_line, 2);

  update_clock_choices(1);  // the parallel port keeps the list and offers the wait states
  EXPECT_EQ(d.clock_lines[2], " 2  -  BDM CLOCK FREQ  =  333333 Hz");
  EXPECT_EQ(d.clock_caption, "PCI Fulgurite BDM Clock Freq : PCI_DELAY = ");
  EXPECT_TRUE(d.io_delay_enabled);
  EXPECT_FALSE(d.clock_enabled);

  port_table().bdm_speed_setting = 40;  // not in the list: line 0
  update_clock_choices(11);
  EXPECT_EQ(d.clock_line, 0);
}

TEST_F(ConnectionDialog, EmptyListsSayUndetectedAndTheIpSurvivesARefresh) {
  connection_settings().interface_selection = 0;
  connection_dialog_form_create();
  auto& d = connection_dialog();
  const std::pair<int, const char*> kinds[] = {
      {1, "Undetected. Disconnect/Connect USB cable. Click Refresh List."},
      {4, "Undetected. Disconnect/Connect USB cable. Click Refresh List."},
      {3, "Undetected. Check Power/Connections. Click Refresh List."},
  };
  for (auto [kind, text] : kinds) {
    connection_dialog_interface_change(kind);
    EXPECT_EQ(d.port_value_interface_label, text) << kind;
    EXPECT_TRUE(d.port_value_interface_label_visible && d.help_faq_link_visible);
    EXPECT_FALSE(d.pc_port_visible);
  }
  EXPECT_EQ(d.button4_caption, "Specify IP");

  for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) store_virtual_ip(ip);
  d.first_show = false;  // a refresh after the first showing scans again
  connection_dialog_refresh_list();
  ASSERT_EQ(port_table().port_list.size(), 3u);
  connection_dialog_port_change(1);
  remove_virtual_ip("10.0.0.1");
  connection_dialog_refresh_list();
  ASSERT_EQ(port_table().port_list.size(), 2u);
  EXPECT_EQ(port_table().port_list[size_t(d.port_line)], "10.0.0.2  :  User Specified");
  EXPECT_EQ(port_table().current_port, 61);
  EXPECT_TRUE(d.pc_port_visible);
}

// Offscreen the start-up's first showing connects as the settings stand; any later showing says why it
// was shown and aborts, which ends the program.
TEST_F(ConnectionDialog, NobodyToAnswerConnectsOnceThenAborts) {
  connection_dialog_ui.install(headless_connection_view());
  connection_settings().interface_selection = 0;
  connection_dialog_form_create();
  show_connection_failure(true);
  EXPECT_TRUE(connection_dialog().connect_with_reset);
  EXPECT_TRUE(port_table().port_open);
  EXPECT_EQ(port_table().current_port, 1);
  EXPECT_EQ(connection_dialog().error_label, no_contact_text);

  EXPECT_THROW(show_connection_failure(true), shell::CommandException);
  EXPECT_TRUE(shell::app_state.exiting);
}

TEST_F(ConnectionDialog, TheBoxDecidesTheShowingAndAbortOrCancelEndTheProgram) {
  scripted_view view;
  connection_dialog_ui.install(view);
  connection_settings().interface_selection = 0;
  connection_dialog_form_create();
  connection_dialog().show_dialog_checked = false;
  show_connection_failure(true);
  EXPECT_TRUE(view.labels.empty());

  connection_dialog().show_dialog_checked = true;
  view.answers = {mr_ok, mr_cancel};
  show_connection_failure(true);
  EXPECT_EQ(view.labels.back(), startup_prompt_text);
  EXPECT_TRUE(port_table().port_open);
  EXPECT_THROW(show_connection_failure(false), shell::CommandException);
  EXPECT_EQ(view.labels.back(), no_contact_text);
}

TEST_F(ConnectionDialog, TrimOutOfRangeRevertsAndLinksOpenOnlyWhenSet) {
  auto& d = connection_dialog();
  d.custom_trim_text = "17";
  connection_dialog_trim_exit();
  EXPECT_EQ(d.custom_trim_text, "0");
  struct url_recorder final : connection_extras_service {
    std::vector<std::string> opened;
    void show_debug_options_dialog() override {}
    void save_load_dialog_settings() override {}
    void read_load_dialog_settings() override {}
    void open_url(const std::string& url) override { opened.push_back(url); }
  } recorder;
  auto& opened = recorder.opened;
  auto* previous = connection_extras.replace(recorder);
  connection_dialog_link_click(0);
  EXPECT_TRUE(opened.empty());
  write_desktop("[CONNECTION]\nTRIM_DETAILS_URL=https://example.invalid/trim\n");
  connection_dialog_link_click(2);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/trim0"});
  connection_extras.restore(previous);
}

TEST_F(ConnectionDialog, LptAddressDialogLabelsAndOk) {
  write_virtual_lpt(3, 0x3BC);
  lpt_address_model m;
  lpt_address_form_show(m);
  EXPECT_EQ(m.rows[0].detect, "LPT1 Detected via BIOS at Hex Address 0378.");
  EXPECT_FALSE(m.rows[0].radios_enabled || m.rows[0].field_enabled);
  EXPECT_EQ(m.rows[1].detect, "LPT2 not listed in BIOS.");
  EXPECT_FALSE(m.rows[1].use_hex);
  EXPECT_EQ(m.rows[2].detect, "LPT3 not listed in BIOS. Currently specified at 03BC.");
  EXPECT_TRUE(m.rows[2].use_hex && m.rows[2].field_enabled);

  lpt_address_choose(m, 2, true);
  m.rows[1].address = "278";
  lpt_address_choose(m, 3, false);
  lpt_address_choose(m, 4, true);
  m.rows[3].address = "2X";  // does not convert: left as it was
  write_virtual_lpt(4, 0x1234);
  lpt_address_ok(m);
  EXPECT_EQ(read_virtual_lpt(2), 0x278u);
  EXPECT_EQ(read_virtual_lpt(3), 0u);
  EXPECT_EQ(read_virtual_lpt(4), 0x1234u);
  port_table().interface_selection = 0;
  fill_port_list();
  EXPECT_EQ(port_table().port_list[1], "LPT2 : Parallel Port 2 (Address $0278)");
  EXPECT_TRUE(lpt_address_text_ok("0ABX"));
  EXPECT_FALSE(lpt_address_text_ok("0x12"));
  EXPECT_FALSE(lpt_address_text_ok("12345"));
}

}  // namespace
