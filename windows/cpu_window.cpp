/*
 * Keeps the model of the CPU register window: which caption/value pairs exist, what they are
 * called and whether they show, for the selected tab and the kind of device, plus the values read
 * from the target. refresh_cpu_window is the main path. It notices a change of device type,
 * rebuilds the tab list and layout, then reads registers inside a core_scope and a
 * quiet_window_reads, and tells the form through values_changed. On a dual-core device each core
 * is checked with core_stopped, which makes that core current, so the scope puts the command's
 * core back afterwards. cpu_form_create must run first: until it sets exists, every refresh
 * returns at once.
 */
#include "windows/cpu_window.h"

#include <algorithm>

#include "debuginfo/debug_context.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "ppc/target_output.h"
#include "ppc/device_ident.h"
#include "ppc/reset_connect.h"
#include "ppc/run_state.h"
#include "ppc/target_context.h"
#include "ppc/target_operations.h"
#include "shell/app_state.h"
#include "shell/command_window.h"
#include "shell/main_window.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::windows {

cpu_window_record cpu_window;

namespace {

// Shown wherever a value was not read, such as a running target or a core that is not in debug
// mode.
const std::string dashes = "--------";
const std::string unread = "XXXXXXXX";  // a read that failed, as the other windows show it
auto& cw() { return cpu_window; }
// Follows the device type the window last recorded, not the live device. Until refresh_cpu_window
// stores a new type, the layout keeps the default single-core type 1.
bool dual() { return cw().cpu_window_device_type == ppc::device_5516; }
void layout_changed() {
  if (cw().view) cw().view->layout_changed();
}
void values_changed() {
  if (cw().view) cw().view->values_changed();
}
std::string hex(uint32_t v) { return shell::hex_long(v); }
bool quiet() { return shell::app_state.quiet; }

// The order is PC, CR, MSR, XER, LR, CTR. read_top_block and dash fill by position, and the
// dual-core Z0 array copies this order.
std::array<cpu_pair*, 6> top_block() {
  auto& w = cw();
  return {&w.pc, &w.cr, &w.msr, &w.xer, &w.lr, &w.ctr};
}

void set_top_captions(const std::string& prefix) {
  const char* names[] = {"PC", "CR", "MSR", "XER", "LR", "CTR"};
  int i = 0;
  for (cpu_pair* p : top_block()) {
    p->caption = prefix + names[i++];
    p->caption_visible = p->value_visible = true;
  }
}

// Rows are 1-based; row k covers grid[k-1] on the left and grid[k+15] on the right. For example,
// (1, 3, true, true) shows grid[0..2] and grid[16..18]. Passing first 0 and last -1 hides every
// row.
void show_grid_rows(int first, int last, bool left, bool right) {
  for (int k = 1; k <= 16; ++k) {
    const bool on = k >= first && k <= last;
    auto& l = cw().grid[static_cast<size_t>(k - 1)];
    auto& r = cw().grid[static_cast<size_t>(k + 15)];
    l.caption_visible = l.value_visible = on && left;
    r.caption_visible = r.value_visible = on && right;
  }
}

// Sets captions only; visibility comes from show_grid_rows. For example, ("R", 16, "H", "R", 16)
// names grid[0] "R16H" and grid[16] "R16".
void name_grid(const std::string& left_prefix, int left_from, const std::string& left_suffix,
               const std::string& right_prefix, int right_from) {
  for (int k = 0; k < 16; ++k) {
    cw().grid[static_cast<size_t>(k)].caption = left_prefix + std::to_string(left_from + k) + left_suffix;
    cw().grid[static_cast<size_t>(k + 16)].caption = right_prefix + std::to_string(right_from + k);
  }
}

void hide(cpu_pair& p) { p.caption_visible = p.value_visible = false; }
void show(cpu_pair& p) { p.caption_visible = p.value_visible = true; }

// Tabs 1 and 2 split the 64-bit GPRs into high (left) and low (right) halves, tab 3 has no grid,
// and tab 4 is the PC FIFO. Any other index, including 0 and -1, is General. set_top_captions runs
// first because it makes all six top pairs visible again after tab 4 hid them.
void apply_single_core_layout(int index) {
  auto& w = cw();
  set_top_captions("");
  // Tab 4 reuses the MSR caption as a note, so every layout first puts the name back.
  w.msr.caption = "MSR";
  hide(w.z1_status);
  hide(w.z0_status);
  hide(w.fpscr);
  hide(w.reset_script);
  switch (index) {
    case 1:
      name_grid("R", 0, "H", "R", 0);
      show_grid_rows(1, 16, true, true);
      break;
    case 2:
      name_grid("R", 16, "H", "R", 16);
      show_grid_rows(1, 16, true, true);
      break;
    case 3:
      show_grid_rows(0, -1, false, false);
      break;
    case 4: {
      // grid[0] is captioned FIFO7 and grid[7] FIFO0, matching the note placed in the MSR caption.
      for (int k = 0; k < 8; ++k) w.grid[static_cast<size_t>(k)].caption = "FIFO" + std::to_string(7 - k);
      w.msr.caption = "FIFO7 is oldest, FIFO0 is newest";
      for (cpu_pair* p : {&w.cr, &w.xer, &w.lr, &w.ctr}) hide(*p);
      w.msr.value_visible = false;
      show_grid_rows(1, 8, true, false);
      break;
    }
    default:
      name_grid("R", 0, "", "R", 16);
      show_grid_rows(1, 16, true, true);
      show(w.reset_script);
      break;
  }
}

// Tabs 1 and 2 show one core's full register set with its prefix, and the FPSCR pair becomes
// STATUS. Any other index is General: the top block is Z1's, and grid rows 1..3 hold Z0's top
// block, left and right in the same order as the top block.
void apply_dual_core_layout(int index) {
  auto& w = cw();
  if (index == 1 || index == 2) {
    const std::string z = index == 1 ? "Z1" : "Z0";
    set_top_captions(z);
    name_grid(z + "R", 0, "", z + "R", 16);
    show_grid_rows(1, 16, true, true);
    w.fpscr.caption = "STATUS";
    show(w.fpscr);
    hide(w.z1_status);
    hide(w.z0_status);
    hide(w.reset_script);
    return;
  }
  set_top_captions("Z1");
  const char* left[] = {"Z0PC", "Z0MSR", "Z0LR"};
  const char* right[] = {"Z0CR", "Z0XER", "Z0CTR"};
  for (int k = 0; k < 3; ++k) {
    w.grid[static_cast<size_t>(k)].caption = left[k];
    w.grid[static_cast<size_t>(k + 16)].caption = right[k];
  }
  show_grid_rows(1, 3, true, true);
  show(w.z1_status);
  show(w.z0_status);
  show(w.reset_script);
  hide(w.fpscr);
}

void apply_layout() {
  // The same tab_index means different tabs on the two kinds of device.
  if (dual()) apply_dual_core_layout(cw().tab_index);
  else apply_single_core_layout(cw().tab_index);
  layout_changed();
}

// The core made current for the window's reads; restored at the end.
class core_scope {
 public:
  // Active only when the live device is dual-core. It saves the selected core because core_stopped
  // switches the current core, and the destructor restores it.
  core_scope() : active_(ppc::is_dual_core()), saved_(active_ ? debuginfo::selected_core() : 1) {}
  ~core_scope() {
    if (active_) debuginfo::set_current_core(saved_);
  }
  core_scope(const core_scope&) = delete;
  core_scope& operator=(const core_scope&) = delete;

