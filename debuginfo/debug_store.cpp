/*
 * Holds the two per-core debug stores and the getters and setters over their variables and loader
 * state. Each accessor resolves current_store() on every call: core 2's store when the current
 * core is 2, core 1's otherwise. The selected core is read through a pointer that
 * find_selected_core caches on first use. A value set while one core is current is therefore not
 * seen after a switch to the other. store_indexes gets its move assignment here, so that its
 * members are released in the order their pointers need.
 */
#include "debuginfo/debug_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "shell/strutil.h"
#include "debuginfo/debug_context.h"
#include "debuginfo/symbol_index.h"
#include "ppc/target_context.h"

namespace zdb::debuginfo {

store_indexes::store_indexes() = default;
store_indexes::store_indexes(store_indexes&&) noexcept = default;
// Member by member would release `lists` before the blocks that point into it.
store_indexes& store_indexes::operator=(store_indexes&& other) noexcept {
  // Without the guard, a self-move would destroy the object and then move from its dead members.
  if (this != &other) {
    // Explicit destruction releases members in reverse declaration order, so `lists`, declared
    // first, goes last; placement new then move-constructs from other.
    this->~store_indexes();
    ::new (this) store_indexes(std::move(other));
  }
  return *this;
}
store_indexes::~store_indexes() = default;

debug_store_state debug_stores;

// Any number but 2, 0 included, gives core 1's store.
core_store& store_of(uint8_t core) { return core == 2 ? debug_stores.core2 : debug_stores.core1; }

// Stores the address of the target context's core field in debug_stores.selected_core, so
// current_store() later dereferences it instead of calling ppc::target() again; the static_assert
// keeps the one-byte read matching the enum's size.
const uint8_t* find_selected_core() {
  // The target layer's core number, read in place (an enum of unsigned char).
  static_assert(sizeof(ppc::core_id) == 1);
  return debug_stores.selected_core = reinterpret_cast<const uint8_t*>(&std::as_const(ppc::target()).target_core);
}

// Only the two stores are reset; the cached selected-core pointer and debug_context stay as they
// are.
void reset_debug_stores() {
  debug_stores.core1 = core_store{};
  debug_stores.core2 = core_store{};
}

// ---- Accessors ----
static deb_decl_block& deb() { return current_store().deb; }
// Both helpers pick the store at each call, so the core in effect at that moment decides which
// block is read or written.
static loaddecl_block& ld() { return current_store().load; }

uint8_t get_debug_format() { return deb().debug_format; }
void set_debug_format(uint8_t format) { deb().debug_format = format; }
uint8_t get_compiler_kind() { return deb().compiler_kind; }
void set_compiler_kind(uint8_t kind) { deb().compiler_kind = kind; }
const std::string& get_load_file_filter() { return deb().load_file_filter; }
object_record* get_object_list_head() { return deb().object_list_head; }
debug_type_record* get_type_list_head() { return deb().type_list_head; }
debug_line_record* get_line_list_head() {
  auto& l = current_store().index.lines;
  // Null on an empty line set, else the first record in the set's order.
  return l.empty() ? nullptr : &*l.begin();
}
const address_records& get_address_records() { return current_store().index.addresses; }
const sorted_records<debug_line_record>& get_line_records() { return current_store().index.lines; }
debug_symbol_record* get_symbol_list_head() { return deb().symbol_list_head; }
debug_symbol_record* get_symbol_tree_root() { return deb().symbol_tree_root; }
uint32_t get_source_file_count() { return static_cast<uint32_t>(deb().source_file_names.size()); }
std::string get_source_file_name(uint32_t file_number) {
  auto& names = deb().source_file_names;
  // File numbers are 1-based: with three names, number 3 reads names[2], while 0 or 4 give an
  // empty string.
  return file_number >= 1 && file_number <= names.size() ? names[file_number - 1]->name : std::string();
}
uint32_t get_line_record_count() { return deb().line_record_count; }
uint32_t get_symbol_count() { return deb().symbol_count; }
uint32_t get_type_record_count() { return deb().type_record_count; }
uint32_t get_object_byte_count() { return deb().object_byte_count; }
uint8_t get_abort_on_line_overflow() { return deb().abort_on_line_overflow; }
uint8_t get_small_pointer_byte_size() { return deb().small_pointer_byte_size; }
void set_small_pointer_byte_size(uint8_t size) { deb().small_pointer_byte_size = size; }
uint8_t get_large_pointer_byte_size() { return deb().large_pointer_byte_size; }
void set_large_pointer_byte_size(uint8_t size) { deb().large_pointer_byte_size = size; }
uint8_t get_symbol_lookup_trace() { return deb().symbol_lookup_trace; }
void set_symbol_lookup_trace(uint8_t on) { deb().symbol_lookup_trace = on; }
uint8_t get_expression_out_of_scope() { return deb().expression_out_of_scope; }
void set_expression_out_of_scope(uint8_t flag) { deb().expression_out_of_scope = flag; }
uint8_t get_expression_unavailable() { return deb().expression_unavailable; }
void set_expression_unavailable(uint8_t flag) { deb().expression_unavailable = flag; }
uint8_t get_symbol_out_of_scope() { return deb().symbol_out_of_scope; }
void set_symbol_out_of_scope(uint8_t flag) { deb().symbol_out_of_scope = flag; }
uint8_t get_lookup_symbol_kind() { return deb().lookup_symbol_kind; }
void set_lookup_symbol_kind(uint8_t kind) { deb().lookup_symbol_kind = kind; }
uint8_t get_lookup_storage() { return deb().lookup_storage; }
void set_lookup_storage(uint8_t storage) { deb().lookup_storage = storage; }
uint8_t get_lookup_class() { return deb().lookup_class; }
void set_lookup_class(uint8_t lookup_class) { deb().lookup_class = lookup_class; }
debug_more_record* get_lookup_type_detail() { return deb().lookup_type_detail; }
void set_lookup_type_detail(debug_more_record* detail) { deb().lookup_type_detail = detail; }
uint32_t get_lookup_type_number() { return deb().lookup_type_number; }
void set_lookup_type_number(uint32_t number) { deb().lookup_type_number = number; }
uint32_t get_lookup_address() { return deb().lookup_address; }
void set_lookup_address(uint32_t address) { deb().lookup_address = address; }
debug_symbol_record* get_lookup_symbol_record() { return deb().lookup_symbol_record; }
void set_lookup_symbol_record(debug_symbol_record* record) { deb().lookup_symbol_record = record; }
void set_position_symbol_record(debug_symbol_record* record) { deb().position_symbol_record = record; }
debug_type_record* get_lookup_type_record() { return deb().lookup_type_record; }
void set_lookup_type_record(debug_type_record* record) { deb().lookup_type_record = record; }
bool get_load_trace() { return deb().load_trace; }
void set_load_trace(bool on) { deb().load_trace = on; }
uint8_t get_pc_on_load_flag() { return deb().pc_on_load; }
void set_pc_on_load_flag(uint8_t flag) { deb().pc_on_load = flag; }
debug_symbol_record* get_last_symbol_record() { return deb().last_symbol_record; }
uint8_t get_debug_info_loaded() { return deb().debug_info_loaded; }
void set_debug_info_loaded(uint8_t flag) { deb().debug_info_loaded = flag; }

// The loader getters read the load block of the current store the same way.
uint32_t get_object_record_count() { return ld().object_record_count; }
const std::string& get_loader_name() { return ld().loader_name; }
uint8_t get_skip_srecord_checksum() { return ld().skip_srecord_checksum; }
uint16_t get_reader_in_use() { return ld().reader_in_use; }

}  // namespace zdb::debuginfo
