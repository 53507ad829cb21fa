// The SPR map window: a user list of special-purpose registers (ADDSPR), read from the stopped core
// (SHOWSPR), dumped to the command window and changed by double click through the SPR command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_line.h"

namespace zdb::windows {

inline constexpr const char* spr_map_caption = "SPR Registers Display";
inline constexpr const char* spr_dump_header =
    "SPR Symbol     Value          Description                      SPR # (decimal)";

class spr_map_view {
 public:
  virtual ~spr_map_view() = default;
  virtual void lines_changed() = 0;  // lines and the radios' visibility
  virtual void show_window() = 0;
  virtual void select_line(int index, int top_index) = 0;
};

struct spr_map_record {
  std::vector<std::string> spr_map_entries;  // as added
  std::vector<std::string> lines;            // as shown
  bool radios_visible = false;
  bool z0_selected = false;  // "Z0 Core" chosen on the dual-core device
  spr_map_view* view = nullptr;  // set while the form exists
};
spr_map_record& spr_map();
// The form that shows it, while one exists.
void set_spr_map_view(spr_map_view* view);
void reset_spr_map();

// Outside 0..1023 nothing is added (mfspr encodes ten bits: another SPR would be read) and false returns.
bool add_spr_map_entry(const std::string& name, int32_t number, const std::string& description);
void clear_spr_map();
void fill_spr_map();
void show_spr_map();
void dump_spr_map();
// The double click on a line: asks for the value and runs "spr <n>T <value>".
void spr_map_double_click(int index, int top_index);
// ADDSPR name number :description
void addspr_command(const shell::command_line& line);

}  // namespace zdb::windows