 private:
  bool active_;
  uint8_t saved_;
};

// A failed read shows X's, so it stays distinct from the dashes of a value that was never read.
std::string shown(const ppc::access_result& r) { return r.ok ? hex(r.value) : unread; }

// The 32 GPRs into the grid, X's for all when their batch failed.
void show_gpr_rows(cpu_window_record& w, const uint32_t (&values)[32], bool ok) {
  // gpr_values takes the raw numbers whatever ok says; only the displayed text depends on ok.
  std::copy(std::begin(values), std::end(values), w.gpr_values.begin());
  for (size_t n = 0; n < 32; ++n) w.grid[n].value = ok ? hex(values[n]) : unread;
}

// The top block, and with `grid` the 32 GPRs into it, in one exchange: each exchange that runs
// instructions on the core ends by putting its own state back.
void read_top_block(const std::array<cpu_pair*, 6>& pairs, cpu_window_record* grid = nullptr) {
  // Passing true fetches the GPRs in the same exchange. PC and MSR come from their own reads, and
  // pairs[2] is MSR and pairs[3] XER, as top_block orders them.
  const ppc::register_block_result r = ppc::read_current_register_block(grid != nullptr);
  pairs[0]->value = shown(ppc::read_current_pc());
  pairs[1]->value = shown(r.cr);
  pairs[3]->value = shown(r.xer);
  pairs[2]->value = shown(ppc::read_current_msr());
  pairs[4]->value = shown(r.lr);
  pairs[5]->value = shown(r.ctr);
  if (grid) show_gpr_rows(*grid, r.gprs, r.gprs_ok);
}

void dash(const std::array<cpu_pair*, 6>& pairs) {
  for (cpu_pair* p : pairs) p->value = dashes;
}

// Leaves that core current, so callers hold a core_scope.
bool core_stopped(uint8_t core) {
  debuginfo::set_current_core(core);
  return ppc::core_mode() == ppc::mode_debug;
}

// Empty when the reset script is disabled. An empty file name falls back to "resetscript.mac", and
// only the file part is shown.
std::string reset_script_name() {
  const auto& r = ppc::reset_connect();
  if (!r.reset_script_enabled) return {};
  return shell::file_part(platform::convert_separators(r.reset_script_file.empty() ? "resetscript.mac" : r.reset_script_file));
}

void refresh_core_status_labels() {
  for (int core : {1, 2}) {
    // The mode stored here is what refresh_cpu_window_on_core_change compares against to decide
    // whether a refresh is due.
    const uint8_t mode = ppc::core_mode_from_status(ppc::target().core(ppc::core_id(core)).once_status);
    cw().shown_core_mode[static_cast<size_t>(core - 1)] = mode;
    auto& label = core == 1 ? cw().z1_status : cw().z0_status;
    const std::string text = core_mode_label(core);
    if (label.value != text) label.value = text;
  }
}

void read_grid() {
  auto& w = cw();
  switch (selected_cpu_tab()) {
    case cpu_tab::general: {
      uint32_t values[32] = {};
      const bool ok = ppc::read_current_gprs(values);
      show_gpr_rows(w, values, ok);
      break;
    }
    case cpu_tab::bit64_1:
    case cpu_tab::bit64_2: {
      // 64BIT-1 covers GPR0..15 and 64BIT-2 covers GPR16..31. For example, on 64BIT-2 with n = 3,
      // GPR19's high word goes to grid[3] and its low word to grid[19].
      const uint32_t first = selected_cpu_tab() == cpu_tab::bit64_1 ? 0 : 16;
      for (uint32_t n = 0; n < 16; ++n) {
        const ppc::wide_access_result v = ppc::read_current_gpr64(first + n);
        w.grid[n].value = v.ok ? hex(static_cast<uint32_t>(v.value >> 32)) : unread;
        w.grid[n + 16].value = v.ok ? hex(static_cast<uint32_t>(v.value)) : unread;
      }
      break;
    }
    case cpu_tab::pc_fifo:
      // Eight calls in a row fill grid[0..7] in call order.
      for (size_t n = 0; n < 8; ++n) w.grid[n].value = shown(ppc::read_pc_fifo_entry());
      break;
    default:
      break;
  }
}

// The current core's 32 general registers beside the General tab's grid, or dashes while it does not stand
// in debug mode. A refresh only notes the core: the registers are read when SNAPSHOT prints them, one
// instruction each on these 32-bit cores, and a step's refresh would pay for them with nobody looking.
void note_current_core_gprs(uint8_t core, bool stopped) {
  auto& w = cw();
  const std::string prefix = core == 1 ? "Z1R" : "Z0R";
  for (size_t n = 0; n < 32; ++n) w.core_gprs[n].caption = prefix + std::to_string(n);
  // When the core is not stopped or output is quiet, core_gprs_core becomes 0 and the values
  // become dashes, so SNAPSHOT reads nothing.
  const bool readable = stopped && !quiet();
  w.core_gprs_core = readable ? core : 0;
  if (!readable)
    for (auto& p : w.core_gprs) p.value = dashes;
}

void read_current_core_gprs() {
  auto& w = cw();
  const uint8_t core = w.core_gprs_core;
  if (core == 0) return;
  core_scope keep;
  const ppc::quiet_window_reads quiet_reads;
  uint32_t values[32] = {};
  const bool stopped = core_stopped(core);
  const bool ok = stopped && ppc::read_current_gprs(values);
  // There are three outcomes: the values, X's when the core stopped but the read failed, or dashes
  // when it is no longer in debug mode.
  for (size_t n = 0; n < 32; ++n) w.core_gprs[n].value = ok ? hex(values[n]) : stopped ? unread : dashes;
}

void refresh_dual_core(cpu_tab tab) {
  auto& w = cw();
  if (tab == cpu_tab::general) {
    // Taken before core_stopped changes the current core, so it still names the core the command
    // chose.
    const uint8_t current = debuginfo::selected_core();
    w.reset_script.value = reset_script_name();
    const bool z1_stopped = core_stopped(1);
    if (z1_stopped) {
      read_top_block(top_block());
    } else {
      dash(top_block());
    }
    // Z0's values go to the grid cells captioned Z0PC, Z0CR, Z0MSR, Z0XER, Z0LR and Z0CTR, in
    // top-block order.
    const std::array<cpu_pair*, 6> z0 = {&w.grid[0], &w.grid[16], &w.grid[1], &w.grid[17], &w.grid[2], &w.grid[18]};
    const bool z0_stopped = core_stopped(2);
    if (z0_stopped) {
      read_top_block(z0);
    } else {
      dash(z0);
    }
    // The hidden rows and the FPSCR pair are not read on this tab.
    for (size_t k = 3; k < 16; ++k) w.grid[k].value = w.grid[k + 16].value = dashes;
    w.fpscr.value = dashes;
    // The stop test already made for the command's current core is reused, so that core is not
    // queried a third time.
    note_current_core_gprs(current, current == 2 ? z0_stopped : z1_stopped);
    refresh_core_status_labels();
    return;
  }
  const uint8_t core = tab == cpu_tab::z1_core ? 1 : 2;
  const bool stopped = core_stopped(core);
  if (stopped) {
    // On a core tab the grid's 32 GPRs come in the top block's exchange, unless output is quiet.
    read_top_block(top_block(), quiet() ? nullptr : &w);
  } else {
    dash(top_block());
  }
  // The pair captioned STATUS shows the mode of the core that core_stopped left current.
  w.fpscr.value = ppc::core_mode_text(ppc::core_mode());
  if (!stopped || quiet())
    for (auto& p : w.grid) p.value = dashes;
}

}  // namespace

