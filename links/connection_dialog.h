#pragma once
// The connection settings (kept in the desktop file) and what the connection dialog (Tconnectiondialog1)
// shows and does, without Qt: its lines, labels, captions and enabled flags, the start-up show step and
// the answer a dialog nobody can answer gives.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace zdb::links {

// Results of a modal form.
enum modal_result : int { mr_none = 0, mr_ok = 1, mr_cancel = 2, mr_abort = 3, mr_retry = 4 };

struct connection_settings_record {
  int32_t cpu_target_type = 0;
  uint16_t reset_delay = 0;  // milliseconds after a reset; 0 no delay
  int port = 1;              // PORT: the port to open, 0 when the settings name none
  int interface_selection = 1;
  bool show_dialog = true;   // SHOWDIALOG as read (the check box holds the live value)
  std::string ip_text;       // PORT/IP: the Ethernet programmer
  bool show_hstep_assembly_details = true;
  bool always_reset_on_startup = true;
  bool continually_poll_device_status = true;
};

connection_settings_record& connection_settings();
void set_reset_delay(uint16_t ms);
void set_connection_port(int port);
void set_connection_ip(std::string ip);
// The debug options of the connection: reset on start-up, poll the device status, show HSTEP's details.
void set_connection_options(bool always_reset_on_startup, bool continually_poll_device_status,
                            bool show_hstep_assembly_details);

struct connection_dialog_record {
  bool created = false;
  bool created_once = false;
  bool first_show = true;
  bool visible = false;
  bool connect_with_reset = true;

  std::vector<std::string> cpu_types;  // CpuTargetType
  int cpu_type_index = 0;
  bool cpu_type_combo_visible = true;
  std::string cpu_type_value_label;
  int interface_index = -1;              // DebugInterfaceType
  int port_line = -1;                    // PCPort's selected line; its lines are port_table().port_list
  bool pc_port_visible = true;
  std::string port_value_interface_label;  // PortValueInterfaceLabel
  bool port_value_interface_label_visible = false;
  bool help_faq_link_visible = false;
  bool scanning_visible = false;
  std::string button4_caption = "Add LPT Port";
  bool button3_visible = true;
  bool advanced_button_visible = false;

  std::vector<std::string> clock_lines;  // ComboBox_pci_delay
  int clock_line = -1;
  std::string clock_caption;             // label_pci_delay
  bool clock_enabled = false, clock_label_enabled = false, clock_note_enabled = false, clock_note_visible = true;
  bool io_delay_enabled = false, io_delay_label_enabled = false;
  std::string io_delay_text = "0";       // edit_io_delay_cnt
  bool reset_delay_checked = false;
  std::string reset_delay_text = "0";    // reset_delay_edit
  bool show_dialog_checked = true;       // Show_dialog_checkbox
  std::string error_label;

  bool relay_checked = false;
  bool power_controls_enabled = false;   // the controls of PowerGroupBox but the relay box
  bool custom_trim_checked = false, custom_trim_enabled = false;
  std::string custom_trim_text = "0";
};

connection_dialog_record& connection_dialog();
// The dialog is shown at the next connection.
void check_show_dialog();
void reset_connection_dialog();

constexpr const char* connection_dialog_caption = "QVN Connection Manager";
constexpr const char* show_dialog_caption =
    "Show this dialog before attempting to contact target (Otherwise only display on Error)";
constexpr const char* startup_prompt_text =
    "You have selected to display this dialog on startup. Specify communications parameters and click OK.";
constexpr const char* no_contact_text =
    "Can't communicate with the target processor! Please check your connections between the cable and the target "
    "and make sure the target has power. ";
extern const std::array<const char*, 5> interface_texts;

// The Qt side of the dialog: the modal showing and the two dialogs its Button4 opens.
class connection_dialog_view {
 public:
  virtual ~connection_dialog_view() = default;
  // Shows the dialog modally (FormShow, then FormClose with the result) and returns the result.
  // may_connect: offscreen this showing may take "Connect (Reset)" (the start-up's first one).
  virtual int show_modal(bool may_connect) = 0;
  virtual void show_lpt_address_dialog() = 0;
  virtual void show_ip_dialog() = 0;
  virtual void repaint() = 0;
};
extern platform::service<connection_dialog_view> connection_dialog_ui;

// With nobody to answer: the start-up's first showing connects with the settings as they stand, every
// other showing says why the dialog was shown and answers Abort. Either way it says so on stderr.
class headless_connection_dialog final : public connection_dialog_view {
 public:
  int show_modal(bool may_connect) override;
  void show_lpt_address_dialog() override {}
  void show_ip_dialog() override {}
  void repaint() override {}
};
headless_connection_dialog& headless_connection_view();

// What other subsystems add to the dialog: the options dialog behind Advanced_Button, the load dialog's
// settings saved and read with the connection settings, and the browser for the link labels.
class connection_extras_service {
 public:
  virtual ~connection_extras_service() = default;
  virtual void show_debug_options_dialog() = 0;
  virtual void save_load_dialog_settings() = 0;
  virtual void read_load_dialog_settings() = 0;
  virtual void open_url(const std::string& url) = 0;
};
extern platform::service<connection_extras_service> connection_extras;
// A program without the debugger's dialogs: Advanced says so, no load settings travel, no browser opens.
class no_connection_extras final : public connection_extras_service {
 public:
  void show_debug_options_dialog() override;
  void save_load_dialog_settings() override {}
  void read_load_dialog_settings() override {}
  void open_url(const std::string&) override {}
};

// A 16-bit unsigned decimal number (the numeric fields, RESET_DELAY); false when it is not one.
bool parse_decimal_u16(const std::string& text, uint16_t& out);

void load_connection_settings();
void save_connection_settings();
uint16_t current_bdm_speed();
void set_bdm_speed(uint16_t value);

// Form events.
void connection_dialog_form_create();
void connection_dialog_form_show();
void connection_dialog_form_close(int result);
void connection_dialog_refresh_list();                   // Button5Click
void connection_dialog_interface_change(int selection);  // DebugInterfaceTypeChange
void connection_dialog_port_change(int line);            // PCPortChange
void connection_dialog_button4_click();
void connection_dialog_connect_click(bool with_reset);   // Button1Click (true), Button3Click (false)
void update_clock_choices(int port);
void update_power_controls();
// Leaving the trim field: a value outside the device's range (0..0 here) reverts to 0 with a box.
void connection_dialog_trim_exit();
// HelpFAQLinkClick, DEMOBOARDLABEL2Click, trimdetailslabelClick: 0, 1, 2. The addresses are settings,
// empty by default (then nothing opens).
void connection_dialog_link_click(int which);

// The dialog modally through the view; the result.
int show_connection_dialog_modal(bool may_connect);
// The start-up show step: only when the box is ticked; Abort or Cancel ends the program.
void show_connection_failure(bool may_connect);

}  // namespace zdb::links
