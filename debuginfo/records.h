// The records that readers put into a core's debug-information store and that lookups return.
// Symbols carry links (list neighbours while a file is being read, tree children once the store has
// built its trees) as 32-bit record references (record_arena.h) that read like pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <compare>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "debuginfo/record_arena.h"

namespace zdb::debuginfo {

using dyn_lw_array = std::vector<uint32_t>;
using dyn_bool_array = std::vector<bool>;
using array_dyn_lw_array = std::vector<dyn_lw_array>;

inline constexpr size_t max_object_data = 256;   // one object record's data bytes
inline constexpr size_t max_more_bytes = 4096;   // one detail block's raw bytes
inline constexpr size_t max_short_string = 255;  // names are cut to this

struct object_record {
  uint32_t address = 0;
  uint16_t length = 0;
  object_record* next = nullptr;
  std::span<const uint8_t> data;  // length bytes, in the store's object byte arena
};

struct debug_file_record {
  std::string name;
  std::string folder;  // the unit's compilation folder, when the debug information names one
};

// Line rows and address records live in address order in the store's sorted_records: no links.
// A row's file and line share one word: nearly every program's numbers fit in it. A row whose numbers
// do not refers to them, kept aside in the store's record chunks (an even reference: the pair is
// 8-byte aligned, and a packed word is odd).
struct alignas(8) debug_line_numbers {
  uint32_t file_number = 0;
  uint32_t line_number = 0;
};
struct debug_line_record {
  static constexpr uint32_t file_bits = 12;
  static constexpr uint32_t line_bits = 19;
  static constexpr bool packs(uint32_t file, uint32_t line) noexcept {
    return ((file >> file_bits) | (line >> line_bits)) == 0;
  }
  static constexpr uint32_t packed(uint32_t file, uint32_t line) noexcept {
    return line << (file_bits + 1) | file << 1 | 1;
  }

  uint32_t address = 0;
  uint32_t numbers = 1;  // packed (odd), or the reference of a debug_line_numbers (even)

  uint32_t file_number() const noexcept {
    return numbers & 1 ? (numbers >> 1) & ((uint32_t{1} << file_bits) - 1) : kept()->file_number;
  }
  uint32_t line_number() const noexcept { return numbers & 1 ? numbers >> (file_bits + 1) : kept()->line_number; }

 private:
  const debug_line_numbers* kept() const noexcept { return static_cast<const debug_line_numbers*>(record_at(numbers)); }
};
static_assert(sizeof(debug_line_record) <= 8, "a line record grew");

struct debug_symbol_record;
class symbol_chain_index;

// A symbol's name. The store keeps each distinct name once, with the same-name chain of the
// symbols that carry it; a record holds only a reference. Reads like a const std::string.
// A name's place in the name list and tree is kept here, once for the name, not in each of its
// symbols: only the list member (the head of its same-name chain) has one.
struct symbol_name_entry {
  std::string text;
  symbol_chain_index* chain = nullptr;
  mutable record_ref<debug_symbol_record> left;  // the list member's links
  mutable record_ref<debug_symbol_record> right;
};
class symbol_name {
 public:
  constexpr symbol_name() noexcept = default;
  explicit symbol_name(const symbol_name_entry* entry) noexcept : entry_(entry) {}
  const symbol_name_entry* entry() const noexcept { return entry_; }
  const std::string& str() const noexcept {
    const symbol_name_entry* e = entry_;
    return e ? e->text : empty_text();
  }
  operator const std::string&() const noexcept { return str(); }
  operator std::string_view() const noexcept { return str(); }
  const char* c_str() const noexcept { return str().c_str(); }
  const char* data() const noexcept { return str().data(); }
  size_t size() const noexcept { return str().size(); }
  size_t length() const noexcept { return str().size(); }
  bool empty() const noexcept { return str().empty(); }
  char operator[](size_t i) const noexcept { return str()[i]; }
  auto begin() const noexcept { return str().begin(); }
  auto end() const noexcept { return str().end(); }
  std::string substr(size_t pos = 0, size_t n = std::string::npos) const { return str().substr(pos, n); }
  int compare(std::string_view other) const noexcept { return std::string_view(str()).compare(other); }
  friend bool operator==(const symbol_name& a, const symbol_name& b) noexcept { return a.str() == b.str(); }
  friend std::ostream& operator<<(std::ostream& os, const symbol_name& n) { return os << n.str(); }
  friend bool operator==(const symbol_name& a, std::string_view b) noexcept { return std::string_view(a.str()) == b; }
  friend bool operator==(const symbol_name& a, const char* b) noexcept { return std::string_view(a.str()) == b; }
  friend auto operator<=>(const symbol_name& a, std::string_view b) noexcept { return std::string_view(a.str()) <=> b; }
  friend std::string operator+(const symbol_name& a, std::string_view b) { return std::string(a.str()).append(b); }
  friend std::string operator+(const symbol_name& a, const char* b) { return std::string(a.str()).append(b); }
  friend std::string operator+(const symbol_name& a, char b) { return std::string(a.str()) + b; }
  friend std::string operator+(std::string a, const symbol_name& b) { return a.append(b.str()); }
  friend std::string operator+(const char* a, const symbol_name& b) { return std::string(a).append(b.str()); }