void reset_cpu_window() { cpu_window = cpu_window_record{}; }

cpu_tab selected_cpu_tab() {
  const int i = cw().tab_index;
  // On a dual-core device 1 is Z1, 2 is Z0, and anything else, including -1, is General.
  if (dual()) return i == 1 ? cpu_tab::z1_core : i == 2 ? cpu_tab::z0_core : cpu_tab::general;
  switch (i) {
    case 1: return cpu_tab::bit64_1;
    case 2: return cpu_tab::bit64_2;
    case 3: return cpu_tab::basic;
    case 4: return cpu_tab::pc_fifo;
    default: return cpu_tab::general;
  }
}

void cpu_form_create(cpu_window_view& view) {
  reset_cpu_window();
  auto& w = cw();
  w.exists = true;
  w.view = &view;
  // Grid pair k gets selector k + 1; cpu_edit_for maps selectors 1..32 back to registers.
  for (int k = 0; k < 32; ++k) w.grid[static_cast<size_t>(k)].selector = k + 1;
  // Index 0 is the single-core General layout, matching the default device type and tab list.
  apply_single_core_layout(0);
}

void cpu_form_destroy() { reset_cpu_window(); }

void refresh_cpu_window() {
  auto& w = cw();
  if (!w.exists || shell::app_state.exiting) return;
  const uint8_t type = ppc::device().device_type_code;
  if (type != w.cpu_window_device_type) {
    const bool was_dual = dual();
    w.cpu_window_device_type = type;
    // The tab list is rebuilt only when the device switches between single- and dual-core, or when
    // it is empty. tab_index is then clamped so it points at an existing tab.
    if (was_dual != dual() || w.tabs.empty()) {
      w.tabs = dual() ? std::vector<std::string>{"General", "Z1 Core", "Z0 Core"}
                      : std::vector<std::string>{"General", "64BIT-1", "64BIT-2", "Basic", "PC FIFO"};
      if (w.tab_index >= static_cast<int>(w.tabs.size())) w.tab_index = 0;
    }
    apply_layout();
  }
  // Both guards last the whole read. The scope restores the command's core after the dual-core
  // reads switch it.
  core_scope core;
  const ppc::quiet_window_reads quiet_reads;
  const cpu_tab tab = selected_cpu_tab();
  if (dual()) {
    refresh_dual_core(tab);
    values_changed();
    return;
  }
  // The FPSCR is never read on a single-core device: REG shows dashes for it, never a placeholder value
  // (or the dual-core STATUS text) as if it had been read.
  w.fpscr.value = dashes;
  // The General tab's grid comes with the top block, in its exchange.
  const bool grid_readable = !ppc::target_running() && !quiet();
  const bool grid_with_top = grid_readable && tab == cpu_tab::general;
  if (ppc::target_running()) {
    dash(top_block());
  } else {
    read_top_block(top_block(), grid_with_top ? &w : nullptr);
  }
  if (tab == cpu_tab::general) w.reset_script.value = reset_script_name();
  if (!grid_readable) {
    for (auto& p : w.grid) p.value = dashes;
  } else if (!grid_with_top) {
    read_grid();
  }
  values_changed();
}

