// The MMU map window: one fixed-width line per TLB1 entry, read from the stopped core, and its dump
// to the command window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdb::windows {

inline constexpr const char* mmu_map_caption = "MMU Table Registers";
inline constexpr const char* mmu_dump_header =
    "TLB #   Valid?    Virtual Address        Physical Address       Size   VLE  Cacheable Write Thru";
inline constexpr const char* mmu_enabled_text = "The MMU is enabled for use by the Z1 core.";
inline constexpr const char* mmu_bypassed_text =
    "The MMU is currently bypassed. The following translations are not used. (See MMUCSR0)";

class mmu_map_view {
 public:
  virtual ~mmu_map_view() = default;
  virtual void lines_changed() = 0;  // lines, label and font colour
  virtual void show_window() = 0;
};

struct mmu_map_record {
  std::vector<std::string> lines;
  bool label_visible = false;
  std::string label;
  bool grey = false;  // the list font: grey while the MMU is bypassed
  mmu_map_view* view = nullptr;  // set while the form exists
};
mmu_map_record& mmu_map();
// The form that shows it, while one exists.
void set_mmu_map_view(mmu_map_view* view);
void reset_mmu_map();

// One entry's line from its MAS1..3.
std::string tlb_entry_line(uint32_t entry, uint32_t mas1, uint32_t mas2, uint32_t mas3);
// The page size in bytes and its text for a TSIZ value (0 and "" when the MMU has no such size).
uint32_t tlb_page_size(uint32_t tsiz);
std::string tlb_page_size_text(uint32_t tsiz);

// Nothing happens without the window.
void fill_mmu_map();
void show_mmu_map();
void dump_mmu_map();

}  // namespace zdb::windows