 private:
  static const std::string& empty_text() noexcept {
    static const std::string empty;
    return empty;
  }
  record_ref<const symbol_name_entry> entry_;
};

// Detail block of a type, or of a symbol (then only more_length, pointer_size and more_bytes
// are used: a DWARF location expression and its address size).
struct debug_more_record {
  uint16_t more_length = 0;
  uint8_t pointer_size = 0;
  // The type pointed to ("O", "P"), named ("T") or qualified ("n"): not the kind of this type.
  uint32_t referenced_type = 0;
  store_list<uint32_t> values;                   // "N": enumerator values
  // "N" enumerators, "S"/"U" members, "Z" bound variables: the store's one copy of each text, for
  // the same member and enumerator names recur in every unit that includes a header.
  store_list<symbol_name> names;
  uint32_t element_type = 0;                     // "Z"
  uint32_t byte_size = 0;                        // object size; for "Z" one element's
  uint32_t total_size = 0;                       // "Z"
  store_list<uint32_t> member_types;             // "S"/"U": type per member; "Z": bound per dimension
  store_list<uint8_t> flags;                     // "Z": bound completed by a variable (0 or 1)
  store_list<store_list<uint32_t>> member_locations;  // "S": location expression bytes per member
  // "S"/"U" bitfields, per member (0 = the whole object): width in bits, and the offset of its
  // most significant bit from the most significant bit of its storage unit.
  store_list<uint32_t> member_bit_sizes;
  store_list<uint32_t> member_bit_offsets;
  store_list<uint8_t> more_bytes;                // more_length bytes
};
static_assert(sizeof(void*) != 8 || sizeof(debug_more_record) <= 88, "a type detail block grew");

// Extra information a reader hangs on a symbol (ELF: the enclosing function's frame base).
// A function symbol that stands for an inlined copy carries an extra record of this type.
inline constexpr uint16_t extra_inlined_call = 1;
struct debug_extra_record {
  uint16_t type = 0;
  std::unique_ptr<debug_extra_record> next;
  std::vector<uint8_t> data;  // its length is the record's length
  debug_extra_record() = default;
  debug_extra_record(const debug_extra_record&) = delete;
  // A long chain is released one record after the other, not by recursion.
  ~debug_extra_record() {
    for (auto rest = std::move(next); rest;) rest = std::move(rest->next);
  }
};

void note_scope_change(debug_symbol_record* record);

// A detail block or extra chain in the store's record chunks, released with the store's records.
// A symbol's is one copy of each distinct content that symbols share (most locals of a program have
// equal location expressions and frame bases): read it, never change it. Reads like the owning
// pointer it replaces.
template <class T>
class shared_detail {
 public:
  constexpr shared_detail() noexcept = default;
  constexpr shared_detail(std::nullptr_t) noexcept {}
  explicit shared_detail(T* p) noexcept : p_(p) {}
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_.value() != 0; }
  friend bool operator==(const shared_detail& a, std::nullptr_t) noexcept { return a.p_.value() == 0; }
  friend bool operator==(const shared_detail& a, const shared_detail& b) noexcept {
    return a.p_.value() == b.p_.value();
  }

 private:
  record_ref<T> p_;
};

// Where a symbol is: its scope, its address and its extra chain (a local's frame base). The store
// keeps each distinct one once (the locals of one frame range share theirs): a symbol refers to it
// and never changes it.
struct symbol_place {
  uint32_t scope_low = 0;
  uint32_t scope_high = 0;  // inclusive
  uint32_t address = 0;
  shared_detail<debug_extra_record> extra;
};
enum class place_part { scope_low, scope_high, address };
// The store's place equal to `place` (a reference, 0 for all zeros) but with that part changed.
// Throws std::bad_alloc.
uint32_t changed_place(uint32_t place, place_part part, uint32_t value);

// A reference to a symbol's place, as a record is built from its fields.
struct place_ref {
  uint32_t value = 0;
};