// A lighter refresh that updates only the PC values. On a dual-core General tab, grid[0] holds
// Z0PC, so it changes too.
void refresh_cpu_window_pc() {
  auto& w = cw();
  if (!w.exists || shell::app_state.exiting) return;
  const cpu_tab tab = selected_cpu_tab();
  if (ppc::target_running()) {
    w.pc.value = dashes;
    if (dual() && tab == cpu_tab::general) w.grid[0].value = dashes;
    values_changed();
    return;
  }
  if (!dual()) {
    w.pc.value = hex(ppc::read_current_pc().value);
    values_changed();
    return;
  }
  core_scope core;
  auto pc_of = [](uint8_t n) { return core_stopped(n) ? hex(ppc::read_current_pc().value) : dashes; };
  if (tab == cpu_tab::general) {
    w.pc.value = pc_of(1);
    w.grid[0].value = pc_of(2);
  } else {
    w.pc.value = pc_of(tab == cpu_tab::z1_core ? 1 : 2);
  }
  values_changed();
}

void refresh_cpu_window_on_core_change() {
  // Refreshes only when a core's mode differs from what the labels last showed; otherwise it does
  // nothing.
  if (!cw().exists || !ppc::is_dual_core()) return;
  for (int core : {1, 2}) {
    const uint8_t mode = ppc::core_mode_from_status(ppc::target().core(ppc::core_id(core)).once_status);
    if (mode != cw().shown_core_mode[static_cast<size_t>(core - 1)]) {
      refresh_cpu_window();
      return;
    }
  }
}

