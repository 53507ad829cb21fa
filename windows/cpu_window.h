// The CPU register window: caption/value pairs whose captions and visibility follow the selected tab
// and the kind of device, values as eight hex digits or dashes; double clicks become register
// commands; the REG/STATUS lines and the SNAPSHOT share. Qt-free: the form TCPUWin copies the pairs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zdb::windows {

class cpu_window_view {
 public:
  virtual ~cpu_window_view() = default;
  virtual void layout_changed() = 0;  // tabs, captions or visibility
  virtual void values_changed() = 0;
};

// A value not read (yet) shows dashes: REG and SNAPSHOT never log a made-up register value.
struct cpu_pair {
  std::string caption;
  std::string value = "--------";
  bool caption_visible = true;
  bool value_visible = true;
  int selector = 0;
};

enum class cpu_tab { general, bit64_1, bit64_2, basic, pc_fifo, z1_core, z0_core };

struct cpu_window_record {
  bool exists = false;
  cpu_window_view* view = nullptr;
  std::string caption = "CPU";
  uint8_t cpu_window_device_type = 1;
  std::array<uint32_t, 32> gpr_values{};
  std::vector<std::string> tabs{"General", "64BIT-1", "64BIT-2", "Basic", "PC FIFO"};
  int tab_index = 0;  // -1: none selected (as General)
  // Top block, rows of two: PC CR / MSR XER / LR CTR.
  cpu_pair pc{"PC", "--------", true, true, 33}, cr{"CR", "--------", true, true, 34},
      msr{"MSR", "--------", true, true, 35}, xer{"XER", "--------", true, true, 69},
      lr{"LR", "--------", true, true, 70}, ctr{"CTR", "--------", true, true, 71};
  // Grid pairs: index k-1 the left pair of row k (Label k, GPR(k-1)Str), index k+15 the right one.
  std::array<cpu_pair, 32> grid;
  // The dual-core General tab's grid holds Z0's top block: the current core's general registers stand
  // beside it for SNAPSHOT, captioned as on that core's tab (left R0..R15, right R16..R31). The window
  // never shows them, so SNAPSHOT reads them as it prints them: core_gprs_core names the core the last
  // refresh found stopped (0: the values are the dashes that refresh wrote).
  std::array<cpu_pair, 32> core_gprs;
  uint8_t core_gprs_core = 0;
  cpu_pair fpscr{"FPSCR", "--------", false, false, 52};
  cpu_pair reset_script{"Reset Script", "", false, false, 80};
  cpu_pair z1_status{"Z1 STATUS", "In Reset", false, false, 0};
  cpu_pair z0_status{"Z0 STATUS", "In Reset", false, false, 0};
  std::array<uint8_t, 2> shown_core_mode{6, 6};
};
extern cpu_window_record cpu_window;
void reset_cpu_window();

void cpu_form_create(cpu_window_view& view);  // FormCreate's model part
void cpu_form_destroy();
cpu_tab selected_cpu_tab();

void refresh_cpu_window();
void refresh_cpu_window_pc();
void refresh_cpu_window_on_core_change();
void TabControl1Change(int index);
std::string core_mode_label(int core);

// What a double click on a pair of that selector does on the current tab and device.
struct cpu_edit {
  enum class kind { nothing, script_options, ask } action = kind::nothing;
  std::string name;     // "Change " + name + " Value"
  std::string keyword;  // the command is keyword + the trimmed answer
};
cpu_edit cpu_edit_for(int selector);
void Label1DblClick(int selector);

void print_cpu_registers();
void snapshot_cpu_window();

}  // namespace zdb::windows
