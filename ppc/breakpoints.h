#pragma once
// Up to seven breakpoints and fifty counter points on instruction addresses. Entries 1..4 use
// IAC1..IAC4 while hardware breakpoints are on; the others are breakpoint opcodes written into the
// code while the target runs. Each entry knows whether it is in the target, so that removal puts
// back only what insertion changed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zdb::ppc {

struct breakpoint_record {
  uint32_t address = 0;
  uint32_t source_file = 0;
  uint16_t source_line = 0;
  uint32_t saved_instruction = 0;
  uint16_t count = 1;
  uint16_t reload = 1;
  bool inserted = false;
  // The core whose code it is (the dual-core device: 1 Z1, 2 Z0), else 0. Its word goes into the memory
  // that core runs at the address: Z0's at the physical address, Z1's where its TLB maps it.
  uint8_t core = 0;
  bool half = false;  // the half-word opcode (VLE code), not the word; decided again at each insertion
  // Z1's word: the physical address its TLB gave when last read, for the Nexus port while Z1 runs.
  uint32_t physical = 0;
  bool physical_known = false;
};

struct counter_point_record {
  uint32_t address = 0;
  uint32_t saved_instruction = 0;
  uint32_t hits = 0;
  bool inserted = false;
  uint8_t core = 0;
  bool half = false;
  uint32_t physical = 0;
  bool physical_known = false;
};

constexpr int max_breakpoints = 7;
constexpr int max_counter_points = 50;
constexpr uint32_t breakpoint_opcode = 0x00000000;
constexpr uint32_t dbcr0_iac1 = 0x00800000;

struct breakpoint_state {
  std::array<breakpoint_record, max_breakpoints + 1> table{}; // 1..7
  uint8_t breakpoint_count = 0;
  int found_breakpoint_index = 0;
  bool hardware_breakpoints_on = false;
  bool breakpoints_inserted = false;
  bool core_was_running[3] = {};
  std::array<counter_point_record, max_counter_points + 1> counters{}; // 1..50
  int counter_point_count = 0;
  int found_counter_index = 0;
  uint32_t dbcr0_base = 0; // IAC enables; every start writes it OR'd with EDM and TRAP
};

breakpoint_state& breakpoints();
void reset_breakpoint_state();

bool find_breakpoint(uint32_t address);
bool is_breakpoint(uint32_t address);
bool is_hardware_breakpoint(uint32_t address);
bool is_software_breakpoint(uint32_t address);
bool breakpoints_defined();
bool breakpoint_at_source_line(uint16_t file, uint32_t line);
bool find_counter_point(uint32_t address);
bool is_counter_point(uint32_t address);

bool add_breakpoint(uint32_t address, uint32_t count);
void remove_breakpoint(uint32_t address);
void list_breakpoints();
bool add_counter_point(uint32_t address);
void remove_counter_point();
// Counts a pass of the breakpoint at address: true when none stands there or its count ran out
// (the count is then reloaded).
bool count_down_breakpoint(uint32_t address);
// The same for the entry with that table index.
bool count_down_entry(int index);

void write_breakpoint_opcode(uint32_t address, uint32_t word);
// The code a software breakpoint replaces: in Book E code the instruction word; in VLE code only the
// half-word at the address, which the core takes as the breakpoint (se_illegal, 0x0000) whatever the
// instruction's length, so that the instruction behind a 16-bit one stays intact. `word` carries a
// half-word in its upper 16 bits. Through the current core.
uint32_t read_code(uint32_t address, bool half);
void put_code(uint32_t address, uint32_t word, bool half);
// Saves the code at the address and writes the opcode, read back; false (the code put back) when it
// did not stick.
bool plant_opcode(uint32_t address, bool half, uint32_t& saved);
// The code of a word of the table, in the memory its core runs at its address: through that core while
// it is stopped, else through the Nexus port at the physical address. access_error when neither reaches it.
struct code_place {
  uint8_t core = 0;
  uint32_t address = 0;
  uint32_t physical = 0;
  bool physical_known = false;
};
// Writes a probe word over the word at the place and reads it back, the code put back after: true when
// it took.
bool software_breakpoint_possible(code_place at);
code_place place_of(const breakpoint_record& e);
code_place place_of(const counter_point_record& c);
uint32_t read_code_at(const code_place& at, bool half);
void put_code_at(const code_place& at, uint32_t word, bool half);
// The TLB of the core that has the MMU (Z1 of the dual-core device), as its fetches see it: read
// only while that core is in debug mode.
struct code_pages {
  bool known = false;
  bool translation_off = false;  // the dual-core device's translation is off: Z1 fetches Book E everywhere
  uint32_t pid = 0, msr = 0;
  std::vector<uint32_t> mas1, mas2, mas3;
};
// As far as the wanted addresses need: entries are read in order until each has its match.
code_pages read_code_pages(const std::vector<uint32_t>& wanted);
enum class page_kind { book_e, vle, unmapped, unknown };
page_kind code_page(const code_pages& p, uint32_t address);
// The physical address a fetch of the MMU core reaches at the address; false when no entry maps it or the
// TLB is not known.
bool code_physical(const code_pages& p, uint32_t address, uint32_t& physical);
// The form of a breakpoint word at the address for the core whose code it is (`core`, 0 on a single
// core): Z0 runs VLE only and takes the half-word wherever it is; Z1 and the single core take the form
// of the page they fetch it from: a Book E page the word, a VLE page the half-word. Where the TLB cannot
// be read, or Z1's program lies where its TLB maps nothing, the word: it stops a core of either kind.
// `why` is then the line that says so (empty otherwise).
bool half_word_form(uint32_t address, uint8_t core, const code_pages& p, std::string& why);
// Decides it for a new entry (BR, COUNTER, GOTIL), reading the TLB, and says a disagreement under `what`.
bool decide_form(const char* what, uint32_t address, uint8_t core);
// The core whose loaded program has a source line at the address (the dual-core device), else 0.
uint8_t program_core_at(uint32_t address);
// The core whose code a new entry at the address is (the dual-core device), else 0: the core whose
// program has a line there; else the core it was typed on, but never Z1 where Z1's TLB maps nothing.
uint8_t owner_core_at(uint32_t address);
// The inserted breakpoint or counter word that a core (0 on the single core) standing at `stood` ran
// into: the same memory as the code it stopped on, whichever address either names it by (a TLB alias).
// `second_half`: a Book E word 2 bytes back that a VLE core entered on its second half.
struct word_hit {
  int breakpoint = 0;    // table index, or 0
  int counter = 0;       // counter index, or 0
  uint32_t address = 0;  // the entry's own address
};
bool find_word_hit(uint8_t core, bool vle, uint32_t stood, bool second_half, word_hit& hit);
void insert_breakpoints();
void remove_breakpoints();
void insert_counter_points();
void remove_counter_points();
// Puts back every breakpoint and counter-point word still in target memory, each read back; the
// addresses whose word did not come back. Nothing is left marked as inserted.
std::vector<uint32_t> restore_breakpoint_words();
void enable_hardware_breakpoints();
void set_hardware_breakpoint(uint32_t address, uint32_t count, int n);
void clear_hardware_breakpoint(int n);

// BR and COUNTER with parameter 2 converted (value, converted).
void breakpoint_command(uint32_t address, bool converted, uint32_t count, bool count_converted);
void counter_point_command(uint32_t address);

} // namespace zdb::ppc
