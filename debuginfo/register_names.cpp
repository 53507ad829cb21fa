/*
 * Turns register numbers from debug information into names, and reads registers and memory of the
 * stopped target for symbol lookup. Formats 3 and 4 decode DWARF numbers by range; every other
 * format maps a number through the 256-entry enumeration that load_register_enumerations fills
 * from the ini file. Each read goes through the installed symbol_target via checked, which on
 * failure sets io695_state.read_failed and yields 0, so the caller clears the flag before a lookup
 * and tests it after. Until the enumeration is loaded, every entry is 32, so IEEE-695 names read
 * "Unknown" and reads fail.
 */
#include "debuginfo/register_names.h"

#include <algorithm>
#include <filesystem>

#include "debuginfo/debug_store.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "shell/app_state.h"

namespace zdb::debuginfo {

io695_state_record io695_state;

void reset_io695_state() { io695_state = io695_state_record{}; }
void clear_read_failed() { io695_state.read_failed = false; }
platform::service<SymbolTarget> symbol_target("debuginfo::symbol_target", "the symbol lookup's target");

namespace {

// Kept in ascending order because known_spr binary-searches it.
constexpr uint16_t known_sprs[] = {
    0,   1,   4,   5,   8,   9,   18,  19,  22,  25,  26,  27,  58,  59,  61,  62,  63,  256, 268, 269,
    272, 273, 274, 275, 276, 277, 278, 279, 280, 282, 284, 285, 286, 287, 304, 308, 309, 310, 312, 313,
    314, 315, 316, 317, 336, 340, 401, 402, 403, 404, 405, 406, 407, 408, 410, 411, 412, 413, 414, 415,
    512, 515, 528, 529, 530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 540, 541, 561, 562, 572, 574,
    575, 624, 625, 626, 627, 628, 630, 688, 689, 1008, 1009, 1010, 1012, 1013, 1015, 1016, 1023};
static_assert(std::size(known_sprs) == 97);

bool known_spr(uint32_t s) { return std::binary_search(std::begin(known_sprs), std::end(known_sprs), s); }
bool dwarf_numbering() {
  const uint8_t f = get_debug_format();
  return f == 3 || f == 4;
}

// The value the read left in v is thrown away on failure: the caller always sees 0, with the flag
// set.
template <class F>
uint32_t checked(F&& read) {
  uint32_t v = 0;
  if (!read(symbol_target(), v)) {
    io695_state.read_failed = true;
    return 0;
  }
  return v;
}

// Searches the program folder first, then the data folder, skipping an empty one; returns an empty
// path when neither holds the file.
std::filesystem::path find_register_ini() {
  for (const std::filesystem::path& folder :
       {std::filesystem::path(shell::app_state.program_folder), platform::data_folder()}) {
    if (folder.empty()) continue;
    if (auto p = platform::find_existing_path(register_ini_name, folder)) return *p;
  }
  return {};
}

}  // namespace

bool load_register_enumerations() {
  auto& e = io695_state.register_enumeration;
  // Refilled so that a reload drops earlier mappings; a number no key names stays at 32.
  e.fill(32);
  const std::filesystem::path path = find_register_ini();
  // Without the file every key reads its default, as the reader of a missing file answers.
  platform::IniFile ini(path.empty() ? std::filesystem::path("/nonexistent") / register_ini_name : path);
  for (uint8_t n = 0; n < 32; ++n) {
    // Register 0's key is spelled "RO", the others R1 to R31; a key R5 = 12 sets entry 12 to 5.
    const std::string key = n == 0 ? "RO" : "R" + std::to_string(n);
    const int32_t v = ini.read_integer("PowerPC", key, 255);
    // A number outside the table would index past it: such a key is ignored.
    if (v >= 0 && v <= 255) e[static_cast<size_t>(v)] = n;
  }
  // A size outside 1..255 is not applied, so the store keeps the size it had.
  const int32_t small = ini.read_integer("PowerPC", "small_pointer_byte_size", 2);
  const int32_t large = ini.read_integer("PowerPC", "large_pointer_byte_size", 4);
  if (small > 0 && small <= 255) set_small_pointer_byte_size(static_cast<uint8_t>(small));
  if (large > 0 && large <= 255) set_large_pointer_byte_size(static_cast<uint8_t>(large));
  // The defaults above are applied even when the file is missing; only the result tells the two
  // cases apart.
  return !path.empty();
}

std::string get_dwarf_register_name(uint32_t n) {
  if (n <= 31) return "GPR" + std::to_string(n);
  if (n <= 63) return "FPR" + std::to_string(n - 32);
  if (n == 64) return "CCR";
  if (n == 65) return "FPSCR";
  if (n == 66) return "MSR";
  if (n == 99) return "ACC";
  // Special registers start at 100: n = 108 gives "SPR8", because 8 is in the table; 1200 to 1231
  // are upper halves of GPRs. Any other number gives an empty name.
  if (n >= 100 && known_spr(n - 100)) return "SPR" + std::to_string(n - 100);
  if (n >= 1200 && n <= 1231) return "MSB GPR" + std::to_string(n - 1200);
  return "";
}

std::string get_register_name(int32_t number) {
  if (dwarf_numbering()) return get_dwarf_register_name(static_cast<uint32_t>(number));
  // Only the low byte indexes the table, so 0x105 reads entry 5.
  const uint8_t g = io695_state.register_enumeration[static_cast<uint32_t>(number) & 0xFF];
  return g < 32 ? "R" + std::to_string(g) : "Unknown";
}

uint32_t read_debug_register(uint32_t n) {
  if (!dwarf_numbering()) {
    const uint8_t g = io695_state.register_enumeration[n & 0xFF];
    // No GPR is mapped: the read fails without asking the target.
    if (g >= 32) {
      io695_state.read_failed = true;
      return 0;
    }
    return checked([g](SymbolTarget& t, uint32_t& v) { return t.read_gpr(g, v); });
  }
  if (n <= 31) return checked([n](SymbolTarget& t, uint32_t& v) { return t.read_gpr(n, v); });
  if (n == 64) return checked([](SymbolTarget& t, uint32_t& v) { return t.read_cr(v); });
  if (n == 66) return checked([](SymbolTarget& t, uint32_t& v) { return t.read_msr(v); });
  if (n >= 100 && known_spr(n - 100))
    return checked([n](SymbolTarget& t, uint32_t& v) { return t.read_spr(n - 100, v); });
  if (n >= 1200 && n <= 1231)
    return checked([n](SymbolTarget& t, uint32_t& v) { return t.read_gpr_high(n - 1200, v); });
  // FPRs, FPSCR and ACC: these cores have none the debugger can read; any other number names nothing.
  io695_state.read_failed = true;
  return 0;
}

uint32_t read_general_register(uint32_t n) {
  return checked([n](SymbolTarget& t, uint32_t& v) { return t.read_gpr(n, v); });
}

// A narrow read widened to the common result.
template <class T>
uint32_t narrow_read(uint32_t address, bool (SymbolTarget::*read)(uint32_t, T&)) {
  return checked([&](SymbolTarget& t, uint32_t& v) {
    T x = 0;
    const bool ok = (t.*read)(address, x);
    v = x;
    return ok;
  });
}

uint16_t symbol_read_byte(uint32_t address) {
  return static_cast<uint16_t>(narrow_read<uint8_t>(address, &SymbolTarget::read_byte));
}

uint16_t symbol_read_word(uint32_t address) {
  return static_cast<uint16_t>(narrow_read<uint16_t>(address, &SymbolTarget::read_word));
}

uint32_t symbol_read_long(uint32_t address) {
  return checked([address](SymbolTarget& t, uint32_t& v) { return t.read_long(address, v); });
}

// Neither goes through checked: they never set read_failed.
uint32_t get_current_pc() { return symbol_target().current_pc(); }
bool symbol_target_running() { return symbol_target().target_running(); }

}  // namespace zdb::debuginfo