std::string core_mode_label(int core) {
  const auto& c = ppc::target().core(core == 2 ? ppc::core_id::core2 : ppc::core_id::core1);
  const uint8_t mode = ppc::core_mode_from_status(c.once_status);
  std::string text = ppc::core_mode_text(mode);
  // For example, a core in debug mode that runs VLE gets " (VLE)" appended to its mode text.
  if (mode == ppc::mode_debug) text += c.vle ? " (VLE)" : " (BOOKE)";
  return text;
}

void TabControl1Change(int index) {
  cw().tab_index = index;
  apply_layout();
  refresh_cpu_window();
}

// ---- editing ----

cpu_edit cpu_edit_for(int selector) {
  using k = cpu_edit::kind;
  // Selectors 33–35 and 69–71 are the top block, 52 is FPSCR, 80 is the reset script, and 1..32
  // are the grid.
  const cpu_tab tab = selected_cpu_tab();
  if (selector == 80) return {k::script_options, "", ""};
  if (selector == 52) return {k::ask, "FPSCR", "FPSCR "};
  const char* top_names[] = {"PC", "CR", "MSR", "XER", "LR", "CTR"};
  const int top_selectors[] = {33, 34, 35, 69, 70, 71};
  for (int i = 0; i < 6; ++i) {
    if (selector != top_selectors[i]) continue;
    const std::string name = top_names[i];
    if (!dual()) return {k::ask, name, name + " "};
    if (tab == cpu_tab::z0_core) return {k::ask, "Z0" + name, "Z0" + name + " "};
    // Z1 registers use the plain keyword: the dialog says "Z1PC" but the command starts with "PC
    // ".
    return {k::ask, "Z1" + name, name + " "};
  }
  if (selector < 1 || selector > 32) return {};
  if (dual()) {
    if (tab == cpu_tab::general) {
      const char* names[] = {"Z0PC", "Z0MSR", "Z0LR"};
      const char* right[] = {"Z0CR", "Z0XER", "Z0CTR"};
      // On the dual-core General tab only the Z0 top-block cells can be edited; the other grid
      // selectors give nothing.
      if (selector >= 1 && selector <= 3) return {k::ask, names[selector - 1], std::string(names[selector - 1]) + " "};
      if (selector >= 17 && selector <= 19) return {k::ask, right[selector - 17], std::string(right[selector - 17]) + " "};
      return {};
    }
    const std::string n = std::to_string(selector - 1);
    if (tab == cpu_tab::z1_core) return {k::ask, "Z1 GPR" + n, "R" + n + " "};
    return {k::ask, "Z0 GPR" + n, "Z0R" + n + " "};
  }
  switch (tab) {
    case cpu_tab::pc_fifo:
      return {};
    case cpu_tab::bit64_1:
    case cpu_tab::bit64_2: {
      const bool high = selector <= 16;
      // For example, on 64BIT-2 selector 5 is a high half with n = 20, giving "R20H ", while
      // selector 21 is the low half of the same register, giving "R20 ".
      const int n = tab == cpu_tab::bit64_1 ? (high ? selector - 1 : selector - 17) : (high ? selector + 15 : selector - 1);
      const std::string s = std::to_string(n);
      if (high) return {k::ask, "GPR" + s + " - High 32 Bits of", "R" + s + "H "};
      return {k::ask, "GPR" + s + " - Low 32 Bits of", "R" + s + " "};
    }
    default: {
      const std::string s = std::to_string(selector - 1);
      return {k::ask, "GPR" + s, "R" + s + " "};
    }
  }
}

