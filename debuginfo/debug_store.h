// One core's debug-information store: its variables, its loader state, the record store
// through which readers fill it, and the trees over its records. Two stores exist, one per
// core; every free function below works on the store of the current core (core 2 when the
// current core is 2, core 1 otherwise).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "debuginfo/debug_context.h"
#include "debuginfo/flat_table.h"
#include "debuginfo/reader_interface.h"
#include "debuginfo/record_arena.h"
#include "debuginfo/records.h"
#include "debuginfo/address_records.h"
#include "debuginfo/sorted_records.h"
#include "debuginfo/symbol_index.h"

namespace zdb::debuginfo {

inline constexpr uint32_t max_source_files = 20000;

// The per-core debug variables.
struct deb_decl_block {
  bool load_trace = false;
  std::unique_ptr<std::ofstream> debug_trace_file;  // "test.dat", opened by the first trace line

  std::vector<std::unique_ptr<debug_file_record>> source_file_names;  // file number n at n-1
  std::string load_file_filter;

  debug_symbol_record* symbol_list_head = nullptr;
  debug_symbol_record* symbol_list_tail = nullptr;
  debug_symbol_record* symbol_tree_root = nullptr;
  debug_symbol_record* last_symbol_record = nullptr;
  debug_symbol_record* symbol_cursor = nullptr;
  debug_symbol_record* position_symbol_record = nullptr;

  debug_type_record* type_list_head = nullptr;
  debug_type_record* type_list_tail = nullptr;
  debug_type_record* lookup_type_record = nullptr;

  object_record* object_list_head = nullptr;
  object_record* object_list_tail = nullptr;
  object_record* object_cursor = nullptr;

  debug_symbol_record* lookup_symbol_record = nullptr;
  uint32_t lookup_address = 0;
  uint32_t lookup_type_number = 0;
  debug_more_record* lookup_type_detail = nullptr;
  uint8_t lookup_class = 0;
  uint8_t lookup_storage = 0;
  uint8_t lookup_symbol_kind = 0;  // 0 variable, 1 pointer, 2 constant
  uint8_t expression_out_of_scope = 0;
  uint8_t expression_unavailable = 0;
  uint8_t symbol_lookup_trace = 0;
  uint8_t small_pointer_byte_size = 2;
  uint8_t large_pointer_byte_size = 4;