// One part of a symbol's place: reads like a plain 32-bit value; a scope bound also assigns like
// one. Readers may complete a scope after the symbol was stored: the record then refers to the
// store's place with the new bound, and the store is told, whose same-name chains depend on the
// current widths. The parts exist only inside a record (no copies): the record is found from the
// part's own place in it.
template <place_part Part>
class place_field {
 public:
  place_field() noexcept = default;
  place_field(place_ref place) noexcept : ref_(place.value) {}
  // An address, never assigned, may be copied out (it reads the same place); a bound may not.
  place_field(const place_field&) requires(Part == place_part::address) = default;
  place_field(const place_field&) requires(Part != place_part::address) = delete;
  operator uint32_t() const noexcept {
    const auto* p = static_cast<const symbol_place*>(record_at(ref_));
    if (!p) return 0;
    if constexpr (Part == place_part::scope_low)
      return p->scope_low;
    else if constexpr (Part == place_part::scope_high)
      return p->scope_high;
    else
      return p->address;
  }
  inline place_field& operator=(uint32_t value);
  place_field& operator=(const place_field& other) { return *this = static_cast<uint32_t>(other); }
  const symbol_place* place() const noexcept { return static_cast<const symbol_place*>(record_at(ref_)); }
  uint32_t ref() const noexcept { return ref_; }

 private:
  uint32_t ref_;  // a record reference, 0 for a place of zeros
};

// A symbol's extra chain, read through its place: reads like the shared_detail it stands for.
class place_extra {
 public:
  place_extra() noexcept = default;
  place_extra(const place_extra&) = delete;
  debug_extra_record* get() const noexcept {
    const auto* p = static_cast<const symbol_place*>(record_at(ref_));
    return p ? p->extra.get() : nullptr;
  }
  debug_extra_record* operator->() const noexcept { return get(); }
  debug_extra_record& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return get() != nullptr; }
  friend bool operator==(const place_extra& a, std::nullptr_t) noexcept { return !a.get(); }

 private:
  uint32_t ref_;  // the record's place
};

// Kept small: a large program has millions of them, nearly all on a same-name chain, so the list
// and tree links, which only the one list member of each name has, are kept with the name, and
// the place, which many symbols share, is one reference.
struct debug_symbol_record {
  uint8_t attribute = 0;
  bool listed = false;  // the list member of its name: left and right are its name's links
  uint32_t type_number = 0;
  // All four read the one reference to the record's place (the members share their only field).
  union {
    place_field<place_part::scope_low> scope_low{};
    place_field<place_part::scope_high> scope_high;
    place_field<place_part::address> address;
    place_extra extra;
  };
  shared_detail<debug_more_record> more;
  record_ref<debug_symbol_record> chain;  // next symbol of the same name, narrowest scope first
  symbol_name name;

  // List: next lower / higher name; tree: left / right child. Nil for a record off the list.
  debug_symbol_record* left() const noexcept { return listed ? name.entry()->left.get() : nullptr; }
  debug_symbol_record* right() const noexcept { return listed ? name.entry()->right.get() : nullptr; }
  // The links themselves, of a listed record (the store's list and tree code).
  record_ref<debug_symbol_record>& left_link() const noexcept { return name.entry()->left; }
  record_ref<debug_symbol_record>& right_link() const noexcept { return name.entry()->right; }
};
static_assert(sizeof(debug_symbol_record) <= 24, "a symbol record grew");

template <place_part Part>
inline place_field<Part>& place_field<Part>::operator=(uint32_t value) {
  static_assert(Part != place_part::address, "a stored symbol's address is not changed");
  if (value != static_cast<uint32_t>(*this)) {
    ref_ = changed_place(ref_, Part, value);
    note_scope_change(reinterpret_cast<debug_symbol_record*>(reinterpret_cast<char*>(this) -
                                                             offsetof(debug_symbol_record, scope_low)));
  }
  return *this;
}

struct debug_address_record {
  uint32_t address = 0;
  record_ref<debug_symbol_record> symbol;
};
static_assert(sizeof(debug_address_record) <= 8, "an address record grew");

struct debug_type_record {
  uint32_t number = 0;
  // The kind of this type: a built-in type number or a type letter ("N", "O", "P", "S", ...).
  uint32_t kind = 0;
  record_ref<debug_type_record> next;
  shared_detail<debug_more_record> more;  // one block per type, never shared
  symbol_name name;                       // the store's one copy of the text
};
static_assert(sizeof(debug_type_record) <= 20, "a type record grew");

// Addresses are target addresses: always compared unsigned.
inline bool unsigned_in_range(uint32_t v, uint32_t low, uint32_t high) { return low <= v && v <= high; }

}  // namespace zdb::debuginfo
