/*
 * Builds the MMU map window's text. fill_mmu_map reads the TLB entries from the target, sets the
 * label and grey state on dual-core targets from the top bit of MMUCSR0, formats one line per
 * entry from its MAS1..MAS3 and tells the view. show_mmu_map refills before showing; dump_mmu_map
 * prints the last filled lines, trimmed, under the column header. Every entry point does nothing
 * without a view.
 */
#include "windows/mmu_map.h"

#include "shell/messages.h"
#include "shell/strutil.h"
#include "ppc/device_ident.h"
#include "ppc/target_operations.h"

namespace zdb::windows {

namespace {

mmu_map_record g_mmu;

constexpr uint32_t mas1_valid = 0x80000000;
constexpr uint32_t mas2_vle = 0x20, mas2_write_through = 0x10, mas2_cache_inhibit = 0x08;

std::string range_text(uint32_t page, uint32_t size) {
  return "$" + shell::hex_long(page) + "-$" + shell::hex_long(page + size - 1) + "    ";
}

}  // namespace

mmu_map_record& mmu_map() { return g_mmu; }
void set_mmu_map_view(mmu_map_view* view) { g_mmu.view = view; }
void reset_mmu_map() { g_mmu = {}; }

uint32_t tlb_page_size(uint32_t tsiz) {
  static constexpr uint32_t sizes[10] = {0,        0x1000,    0x4000,    0x10000,   0x40000,
                                         0x100000, 0x400000,  0x1000000, 0x4000000, 0x10000000};
  // TSIZ 0 and values above 9 give 0; for example, 3 gives 0x10000, shown as 64KB.
  return tsiz >= 1 && tsiz <= 9 ? sizes[tsiz] : 0;
}

std::string tlb_page_size_text(uint32_t tsiz) {
  static constexpr const char* texts[10] = {"", "4KB", "16KB", "64KB", "256KB", "1MB", "4MB", "16MB", "64MB", "256MB"};
  return tsiz >= 1 && tsiz <= 9 ? texts[tsiz] : "";
}

std::string tlb_entry_line(uint32_t entry, uint32_t mas1, uint32_t mas2, uint32_t mas3) {
  std::string line = shell::pad_right("TLB" + std::to_string(entry), 8);
  if (!(mas1 & mas1_valid)) return line + "Invalid   ";
  // TSIZ sits in bits 8..11 of MAS1; for example, MAS1 0x80000500 is a valid 1MB page.
  const uint32_t tsiz = (mas1 >> 8) & 0xF;
  const uint32_t size = tlb_page_size(tsiz);  // wraps: a size of 0 ends one below the start
  line += "Valid     ";
  // The virtual page comes from MAS2 and the physical one from MAS3, each keeping the top 20 bits.
  line += range_text(mas2 & 0xFFFFF000, size);
  line += range_text(mas3 & 0xFFFFF000, size);
  line += shell::pad_right(tlb_page_size_text(tsiz), 7);
  line += mas2 & mas2_vle ? "Yes   " : "No    ";
  // The cache-inhibit bit set means the page is shown as not cacheable.
  line += mas2 & mas2_cache_inhibit ? "No       " : "Yes      ";
  line += mas2 & mas2_write_through ? "Yes    " : "No     ";
  return line;
}

void fill_mmu_map() {
  if (!g_mmu.view) return;
  const ppc::tlb_read_result r = ppc::read_tlb_entries();
  g_mmu.label_visible = ppc::is_dual_core();
  // The list is grey only on a dual-core target with the top bit of MMUCSR0 set.
  g_mmu.grey = g_mmu.label_visible && (r.mmucsr0 & 0x80000000);
  g_mmu.label = !g_mmu.label_visible ? "" : g_mmu.grey ? mmu_bypassed_text : mmu_enabled_text;
  g_mmu.lines.clear();
  for (const auto& e : r.entries) g_mmu.lines.push_back(tlb_entry_line(e.entry, e.mas1, e.mas2, e.mas3));
  g_mmu.view->lines_changed();
}

void show_mmu_map() {
  if (!g_mmu.view) return;
  fill_mmu_map();
  g_mmu.view->show_window();
}

void dump_mmu_map() {
  if (!g_mmu.view) return;
  shell::status_writeln(mmu_dump_header);
  // These are the lines of the last fill; the target is not read again.
  for (const auto& line : g_mmu.lines) shell::status_writeln(shell::trim_blanks(line));
}
}  // namespace zdb::windows