  uint8_t pc_on_load = 1;
  uint8_t symbol_out_of_scope = 0;
  uint8_t abort_on_line_overflow = 0;
  uint32_t line_record_count = 0;
  uint32_t symbol_count = 0;
  uint32_t type_record_count = 0;
  uint32_t object_byte_count = 0;
  uint8_t debug_format = 1;  // 1 S-record/MAP, 2 IEEE-695, 3 ELF/DWARF, 4 ImageCraft
  uint8_t compiler_kind = 0;
  uint8_t debug_info_loaded = 0;
};

// The per-core loader state: the front end's own. The readers hand their records and verdicts to the
// front end through the session of each load, never through this record.
struct loaddecl_block {
  uint32_t object_record_count = 0;
  uint32_t object_byte_total = 0;
  uint16_t reader_in_use = 0;
  std::string loader_name;
  std::string load_file_name;
  uint8_t reader_count = 0;
  debug_dll_table dll_table;
  uint8_t skip_srecord_checksum = 0;  // checked: a corrupt line must not reach a target
};

// A group links its records as the records link each other: by 32-bit reference where they do.
template <class R>
struct group_link {
  using type = R*;
};
template <class R>
  requires requires(R& r) { r.higher; }
struct group_link<R> {
  using type = decltype(R::higher);
};

template <class R>
struct record_group {
  typename group_link<R>::type first;
  typename group_link<R>::type last;
};

// Entries ordered by key in chunks of a few hundred: an insertion moves at most one chunk's tail, and
// an entry costs its own bytes only (an ordered map's node costs several times as much). An entry
// placed at the end of a full chunk starts a new chunk, so that rising runs, even several
// interleaved ones, leave full chunks behind them. Entry addresses hold until the next insertion.
template <class Entry, class Key>
class sorted_chunks {
 public:
  bool empty() const { return chunks_.empty(); }
  size_t size() const {
    size_t n = 0;
    for (const auto& c : chunks_) n += c.size();
    return n;
  }
  void clear() { std::vector<std::vector<Entry>>().swap(chunks_); }
  Entry* front() { return chunks_.empty() ? nullptr : &chunks_.front().front(); }
  // The first entry whose key is not below k; nil when none.
  Entry* lower_bound(Key k) {
    if (above_all(k)) return nullptr;  // a rising run's next key, the most frequent
    const size_t c = chunk_of(k);
    if (c == chunks_.size()) return nullptr;
    auto& v = chunks_[c];
    return &*std::partition_point(v.begin(), v.end(), [k](const Entry& e) { return e.address < k; });
  }
  // The last entry whose key is below k; nil when none.
  Entry* before(Key k) {
    if (above_all(k)) return chunks_.empty() ? nullptr : &chunks_.back().back();
    size_t c = chunk_of(k);
    if (c < chunks_.size()) {
      auto& v = chunks_[c];
      auto it = std::partition_point(v.begin(), v.end(), [k](const Entry& e) { return e.address < k; });
      if (it != v.begin()) return &*std::prev(it);
    }
    return c == 0 ? nullptr : &chunks_[c - 1].back();
  }
  // An entry above every other when it fits in the last chunk (the next of a rising run); false else.
  [[gnu::always_inline]] bool append_to_last(const Entry& e) {
    if (chunks_.empty()) return false;
    auto& v = chunks_.back();
    if (v.size() == chunk_entries || !(v.back().address < e.address)) return false;
    v.push_back(e);
    return true;
  }
  // An entry above every other.
  void push_back(const Entry& e) {
    if (chunks_.empty() || chunks_.back().size() == chunk_entries) new_chunk(chunks_.size());
    chunks_.back().push_back(e);
  }
  // An entry whose key is not there yet.
  void insert(const Entry& e) {
    if (above_all(e.address)) return push_back(e);
    size_t c = chunk_of(e.address);
    if (c == chunks_.size()) return push_back(e);
    auto& v = chunks_[c];
    const auto at = std::partition_point(v.begin(), v.end(), [&e](const Entry& x) { return x.address < e.address; });
    if (v.size() < chunk_entries) {
      v.insert(at, e);
      return;
    }
    const size_t pos = static_cast<size_t>(at - v.begin());
    if (pos == 0 && c > 0 && chunks_[c - 1].size() < chunk_entries) {
      chunks_[c - 1].push_back(e);  // the end of the chunk below
      return;
    }
    // A full chunk: what lies above the new entry moves to a chunk of its own.
    new_chunk(c + 1);
    auto& left = chunks_[c];
    chunks_[c + 1].assign(left.begin() + static_cast<std::ptrdiff_t>(pos), left.end());
    left.resize(pos);
    left.push_back(e);
  }
  size_t held_bytes() const {
    return heap_block_bytes(chunks_.capacity() * sizeof(std::vector<Entry>)) +
           chunks_.size() * heap_block_bytes(chunk_entries * sizeof(Entry));
  }

