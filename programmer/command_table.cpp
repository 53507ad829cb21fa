#include "programmer/command_table.h"

#include <array>
#include <cstddef>

#include "programmer/run_state.h"

namespace zdb::programmer {

namespace {

struct default_entry {
  const char* code;
  const char* menu;
  bool active;
  bool allowed;
};

// Entries 19-24 take their code and label from the algorithm file; 33-35 are never dispatched.
constexpr std::array<default_entry, script_command_count + 1> default_table = {{
    {"", "", false, false},
    {"BM", "BM Blank check module  ", false, true},
    {"BR", "BR Blank check range   ", false, true},
    {"EB", "EB Erase byte range    ", false, true},
    {"EW", "EW Erase word range    ", false, true},
    {"EM", "EM Erase module        ", false, true},
    {"PB", "PB Program bytes       ", false, true},
    {"PW", "PW Program words       ", false, true},
    {"PM", "PM Program module      ", false, true},
    {"CM", "CM Choose module .QAL  ", true, true},
    {"VM", "VM Verify module       ", false, true},
    {"VR", "VR Verify range        ", false, true},
    {"UM", "UM Upload module       ", false, true},
    {"UR", "UR Upload range        ", false, true},
    {"SS", "SS Specify Object File ", true, true},
    {"SM", "SM Show module         ", false, true},
    {"HE", "HE Help                ", true, true},
    {"QU", "QU Quit                ", true, true},
    {"RE", "RE Reset chip          ", true, true},
    {"uc", "                       ", false, false},
    {"uc", "                       ", false, false},
    {"uc", "                       ", false, false},
    {"uc", "                       ", false, false},
    {"uc", "                       ", false, false},
    {"uc", "                       ", false, false},
    {"DE", "DE Delay N Msecs       ", true, false},
    {"VC", "VC Verify CRC Checksum ", false, false},
    {"PT", "PT Program Trim Value  ", false, false},
    {"SA", "SA Show Algorithm Src  ", false, true},
    {"CS", "CS Choose Serial File  ", false, true},
    {"PS", "PS Program Serial Num. ", false, true},
    {"GO", "GO Start Code Running  ", true, false},
    {"PR", "PR Program Module Range", false, true},
    {"!}", "                       ", false, false},
    {"!}", "                       ", false, false},
    {"!}", "                       ", false, false},
}};

}  // namespace

void reset_default_commands() {
  for (int i = 1; i <= script_command_count; ++i) {
    auto& d = programmer_state.default_commands[static_cast<size_t>(i)];
    d.code = default_table[static_cast<size_t>(i)].code;
    d.active = default_table[static_cast<size_t>(i)].active;
    d.allowed = default_table[static_cast<size_t>(i)].allowed;
  }
}

std::string command_menu_text(int n) {
  if (n < 1 || n > script_command_count) return std::string(23, ' ');
  return default_table[static_cast<size_t>(n)].menu;
}

void build_command_list() {
  for (int i = 1; i <= script_command_count; ++i) {
    auto& c = programmer_state.commands[static_cast<size_t>(i)];
    std::string text = command_menu_text(i);
    if (i >= 19 && i <= 24 && c.code != "uc") text = c.label.substr(0, 23);
    text.resize(23, ' ');
    c.label = text + (c.active ? "           " : " NOT ACTIVE");
  }
}

void reset_command_table() {
  auto& s = programmer_state;
  for (int i = 1; i <= script_command_count; ++i) {
    auto& c = s.commands[static_cast<size_t>(i)];
    const auto& d = s.default_commands[static_cast<size_t>(i)];
    c.code = d.code;
    c.active = d.active;
    c.allowed = d.allowed;
    c.label.clear();
  }
  s.user_command_count = 18;
  build_command_list();
}

}  // namespace zdb::programmer