void Label1DblClick(int selector) {
  const cpu_edit e = cpu_edit_for(selector);
  if (e.action == cpu_edit::kind::script_options) {
    shell::main_window_actions().show_script_options();
    return;
  }
  if (e.action != cpu_edit::kind::ask) return;
  // The FPSCR is edited only while this MSR bit is set; otherwise the double click does nothing.
  if (selector == 52 && !(ppc::read_current_msr().value & 0x2000)) return;
  std::string value;
  if (!platform::dialogs().input_box("Change " + e.name + " Value", "New Value", value)) return;
  // The keyword already ends in a blank, so "R5 " plus the answer "1234" runs "R5 1234".
  shell::run_command_text(e.keyword + shell::trim_blanks(value));
}

// ---- text output ----

namespace {
std::string pair_text(const cpu_pair& p) { return p.caption + " " + p.value; }
}  // namespace

void print_cpu_registers() {
  auto& w = cw();
  if (dual()) {
    // The core the command names ("Z0 REG" makes core 2 current): its registers, whatever tab is shown.
    const uint8_t core = debuginfo::selected_core();
    const std::string z = core == 2 ? "Z0" : "Z1";
    std::array<cpu_pair, 6> p{cpu_pair{z + "PC"}, cpu_pair{z + "CR"}, cpu_pair{z + "MSR"},
                              cpu_pair{z + "XER"}, cpu_pair{z + "LR"}, cpu_pair{z + "CTR"}};
    const std::array<cpu_pair*, 6> pairs{&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]};
    {
      core_scope keep;
      // The pairs keep their dashes while the target runs or the core is not in debug mode.
      if (!ppc::target_running() && core_stopped(core)) read_top_block(pairs);
    }
    const cpu_pair status{"STATUS", core_mode_label(core)};
    shell::status_writeln(pair_text(p[0]) + "   " + pair_text(p[1]) + "   " + pair_text(p[2]) + "   " +
                          pair_text(status));
    shell::status_writeln(pair_text(p[3]) + "   " + pair_text(p[4]) + "   " + pair_text(p[5]));
    return;
  }
  shell::status_writeln(pair_text(w.pc) + "   " + pair_text(w.cr) + "   " + pair_text(w.msr) + "   " + pair_text(w.fpscr));
  shell::status_writeln(pair_text(w.xer) + "   " + pair_text(w.lr) + "   " + pair_text(w.ctr));
}