 private:
  static constexpr size_t chunk_entries = 512;
  bool above_all(Key k) const { return chunks_.empty() || chunks_.back().back().address < k; }
  // The first chunk whose last key is not below k (the chunk count when none).
  size_t chunk_of(Key k) const {
    return static_cast<size_t>(
        std::partition_point(chunks_.begin(), chunks_.end(), [k](const std::vector<Entry>& v) { return v.back().address < k; }) -
        chunks_.begin());
  }
  void new_chunk(size_t at) {
    chunks_.emplace(chunks_.begin() + static_cast<std::ptrdiff_t>(at));
    chunks_[at].reserve(chunk_entries);
  }
  std::vector<std::vector<Entry>> chunks_;
};

// The first and last record of each address in an address-ordered list. Records mostly arrive in
// rising order (line rows unit after unit): while they all do, no index is needed; it is built from
// the list at the first record that does not. Then groups stay in a plain array, and only groups
// below the rising run go into the ordered chunks (a group moves there at most once). Key is the
// address as the list compares it (the object list compares signed).
template <class R, class Key = uint32_t>
class address_group_index {
 public:
  address_group_index() = default;
  // The group kept at hand stays with the groups it points into.
  address_group_index(address_group_index&& other) noexcept
      : below_(std::move(other.below_)), run_(std::move(other.run_)), run_begin_(other.run_begin_),
        built_(other.built_), last_(std::exchange(other.last_, nullptr)), last_address_(other.last_address_) {}
  address_group_index& operator=(address_group_index&& other) noexcept {
    if (this != &other) {
      below_ = std::move(other.below_);
      run_ = std::move(other.run_);
      run_begin_ = other.run_begin_;
      built_ = other.built_;
      last_ = std::exchange(other.last_, nullptr);
      last_address_ = other.last_address_;
    }
    return *this;
  }
  void clear() {
    below_.clear();
    std::vector<entry>().swap(run_);  // the memory goes back with the records
    run_begin_ = 0;
    built_ = false;
    last_ = nullptr;
  }
  bool built() const { return built_; }
  // The groups of a list in rising address order, linked through `higher`.
  void build(R* head) {
    clear();
    for (R* r = head; r; r = r->higher) {
      if (!run_.empty() && run_.back().address == r->address) run_.back().group.last = r;
      else run_.push_back({r->address, {r, r}});
    }
    built_ = true;
  }
  // The group of `address`, else that of the next higher address (exact false); nil when none is higher.
  record_group<R>* lower_bound(Key address, bool& exact) {
    // Runs of records go to one address (frame-relative ones to 0): its group is kept at hand.
    if (last_ && last_address_ == address) {
      exact = true;
      return last_;
    }
    record_group<R>* g = find_group(address, exact);
    if (exact) {
      last_ = g;
      last_address_ = address;
    }
    return g;
  }
  // The group of the highest address below `address`; nil when none is below.
  record_group<R>* below(Key address) {
    if (run_begin_ < run_.size() && address > run_[run_begin_].address) {
      auto it = std::partition_point(run_.begin() + static_cast<std::ptrdiff_t>(run_begin_), run_.end(),
                                     [address](const entry& e) { return e.address < address; });
      return &std::prev(it)->group;
    }
    entry* e = below_.before(address);
    return e ? &e->group : nullptr;
  }
  // Heap bytes of the run and the map's nodes.
  size_t held_bytes() const {
    return heap_block_bytes(run_.capacity() * sizeof(entry)) +
           below_.held_bytes();
  }
  // A group for an address above every other.
  void append(Key address, R* r) {
    last_ = nullptr;
    run_.push_back({address, {r, r}});
  }
  // A group for a new address below some other.
  [[gnu::always_inline]] void insert(Key address, R* r) {
    if (run_begin_ < run_.size() && address > run_[run_begin_].address) {
      last_ = nullptr;
      return insert_in_run(address, r);
    }
    insert_below_run(address, r);
  }
  // Most often the next of a rising run below the others (a unit's code in flash below the RAM code).
  [[gnu::always_inline]] void insert_below_run(Key address, R* r) {
    last_ = nullptr;
    if (!below_.append_to_last({address, {r, r}})) below_.insert({address, {r, r}});
  }

 private:
  void insert_in_run(Key address, R* r) {
    for (; run_[run_begin_].address < address; ++run_begin_)
      below_.push_back(run_[run_begin_]);
    if (run_begin_ > 1024 && run_begin_ * 2 > run_.size()) {
      run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(run_begin_));
      run_begin_ = 0;
    }
    below_.push_back({address, {r, r}});
  }

  record_group<R>* find_group(Key address, bool& exact) {
    exact = false;
    if (run_begin_ < run_.size() && address >= run_[run_begin_].address) {
      if (run_.back().address == address) {
        exact = true;
        return &run_.back().group;
      }
      // The lowest address (frame-relative records at 0) is the most frequent.
      if (run_[run_begin_].address == address) {
        exact = true;
        return &run_[run_begin_].group;
      }
      auto it = std::partition_point(run_.begin() + static_cast<std::ptrdiff_t>(run_begin_), run_.end(),
                                     [address](const entry& e) { return e.address < address; });
      if (it == run_.end()) return nullptr;
      exact = it->address == address;
      return &it->group;
    }
    // Records at the lowest address (frame-relative ones at 0) are the most frequent.
    entry* e = !below_.empty() && address <= below_.front()->address ? below_.front() : below_.lower_bound(address);
    if (e) {
      exact = e->address == address;
      return &e->group;
    }
    return run_begin_ < run_.size() ? &run_[run_begin_].group : nullptr;
  }
  struct entry {
    Key address;
    record_group<R> group;
  };
  sorted_chunks<entry, Key> below_;  // every address here is below the run's
  std::vector<entry> run_;
  size_t run_begin_ = 0;  // run_ before it has moved to below_
  bool built_ = false;
  record_group<R>* last_ = nullptr;  // the group lower_bound found last, until the groups change
  Key last_address_{};
};

