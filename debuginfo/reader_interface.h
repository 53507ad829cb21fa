// The reader modules' entry points as the load front end drives them. Entries take no
// arguments: they work through the current core's loader state (debug_store.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace zdb::debuginfo {

inline constexpr uint8_t reader_slots = 4;  // 1 S-record/MAP, 2 IEEE-695, 3 ELF/DWARF, 4 ImageCraft

struct debug_dll_entries {
  std::function<void()> set_name;     // sets the loader name
  std::function<void()> error_text;   // load error number -> load error text
  std::function<void()> load;         // next object record; length 0 = no more data
  std::function<void()> open;         // opens and checks the load file; load error 0 = ok
  std::function<void()> close;        // closes whatever is open; safe when nothing is
  std::function<void()> debug;        // reads the debug information into the store
  std::function<std::string()> describe;  // the open dialog's filter text
  // The format test; empty for readers whose open entry is their test. Leaves nothing open.
  std::function<void()> test;
};

// One core's reader interface, indexed by reader number - 1.
struct debug_dll_table {
  std::array<debug_dll_entries, reader_slots> readers;
};

// The readers announce themselves here at program start; every core's store copies this
// table when it is initialised.
void register_debug_reader(uint8_t reader_number, debug_dll_entries entries);
const debug_dll_table& registered_debug_readers();
void reset_registered_debug_readers();

}  // namespace zdb::debuginfo
