#pragma once
// Flshw's command line, the one definition both ends use: the debugger's FLOAD hand-off builds its
// arguments from these names (windows/flash_load.cpp) and Flshw's parser reads them by these names
// (programmer/command_line.cpp). Flshw reads any case; the names are spelt as the hand-off writes them.
// ProgrammerRun.TheHandOffsArgumentsReadAsBuilt (tests/programmer/script_engine_test.cpp) runs every
// argument list the hand-off builds through the parser; Flshw --help names each of these words.
#include <array>
#include <string_view>

namespace zdb::shell::flshw_arguments {

// One-character switches.
inline constexpr char stay_open = '?';           // the window stays after the run
inline constexpr char stay_open_on_error = '!';  // ... after a failed run only
inline constexpr char skip_range_check = 'V';

// Words that stand alone.
inline constexpr std::string_view no_scan = "NOSCAN";
inline constexpr std::string_view no_sort = "NOSORT";
inline constexpr std::string_view hide_app = "HIDEAPP";

// Words whose value is the next argument.
inline constexpr std::string_view lpt_address = "LPTADDR";  // hexadecimal, "$" optional
inline constexpr std::string_view frequency = "FREQ";
inline constexpr std::string_view pci_delay = "PCI_DELAY";
inline constexpr std::string_view bdm_speed = "BDM_SPEED";
inline constexpr std::string_view io_delay_cnt = "IO_DELAY_CNT";
inline constexpr std::string_view reset_delay = "RESET_DELAY";

// Words with their value after "=".
inline constexpr std::string_view port = "port=";
inline constexpr std::string_view interface = "interface=";
inline constexpr std::string_view activate_command = "ACTIVATECOMMAND=";

// Port names: LPT1..8, PCI1..9, USB1..9, COM1..9 (a digit follows), an IP address (PORT= only), or a
// parallel port number 1..8 alone.
inline constexpr std::string_view lpt = "LPT";
inline constexpr std::string_view pci = "PCI";
inline constexpr std::string_view usb = "USB";
inline constexpr std::string_view com = "COM";

// INTERFACE= values, by the link they choose. The hand-off writes wire_ppc, usb_cable and
// standalone_programmer; the parser takes every value of each list (a value is a prefix).
inline constexpr std::string_view wire_ppc = "WIREPPC";
inline constexpr std::string_view usb_cable = "USBTETHERBOX";
inline constexpr std::string_view standalone_programmer = "VORTEXAMAX";
inline constexpr std::array<std::string_view, 11> parallel_interfaces = {
    "BDMTETHERBOX", "WIREMC",    "WIRECF", "WIRECFLV", wire_ppc, "WIREPPCNEXUS",
    "WIRE1632",     "WIRE16/32", "WIRE16", "WIRE32",   "WIRE12"};
inline constexpr std::array<std::string_view, 1> usb_interfaces = {usb_cable};
inline constexpr std::array<std::string_view, 2> standalone_interfaces = {"VORTEXAPRO", standalone_programmer};

}  // namespace zdb::shell::flshw_arguments