struct file_line_entry {
  uint32_t file;
  uint32_t line;
  uint32_t index;  // the line record's list position
  friend bool operator<(const file_line_entry& a, const file_line_entry& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  }
};

// Record storage and the indexes that find a list position without walking the list. The
// indexes place every record exactly where the cursor walk of the lists would.
struct store_indexes {
  template <class R>
  using group = record_group<R>;
  // Bytes of stored type detail lists and of the name map's nodes. First, so that it is released
  // after every member that points into it.
  list_bytes lists;
  sorted_records<debug_line_record> lines;
  compact_arena<debug_line_numbers> line_numbers;  // of the rows whose numbers do not pack
  compact_arena<debug_symbol_record> symbols;
  address_records addresses;
  compact_arena<debug_type_record> types;
  compact_arena<debug_more_record> type_details;  // released whole: no free per block
  // The last few of them with a long name list, to copy an equal list from.
  std::array<const debug_more_record*, 4> long_name_lists{};
  std::vector<symbol_name> scratch_names;  // a name list being interned
  // The type detail lists stored so far by content (a reference to the list itself): an equal list
  // shares the stored one's elements.
  flat_ref_table stored_lists;
  uint8_t next_long_name_list = 0;
  record_arena<object_record> objects;
  byte_arena object_bytes;
  address_group_index<object_record, int32_t> object_groups;
  // Each distinct symbol name once, found by hash; records refer to it. The ordered map gives a
  // new name its place in the name list and owns the name's same-name chain.
  compact_arena<symbol_name_entry> names;
  flat_ref_table name_hash;
  using name_map_entry = std::pair<const std::string_view, symbol_chain_index>;
  std::map<std::string_view, symbol_chain_index, std::less<std::string_view>, store_allocator<name_map_entry>>
      symbol_names;  // a chain lives in its name's node
  flat_ref_table chain_widths;  // the same-name chains' last entry of each width
  flat_ref_table type_numbers;  // first record of a number, keyed by the number
  // Type records held back (hold_type_records): in creation order, not yet in the list or numbers.
  bool holding_types = false;
  debug_type_record* held_types_head = nullptr;
  debug_type_record* held_types_tail = nullptr;
  // Built over the line tree at its first search: the first record of each file and line in address
  // order, sorted by file and line.
  std::vector<file_line_entry> file_lines;
  bool file_lines_built = false;
  uint32_t appended_source_modules = 0;  // entries this store added to the module table
  uint32_t first_source_module = 0;      // the first of them (0-based)
  // One copy of each distinct symbol detail block and extra chain, found by a hash of its content;
  // the scratch records let a caller's bytes be looked up without allocating.
  compact_arena<debug_more_record> symbol_details;
  compact_arena<debug_extra_record> symbol_extras;
  std::unordered_multimap<uint64_t, debug_more_record*> details_by_hash;
  std::unordered_multimap<uint64_t, debug_extra_record*> extras_by_hash;
  std::unique_ptr<debug_extra_record> scratch_extra;
  // Short location blocks and one-record extras (nearly every local's) by their packed content.
  flat_ref_table short_locations;
  flat_ref_table short_extras;
  recent_refs recent_locations;
  recent_refs recent_extras;
  // Each distinct symbol place once, found by hash (a place of zeros is reference 0). The pieces
  // of a function's locals repeat the places of its frame ranges in the same order, so the last
  // place of each piece number is tried first.
  compact_arena<symbol_place> places;
  flat_ref_table place_table;
  struct recent_place {
    uint32_t scope_low = 0, scope_high = 0, address = 0, ref = 0;
    const debug_extra_record* extra = nullptr;
  };
  static constexpr size_t recent_place_count = 64;
  std::array<recent_place, recent_place_count> recent_places{};
  store_indexes();
  store_indexes(store_indexes&&) noexcept;
  store_indexes& operator=(store_indexes&&) noexcept;
  ~store_indexes();
};

struct core_store {
  deb_decl_block deb;
  loaddecl_block load;
  store_indexes index;
  bool store_ready = false;
};

// 1 or 2; any other number gives core 1's store.
// Both stores, and where the selected core is read. In the header so that current_store() is
// inline: every record a reader puts asks for it.
struct debug_store_state {
  core_store core1;
  core_store core2;
  const uint8_t* selected_core = nullptr;  // the target layer's, found at the first use
};
extern debug_store_state debug_stores;
const uint8_t* find_selected_core();