void snapshot_cpu_window() {
  auto& w = cw();
  shell::log_boxed_line(std::string(78, '*'));
  shell::log_boxed_line(w.caption + " - SNAPSHOT");
  shell::log_boxed_line(pair_text(w.pc) + "   " + pair_text(w.cr));
  shell::log_boxed_line(pair_text(w.msr) + "   " + pair_text(w.xer));
  shell::log_boxed_line(pair_text(w.lr) + "   " + pair_text(w.ctr));
  // Tabs beyond 2 (Basic and PC FIFO, single-core only) log just the top block.
  if (w.tab_index > 2) return;
  if (dual() && selected_cpu_tab() == cpu_tab::general) {
    // Z0's three rows, then the current core's registers in the place of the hidden rows.
    read_current_core_gprs();
    for (size_t k = 0; k < 3; ++k) shell::log_boxed_line(pair_text(w.grid[k]) + "   " + pair_text(w.grid[k + 16]));
    for (size_t k = 0; k < 16; ++k)
      shell::log_boxed_line(pair_text(w.core_gprs[k]) + "   " + pair_text(w.core_gprs[k + 16]));
    return;
  }
  // The grid is logged as the last refresh left it.
  for (size_t k = 0; k < 16; ++k) shell::log_boxed_line(pair_text(w.grid[k]) + "   " + pair_text(w.grid[k + 16]));
}

}  // namespace zdb::windows