core_store& store_of(uint8_t core);
// The store of current_core().
inline core_store& current_store() {
  uint8_t core = debug_context.store_core;
  if (!core) core = *(debug_stores.selected_core ? debug_stores.selected_core : find_selected_core());
  return core == 2 ? debug_stores.core2 : debug_stores.core1;
}
// Both stores back to their state at program start (tests).
void reset_debug_stores();

// ---- Record store (current core) ----
bool put_object_record(uint32_t address, uint16_t length, const uint8_t* data);
bool put_debug_file(std::string_view name, std::string_view folder = {});
bool put_debug_line(uint32_t address, uint32_t file_number, uint32_t line_number);
// Rows in the order a line program gives them: the same as put_debug_line for each in turn.
struct line_row {
  uint32_t address;
  uint32_t file_number;
  uint32_t line_number;
};
bool put_debug_lines(const line_row* rows, size_t count);
// The more block and extra chain belong to the store from here on.
bool put_debug_symbol(uint8_t attribute, uint32_t type_number, std::unique_ptr<debug_more_record> more,
                      uint32_t scope_low, uint32_t scope_high, uint32_t address, std::string_view name,
                      std::unique_ptr<debug_extra_record> extra);
// The same for a symbol whose detail block holds only a location expression and whose extra chain is
// at most one record, given by content (no allocation by the caller); the store keeps one copy of each.
struct symbol_location {
  bool has_more = false;
  uint8_t pointer_size = 0;
  std::span<const uint8_t> expression;  // more_bytes, more_length their count (at most 0xFFFF)
  bool has_extra = false;
  uint16_t extra_type = 0;
  std::span<const uint8_t> extra_data;
};
bool put_debug_symbol(uint8_t attribute, uint32_t type_number, const symbol_location& location, uint32_t scope_low,
                      uint32_t scope_high, uint32_t address, std::string_view name);
// Symbols of one name and type, each followed by its address record: the same as put_debug_symbol and
// put_debug_address for each piece in turn, with the name looked up once.
struct symbol_piece {
  uint8_t attribute = 0;
  uint32_t scope_low = 0;
  uint32_t scope_high = 0;
  uint32_t address = 0;
  symbol_location location;
  debug_extra_record* extra = nullptr;  // when set, the store's copy of the location's extra
};
bool put_debug_symbols(uint32_t type_number, std::string_view name, std::span<const symbol_piece> pieces);
// The store's copy of a one-record extra chain (nil when memory runs out), for a caller that puts
// many pieces with the same extra.
debug_extra_record* share_debug_extra(uint16_t type, std::span<const uint8_t> data);
bool put_debug_address(uint32_t address, debug_symbol_record* symbol);
bool put_debug_type(std::string_view name, uint32_t number, uint32_t kind, uint16_t more_length,
                    const uint8_t* more_bytes);
// Detail of a full type record, passed by value: the store keeps copies of what the kind uses.
struct type_detail {
  uint16_t more_length = 0;
  const uint8_t* more_bytes = nullptr;
  uint32_t referenced_type = 0;
  dyn_lw_array values;
  std::vector<std::string> names;
  uint32_t element_type = 0;
  uint32_t byte_size = 0;
  uint32_t total_size = 0;
  dyn_lw_array member_types;
  dyn_bool_array flags;
  array_dyn_lw_array member_locations;
  dyn_lw_array member_bit_sizes;    // "S"/"U": per member, 0 for a whole object
  dyn_lw_array member_bit_offsets;
};
bool put_debug_type_more(std::string_view name, uint32_t number, uint32_t kind, const type_detail& detail);
// Type records put while holding is on join the type list (and the numbers) only at the release,
// behind every record put before it: a reader can put them early and the list keeps the order it
// would have had. A release that does not keep them leaves them out of the store's answers.
void hold_type_records(bool on);
void release_held_type_records(bool keep = true);
void rewind_object_list();
bool next_object_record(uint32_t& address, uint16_t& length, uint8_t* data);
void free_object_records();

// The bytes both cores' stores hold: their record chunks, blocks, indexes and the heap blocks their
// records own, each as the allocator takes it.
size_t store_memory_bytes();
// The same by part (lines, symbols, address records, types, names, ...).
struct store_part {
  std::string_view name;
  size_t bytes;
};
std::vector<store_part> store_memory_parts();

// ---- Trees (current core) ----
debug_line_record* find_line_by_address(uint32_t address);
debug_line_record* find_line_by_file_line(uint16_t file_number, uint32_t line_number);
const debug_address_record* find_address_record(uint32_t address);
// Also sets symbol_out_of_scope.
debug_symbol_record* find_symbol_by_name(std::string_view name, uint32_t address);
// Whether the current core's debug information has a symbol of that name, in any scope.
bool is_debug_symbol_name(std::string_view name);
// The first type record of that number in creation order, or nil.
debug_type_record* find_type_by_number(uint32_t number);
void flatten_line_tree();
void rebuild_line_tree();
// A reader has put all its rows (rows need no index of their own to be placed: nothing to release).
void release_line_groups();
void flatten_symbol_tree();
void rebuild_symbol_tree();
void flatten_address_tree();
void rebuild_address_tree();
void free_debug_records();
void free_object_list();

// Type chains from a corrupt file can loop; every walk over them stops after this many steps.
inline constexpr int max_type_chain_steps = 1024;

// Follows a type number of 256 or more through the type records (the first record of each
// number) to a built-in number, as symbol lookup does; with ELF information a type name ("T")
// or qualifier ("n") stands for its referenced type. `last` is the last record passed.
// False when a number has no record or the chain does not end (a corrupt file).
struct type_resolution {
  debug_type_record* last = nullptr;
  uint32_t number = 0;
};
bool resolve_type_number(uint32_t number, type_resolution& out);

// ---- Accessors (current core) ----
uint8_t get_debug_format();
void set_debug_format(uint8_t format);
uint8_t get_compiler_kind();
void set_compiler_kind(uint8_t kind);
const std::string& get_load_file_filter();
object_record* get_object_list_head();
debug_type_record* get_type_list_head();
debug_line_record* get_line_list_head();
// Every record in list order (address order), for walks; they move when records are placed.
const address_records& get_address_records();
const sorted_records<debug_line_record>& get_line_records();
// The tree children of a record of the built address tree (nil for none).
std::pair<const debug_address_record*, const debug_address_record*> address_tree_children(
    const debug_address_record* r);
debug_symbol_record* get_symbol_list_head();
debug_symbol_record* get_symbol_tree_root();
uint32_t get_source_file_count();
std::string get_source_file_name(uint32_t file_number);  // empty outside 1..count
uint32_t get_line_record_count();
uint32_t get_symbol_count();
uint32_t get_type_record_count();
uint32_t get_object_byte_count();
uint8_t get_abort_on_line_overflow();
uint8_t get_small_pointer_byte_size();
void set_small_pointer_byte_size(uint8_t size);
uint8_t get_large_pointer_byte_size();
void set_large_pointer_byte_size(uint8_t size);
uint8_t get_symbol_lookup_trace();
void set_symbol_lookup_trace(uint8_t on);
uint8_t get_expression_out_of_scope();
void set_expression_out_of_scope(uint8_t flag);
uint8_t get_expression_unavailable();
void set_expression_unavailable(uint8_t flag);
uint8_t get_symbol_out_of_scope();
void set_symbol_out_of_scope(uint8_t flag);
uint8_t get_lookup_symbol_kind();
void set_lookup_symbol_kind(uint8_t kind);
uint8_t get_lookup_storage();
void set_lookup_storage(uint8_t storage);
uint8_t get_lookup_class();
void set_lookup_class(uint8_t lookup_class);
debug_more_record* get_lookup_type_detail();
void set_lookup_type_detail(debug_more_record* detail);
uint32_t get_lookup_type_number();
void set_lookup_type_number(uint32_t number);
uint32_t get_lookup_address();
void set_lookup_address(uint32_t address);
debug_symbol_record* get_lookup_symbol_record();
void set_lookup_symbol_record(debug_symbol_record* record);
void set_position_symbol_record(debug_symbol_record* record);
debug_type_record* get_lookup_type_record();
void set_lookup_type_record(debug_type_record* record);
bool get_load_trace();
void set_load_trace(bool on);
uint8_t get_pc_on_load_flag();
void set_pc_on_load_flag(uint8_t flag);
debug_symbol_record* get_last_symbol_record();
uint8_t get_debug_info_loaded();
void set_debug_info_loaded(uint8_t flag);

// Loader state (current core).
uint32_t get_object_record_count();
const std::string& get_loader_name();
uint8_t get_skip_srecord_checksum();
uint16_t get_reader_in_use();

}  // namespace zdb::debuginfo
