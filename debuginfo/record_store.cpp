// Creating records and placing them in their lists. Every list position is the one a walk of the list
// with a cursor gives; the ordered indexes only find it without walking.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "shell/strutil.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/store_internal.h"
#include "debuginfo/store_output.h"
#include "shell/messages.h"
#include "debuginfo/symbol_index.h"

namespace zdb::debuginfo {

// ---- Object records: ordered by address taken as signed ----

static bool put_object_record(core_store& s, uint32_t address, uint16_t length, const uint8_t* data) {
  // Refuses a block longer than max_object_data, or a non-empty block with no bytes, before
  // anything is allocated.
  if (length > max_object_data || (length && !data)) return false;
  auto& x = s.index;
  auto& d = s.deb;
  object_record* r;
  try {
    // Both allocations happen inside the handler and before any link is made, so running out of
    // memory returns false with the list, the groups and object_byte_count unchanged.
    uint8_t* bytes = length ? x.object_bytes.take(length) : nullptr;
    r = &x.objects.emplace_back();
    if (length) std::memcpy(bytes, data, length);
    r->data = {bytes, length};
  } catch (const std::bad_alloc&) {
    return false;
  }
  r->address = address;
  r->length = length;
  d.object_byte_count += length;
  // Records are ordered by the address read as signed, so an address such as 0xFFFFFFF0 has key
  // -16 and sorts ahead of 0x100.
  const int32_t k = static_cast<int32_t>(address);
  auto key = [](const object_record* o) { return static_cast<int32_t>(o->address); };
  auto& groups = x.object_groups;
  // The first record of an empty list starts a fresh group table holding only its own key.
  if (!d.object_list_head) {
    d.object_list_head = d.object_list_tail = r;
    groups.clear();
    groups.append(k, r);
  } else if (key(d.object_list_head) > k) {
    r->next = d.object_list_head;
    d.object_list_head = r;
    groups.insert(k, r);
  } else if (key(d.object_list_tail) < k) {
    d.object_list_tail->next = r;
    d.object_list_tail = r;
    groups.append(k, r);
  } else if (key(d.object_list_head) == k) {
    // An equal of the head goes right behind the head.
    object_record* h = d.object_list_head;
    r->next = h->next;
    h->next = r;
    // When the head was also the tail, r now ends the list.
    if (d.object_list_tail == h) d.object_list_tail = r;
    bool exact = false;
    auto* g = groups.lower_bound(k, exact);
    // The head's group gains r as its last member only if the head was that last member.
    if (g->last == h) g->last = r;
  } else {
    // Otherwise in front of the first record whose address is not less.
    bool exact = false;
    // Here the head's key is less than k and the tail's key is not, so a record with key k or
    // above exists after the head.
    auto* g = groups.lower_bound(k, exact);
    // r is linked after the last record of the group that groups.below(k) gives, which puts it
    // ahead of every record whose key is k or more.
    object_record* pred = groups.below(k)->last;
    r->next = pred->next;
    pred->next = r;
    // When k already has a group, r becomes its first record; otherwise r starts a new group.
    if (exact) g->first = r;
    else groups.insert(k, r);
  }
  return true;
}

// Same insertion, applied to the current store.
bool put_object_record(uint32_t address, uint16_t length, const uint8_t* data) {
  return put_object_record(current_store(), address, length, data);
}

// Starts a walk at the head; next_object_record then returns records in list order.
void rewind_object_list() {
  auto& d = current_store().deb;
  d.object_cursor = d.object_list_head;
}

// Returns false once the cursor has passed the tail. The caller's buffer must hold `length` bytes,
// at most max_object_data.
bool next_object_record(uint32_t& address, uint16_t& length, uint8_t* data) {
  auto& d = current_store().deb;
  if (!d.object_cursor) return false;
  address = d.object_cursor->address;
  length = d.object_cursor->length;
  if (length) std::memcpy(data, d.object_cursor->data.data(), length);
  // The cursor moves on only after the copy, so each call returns one record.
  d.object_cursor = d.object_cursor->next;
  return true;
}

// Releasing the records is left to the store's detail code.
void free_object_records() { detail::free_object_list(current_store()); }

// ---- Source files ----

bool put_debug_file(std::string_view name, std::string_view folder) {
  auto& d = current_store().deb;
  // Once max_source_files names are stored, more are refused, not dropped silently.
  if (d.source_file_names.size() >= max_source_files) return false;
  // The name is shortened and its forward slashes become backslashes, so "src/a.c" is stored as
  // "src\a.c"; the folder is kept as given.
  std::string stored = shell::short_string(name);
  std::replace(stored.begin(), stored.end(), '/', '\\');
  try {
    d.source_file_names.push_back(
        std::make_unique<debug_file_record>(debug_file_record{std::move(stored), std::string(folder)}));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---- Lines and address records ----

// A row's file and line word: packed, or a reference to the numbers kept aside. Throws std::bad_alloc.
[[gnu::noinline]] static uint32_t kept_line_numbers(store_indexes& x, uint32_t file_number, uint32_t line_number) {
  // The static_assert holds the kept pairs to 8-byte alignment, so every reference handed out here
  // is even.
  static_assert(alignof(debug_line_numbers) == 8, "a kept pair's reference must be even");
  // The pair is appended to the store's line_numbers, and the row holds a reference to it.
  return record_ref_of(&x.line_numbers.emplace_back(file_number, line_number));
}
[[gnu::always_inline]] static inline uint32_t line_numbers_of(store_indexes& x, uint32_t file_number,
                                                              uint32_t line_number) {
  // Most pairs fit in the packed form; only those that do not cost an extra record.
  if (debug_line_record::packs(file_number, line_number)) [[likely]]
    return debug_line_record::packed(file_number, line_number);
  return kept_line_numbers(x, file_number, line_number);
}

// The line counter goes up only after the insert succeeded, so a failed insert leaves the count
// unchanged.
static bool place_line(core_store& s, uint32_t address, uint32_t file_number, uint32_t line_number) {
  try {
    // A kept pair is allocated before the insert; either step may throw, and both are caught
    // below.
    s.index.lines.insert({address, line_numbers_of(s.index, file_number, line_number)});
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++s.deb.line_record_count;
  return true;
}

// The file-and-line index exists only with the tree, and flattening drops it.
static void flatten_lines(core_store& s) {
  if (s.index.lines.built()) detail::flatten_line_tree(s);
}

bool put_debug_line(uint32_t address, uint32_t file_number, uint32_t line_number) {
  core_store& s = current_store();
  // A built tree is flattened before the row is added, so a new row never goes into a tree-shaped
  // index.
  flatten_lines(s);
  return place_line(s, address, file_number, line_number);
}

// The tree is flattened once for the whole batch, not once per row.
bool put_debug_lines(const line_row* rows, size_t count) {
  core_store& s = current_store();
  flatten_lines(s);
  // One handler for the batch: the rows before a failure stay placed and counted.
  auto& lines = s.index.lines;
  size_t placed = 0;
  bool ok = true;
  store_indexes& x = s.index;
  try {
    // insert_each keeps `placed` current, so the count below is right whether the batch finished
    // or threw partway.
    lines.insert_each(count, placed, [rows, &x](size_t i) {
      return debug_line_record{rows[i].address, line_numbers_of(x, rows[i].file_number, rows[i].line_number)};
    });
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Counted after the handler, on success and on failure alike.
  s.deb.line_record_count += static_cast<uint32_t>(placed);
  return ok;
}

[[gnu::always_inline]] static inline bool place_address(core_store& s, uint32_t address,
                                                        record_ref<debug_symbol_record> symbol) {
  // A built address tree is flattened first, as with lines.
  if (s.index.addresses.built()) detail::flatten_address_tree(s);
  try {
    s.index.addresses.insert({address, symbol});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The symbol pointer becomes a record_ref through the parameter's conversion.
bool put_debug_address(uint32_t address, debug_symbol_record* symbol) {
  return place_address(current_store(), address, symbol);
}

// ---- Symbol details: one copy of each content ----

namespace {

// One step of FNV-1a with its 64-bit prime, applied to a whole value rather than to a single byte.
uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

uint64_t mix_bytes(uint64_t h, std::span<const uint8_t> bytes) {
  // The length goes in first, so two byte runs that differ only in where one ends and the next
  // begins still hash apart.
  h = mix(h, bytes.size());
  for (uint8_t b : bytes) h = mix(h, b);
  return h;
}

// Only the length, pointer size and bytes are hashed; blocks that differ only in their lists land
// in the same bucket, and same_detail tells them apart.
uint64_t detail_hash(uint16_t more_length, uint8_t pointer_size, std::span<const uint8_t> more_bytes) {
  return mix_bytes(mix(mix(0xcbf29ce484222325ull, more_length), pointer_size), more_bytes);
}

uint64_t detail_hash(const debug_more_record& m) { return detail_hash(m.more_length, m.pointer_size, m.more_bytes); }

// The whole chain is hashed in order, one type and one data run per node; an empty chain hashes to
// the basis alone.
uint64_t extra_hash(const debug_extra_record* e) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (; e; e = e->next.get()) h = mix_bytes(mix(h, e->type), e->data);
  return h;
}

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Every field: a detail block is shared only with one that answers the same to every reader.
static_assert(sizeof(void*) != 8 || sizeof(debug_more_record) == 88,
              "a field was added to debug_more_record: compare it in same_detail");
// Length, pointer size and bytes are passed in separately so that a bare location can be compared
// without building a record; every other field comes from b.
bool same_detail(const debug_more_record& a, uint16_t more_length, uint8_t pointer_size,
                 std::span<const uint8_t> more_bytes, const debug_more_record& b) {
  return a.more_length == more_length && a.pointer_size == pointer_size && same_bytes(a.more_bytes, more_bytes) &&
         a.referenced_type == b.referenced_type && a.values == b.values && a.names == b.names &&
         a.element_type == b.element_type && a.byte_size == b.byte_size && a.total_size == b.total_size &&
         a.member_types == b.member_types && a.flags == b.flags && a.member_locations == b.member_locations &&
         a.member_bit_sizes == b.member_bit_sizes && a.member_bit_offsets == b.member_bit_offsets;
}
bool same_detail(const debug_more_record& a, const debug_more_record& b) {
  return same_detail(a, b.more_length, b.pointer_size, b.more_bytes, b);
}

// Nodes are compared pairwise; the chains are equal only if both end together, so a chain is never
// equal to a longer chain that starts with it.
bool same_extra(const debug_extra_record* a, const debug_extra_record* b) {
  for (; a && b; a = a->next.get(), b = b->next.get())
    if (a->type != b->type || a->data != b->data) return false;
  return !a && !b;
}

// The store's copy of `m`'s content; `owned` (when given) becomes that copy if there is none yet,
// else the caller's record is copied.
debug_more_record* shared_detail_of(store_indexes& x, const debug_more_record& m,
                                    std::unique_ptr<debug_more_record> owned) {
  // m may be *owned itself, so the hash is taken before the move, and m is not read after it.
  const uint64_t h = detail_hash(m);
  // Every block with the same hash is checked in full; the first equal one is returned, and
  // `owned` is then dropped.
  for (auto [it, end] = x.details_by_hash.equal_range(h); it != end; ++it)
    if (same_detail(*it->second, m)) return it->second;
  debug_more_record* kept = &x.symbol_details.emplace_back();
  // With no match, `owned` is moved into the stored block, or, when none was given, m is copied
  // into it.
  if (owned) *kept = std::move(*owned); else *kept = m;
  x.details_by_hash.emplace(h, kept);
  return kept;
}

// The same for a block that holds only a location expression, found without building a record.
debug_more_record* shared_location_of(store_indexes& x, uint8_t pointer_size, std::span<const uint8_t> expression) {
  // A default block supplies empty values for all the other fields, so only blocks that hold
  // nothing but a location match.
  static const debug_more_record plain;
  // Callers cap the expression at 0xFFFF bytes, so the length fits in 16 bits.
  const auto length = static_cast<uint16_t>(expression.size());
  const uint64_t h = detail_hash(length, pointer_size, expression);
  for (auto [it, end] = x.details_by_hash.equal_range(h); it != end; ++it)
    if (same_detail(*it->second, length, pointer_size, expression, plain)) return it->second;
  debug_more_record* kept = &x.symbol_details.emplace_back();
  kept->more_length = length;
  kept->pointer_size = pointer_size;
  kept->more_bytes.assign(expression.begin(), expression.end());
  x.details_by_hash.emplace(h, kept);
  return kept;
}

std::unique_ptr<debug_extra_record> copy_extra(const debug_extra_record* e) {
  std::unique_ptr<debug_extra_record> head;
  // tail always points at the empty next link, so each node is appended in order without walking
  // the copy.
  std::unique_ptr<debug_extra_record>* tail = &head;
  for (; e; e = e->next.get()) {
    *tail = std::make_unique<debug_extra_record>();
    (*tail)->type = e->type;
    (*tail)->data = e->data;
    tail = &(*tail)->next;
  }
  return head;
}

debug_extra_record* shared_extra_of(store_indexes& x, const debug_extra_record* e,
                                    std::unique_ptr<debug_extra_record> owned) {
  const uint64_t h = extra_hash(e);
  for (auto [it, end] = x.extras_by_hash.equal_range(h); it != end; ++it)
    if (same_extra(it->second, e)) return it->second;
  // Without `owned`, the chain is copied first, so the caller's chain is never taken over.
  if (!owned) owned = copy_extra(e);
  // The head node is stored in symbol_extras, and the rest of the chain hangs from it through its
  // next link.
  debug_extra_record* kept = &x.symbol_extras.emplace_back();
  kept->type = owned->type;
  kept->data = std::move(owned->data);
  kept->next = std::move(owned->next);
  x.extras_by_hash.emplace(h, kept);
  return kept;
}

}  // namespace

// Up to seven bytes in the low end of a number, by fixed-size copies.
[[gnu::always_inline]] static inline uint64_t pack_short(const void* bytes, size_t n) {
  // On a little-endian machine the first byte lands lowest, so bytes 0x01 0x02 give 0x0201.
  static_assert(std::endian::native == std::endian::little, "bytes are packed into the low end");
  uint64_t packed = 0;
  // Each case copies a fixed size; a count of 0 or above 7 leaves the number 0.
  switch (n) {
    case 7: std::memcpy(&packed, bytes, 7); break;
    case 6: std::memcpy(&packed, bytes, 6); break;
    case 5: std::memcpy(&packed, bytes, 5); break;
    case 4: std::memcpy(&packed, bytes, 4); break;
    case 3: std::memcpy(&packed, bytes, 3); break;
    case 2: std::memcpy(&packed, bytes, 2); break;
    case 1: std::memcpy(&packed, bytes, 1); break;
    default: break;
  }
  return packed;
}

// ---- Symbols: one list member per name, the others on its same-name chain ----

// `ref` is r's own reference and `span` its scope's width, both known to the caller.
[[gnu::always_inline]] static inline void chain_insert(core_store& s, symbol_chain_index& g, debug_symbol_record* r,
                                                       record_ref<debug_symbol_record> ref, uint32_t span) {
  auto& d = s.deb;
  // The predecessor is chosen by the chain index from r's span and the store's chain widths; null
  // means r goes in front of the name's member.
  debug_symbol_record* pred = g.predecessor_for(r, span, s.index.chain_widths);
  if (pred) {
    // r is spliced into the chain right after its predecessor, and the list does not change.
    r->chain = pred->chain;
    pred->chain = ref;
  } else {
    // In front of the member: r takes its place in the list (the links are the name's own).
    debug_symbol_record* m = g.member;
    r->chain = m;
    // Exactly one record of each name is marked listed: r takes that mark from the old member.
    m->listed = false;
    r->listed = true;
    // The neighbours now point at r instead of the old member; at either end of the list the head
    // or the tail pointer moves to r.
    if (debug_symbol_record* l = r->left())
      l->right_link() = r;
    else
      d.symbol_list_head = r;
    if (debug_symbol_record* h = r->right())
      h->left_link() = r;
    else
      d.symbol_list_tail = r;
    // The cursor is left on the record that now stands in the list.
    d.symbol_cursor = r;
  }
  // The chain index is told of r, and of its predecessor, after the links are made.
  g.inserted(r, ref, pred, s.index.chain_widths);
}

// The store's entry for a name, made when the name is new. Throws std::bad_alloc.
static symbol_name_entry* interned_name(core_store& s, std::string_view name);
static symbol_name_entry* name_entry_of(core_store& s, std::string_view name) {
  auto& x = s.index;
  // A built symbol tree is flattened before any name table changes.
  if (s.deb.symbol_tree_root) detail::flatten_symbol_tree(s);
  // Names are cut to shell::short_string_max bytes, so longer names that share that prefix are one
  // entry.
  name = name.substr(0, shell::short_string_max);
  // With no symbol record and no type detail, nothing refers to a name, so every name table is
  // emptied before the new entry.
  if (x.symbols.empty() && x.type_details.empty()) {  // no record refers to a name
    x.symbol_names.clear();
    x.chain_widths.clear();
    x.name_hash.clear();
    x.names.clear();
  }
  return interned_name(s, name);
}

// The entry of that text, made when it is new. Throws std::bad_alloc.
static symbol_name_entry* interned_name(core_store& s, std::string_view name) {
  auto& x = s.index;
  // A repeated name (most locals) is found by its hash; only a new one needs the ordered map.
  // Names of up to seven bytes (nearly all) are compared by their packed bytes.
  uint64_t key = ~uint64_t{0};
  // A short name's key holds its length in the top byte and its bytes in the low seven, so the key
  // alone decides equality; for example, a 3-byte name gives 3 << 56 plus its packed bytes.
  if (name.size() < 8) {
    key = uint64_t{name.size()} << 56 | pack_short(name.data(), name.size());
  }
  // Longer names all share the all-ones key, hash by their text, and are compared by that text.
  const uint64_t hash = name.size() < 8 ? key_hash(key) : text_hash(name);
  // find returns either the slot of an equal entry or the empty slot where a new entry belongs.
  auto& slot = x.name_hash.find(hash, [name, key](const flat_ref_table::slot& s) {
    return s.key == key &&
           (name.size() < 8 || std::string_view(static_cast<const symbol_name_entry*>(record_at(s.ref))->text) == name);
  });
  // A non-zero reference means the name is already known.
  if (slot.ref) return static_cast<symbol_name_entry*>(record_at(slot.ref));
  symbol_name_entry* entry = &x.names.emplace_back();
  entry->text = name;
  // The empty slot from the same lookup is filled, so a new name needs no second probe.
  x.name_hash.fill(slot, hash, record_ref_of(entry), key);
  return entry;
}

// The store's one copy of a place (reference 0 for zeros). Throws std::bad_alloc.
static uint32_t place_of(store_indexes& x, uint32_t scope_low, uint32_t scope_high, uint32_t address,
                         debug_extra_record* extra) {
  // A place with all three numbers zero and no extra has reference 0 and no record.
  if ((scope_low | scope_high | address) == 0 && !extra) return 0;
  // The key carries both scope bounds; the address and the extra's reference are mixed into the
  // hash only and are checked inside the match.
  const uint64_t key = uint64_t{scope_low} << 32 | scope_high;
  const uint32_t extra_ref = record_ref_of(extra);
  const uint64_t hash = key_hash(key ^ (uint64_t{extra_ref} << 32 | address) * 0xC2B2AE3D27D4EB4Full);
  auto& slot = x.place_table.find(hash, [key, address, extra](const flat_ref_table::slot& s) {
    const auto* p = static_cast<const symbol_place*>(record_at(s.ref));
    // The extra is matched by pointer, not by content.
    return s.key == key && p->address == address && p->extra.get() == extra;
  });
  if (!slot.ref) {
    // A new place is stored and its slot filled from the same lookup.
    symbol_place* p = &x.places.emplace_back(scope_low, scope_high, address, shared_detail<debug_extra_record>(extra));
    x.place_table.fill(slot, hash, record_ref_of(p), key);
  }
  return slot.ref;
}

// The same for a place asked for as the piece numbered k: most are the last place of that number.
[[gnu::always_inline]] static inline uint32_t piece_place_of(store_indexes& x, size_t k, uint32_t scope_low,
                                                             uint32_t scope_high, uint32_t address,
                                                             debug_extra_record* extra) {
  // Piece k uses cache slot k modulo recent_place_count, so pieces k and k + recent_place_count
  // share one.
  auto& recent = x.recent_places[k % store_indexes::recent_place_count];
  if (recent.scope_low != scope_low || recent.scope_high != scope_high || recent.address != address ||
      recent.extra != extra)
    recent = {scope_low, scope_high, address, place_of(x, scope_low, scope_high, address, extra), extra};
  return recent.ref;
}

uint32_t changed_place(uint32_t place, place_part part, uint32_t value) {
  symbol_place p;
  // A zero or unknown place starts from a default place, so changing one part of place 0 builds a
  // place from zeros.
  if (const auto* now = static_cast<const symbol_place*>(record_at(place))) p = *now;
  switch (part) {
    case place_part::scope_low: p.scope_low = value; break;
    case place_part::scope_high: p.scope_high = value; break;
    case place_part::address: p.address = value; break;
  }
  // The changed place goes through the same lookup, so an equal place is shared, and an all-zero
  // result without extra gives 0.
  return place_of(current_store().index, p.scope_low, p.scope_high, p.address, p.extra.get());
}

// A new symbol record of that name, in the list or on its name's chain.
// Inline in the loop over a variable's pieces, where the call itself was a good part of the cost.
[[gnu::always_inline]] static inline bool place_symbol(core_store& s, symbol_name_entry* entry, uint8_t attribute,
                                                       uint32_t type_number, debug_more_record* more, uint32_t place,
                                                       uint32_t span, record_ref<debug_symbol_record>* made = nullptr) {
  auto& d = s.deb;
  auto& x = s.index;
  debug_symbol_record* r;
  try {
    // Built whole: the record is in no chain yet, so its scope needs no notice.
    r = &x.symbols.emplace_back(attribute, false, type_number, place_ref{place}, shared_detail<debug_more_record>(more),
                                nullptr, symbol_name(entry));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The count and the last-record pointer are updated only once the record exists.
  ++d.symbol_count;
  d.last_symbol_record = r;
  const record_ref<debug_symbol_record> ref(r);
  // The caller can ask for the new record's reference to link an address to it.
  if (made) *made = ref;

  // A name that already has a chain gets r on that chain; the list itself changes only when r goes
  // in front of the member.
  if (entry->chain) {
    chain_insert(s, *entry->chain, r, ref, span);
    return true;
  }
  auto& names = x.symbol_names;
  // For a new name, lower_bound gives the first listed name not less than it, and r goes in front
  // of that name's member.
  auto it = names.lower_bound(entry->text);
  r->listed = true;
  r->left_link() = nullptr;
  r->right_link() = nullptr;
  if (!d.symbol_list_head) {
    d.symbol_list_head = d.symbol_list_tail = r;
  } else if (it == names.end()) {
    r->left_link() = d.symbol_list_tail;
    d.symbol_list_tail->right_link() = r;
    d.symbol_list_tail = r;
  } else {
    debug_symbol_record* above = it->second.member;
    r->right_link() = above;
    r->left_link() = above->left();
    // With no record on the left, r becomes the head.
    if (debug_symbol_record* below = above->left())
      below->right_link() = r;
    else
      d.symbol_list_head = r;
    above->left_link() = r;
  }
  const list_target_scope lists(x.lists);
  // The hint is the lower_bound position, so the new name lands in its ordered place.
  auto placed = names.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(entry->text),
                                   std::forward_as_tuple(r));
  // The name entry keeps a pointer to its chain index in the map, and later records of the name go
  // to it.
  entry->chain = &placed->second;
  d.symbol_cursor = r;
  return true;
}

static bool put_symbol(core_store& s, uint8_t attribute, uint32_t type_number, debug_more_record* more,
                       uint32_t scope_low, uint32_t scope_high, uint32_t address, std::string_view name,
                       debug_extra_record* extra) {
  symbol_name_entry* entry;
  uint32_t place;
  try {
    // The name and the place are looked up under one handler; a failure in either returns false
    // with no symbol made.
    entry = name_entry_of(s, name);
    place = place_of(s.index, scope_low, scope_high, address, extra);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The span is scope_high minus scope_low in unsigned arithmetic.
  return place_symbol(s, entry, attribute, type_number, more, place, scope_high - scope_low);
}

bool put_debug_symbol(uint8_t attribute, uint32_t type_number, std::unique_ptr<debug_more_record> more,
                      uint32_t scope_low, uint32_t scope_high, uint32_t address, std::string_view name,
                      std::unique_ptr<debug_extra_record> extra) {
  core_store& s = current_store();
  // A detail block above max_more_bytes, by declared length or by stored bytes, is refused before
  // any sharing.
  if (more && (more->more_length > max_more_bytes || more->more_bytes.size() > max_more_bytes)) return false;
  debug_more_record* m = nullptr;
  debug_extra_record* e = nullptr;
  try {
    // The content is taken before the block is handed over: argument order is unspecified.
    if (more) {
      const debug_more_record& content = *more;
      // The store's copy is returned; when an equal block is already kept, the one given is
      // dropped.
      m = shared_detail_of(s.index, content, std::move(more));
    }
    if (extra) {
      const debug_extra_record* content = extra.get();
      // Extras are shared the same way: the chain is moved in only when no equal chain is kept.
      e = shared_extra_of(s.index, content, std::move(extra));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return put_symbol(s, attribute, type_number, m, scope_low, scope_high, address, name, e);
}

// Up to six bytes, their count and a tag below 8192 packed into one number: equal keys mean
// equal content.
[[gnu::always_inline]] static inline bool short_key(std::span<const uint8_t> bytes, uint32_t tag, uint64_t& key) {
  // The tag takes bits 51 and up, the count 3 bits from bit 48 (6 fits), and the bytes the low 48;
  // 2 bytes with tag 4 give 4 << 51 | 2 << 48 | bytes.
  if (bytes.size() > 6 || tag >= 8192) return false;
  key = uint64_t{tag} << 51 | uint64_t{bytes.size()} << 48 | pack_short(bytes.data(), bytes.size());
  return true;
}

// Since equal keys mean equal content, a slot matches on its key alone.
static auto same_key(uint64_t key) {
  return [key](const flat_ref_table::slot& s) { return s.key == key; };
}

// The store's copies of a location's detail block and extra record. Throw std::bad_alloc.
static debug_more_record* location_more_of(store_indexes& x, const symbol_location& location, size_t length) {
  // Only the first `length` bytes of the expression count.
  const auto expression = location.expression.first(length);
  uint64_t key;
  // A long expression, or a pointer size of 8192 or more, takes the full hashed search.
  if (!short_key(expression, location.pointer_size, key)) return shared_location_of(x, location.pointer_size, expression);
  // A recent hit needs no table probe.
  if (const uint32_t recent = x.recent_locations.find(key)) return static_cast<debug_more_record*>(record_at(recent));
  debug_more_record* m;
  // Short keys have their own table, so a known short location costs one probe.
  if (auto& slot = x.short_locations.find(key_hash(key), same_key(key)); slot.ref) {
    m = static_cast<debug_more_record*>(record_at(slot.ref));
  } else {
    // A new short location still goes through the general search, so it shares a block with an
    // equal one stored by that path.
    m = shared_location_of(x, location.pointer_size, expression);
    x.short_locations.fill(slot, key_hash(key), record_ref_of(m), key);
  }
  // Whichever way it was found, the block is remembered as recent.
  x.recent_locations.keep(key, record_ref_of(m));
  return m;
}

static debug_extra_record* location_extra_of(store_indexes& x, const symbol_location& location) {
  // One scratch node is reused as the probe; it is passed without ownership, so a miss stores a
  // copy and the scratch node is never kept.
  auto shared = [&] {
    if (!x.scratch_extra) x.scratch_extra = std::make_unique<debug_extra_record>();
    debug_extra_record& probe = *x.scratch_extra;
    probe.type = location.extra_type;
    probe.data.assign(location.extra_data.begin(), location.extra_data.end());
    return shared_extra_of(x, &probe, nullptr);
  };
  uint64_t key;
  // Extras with more than six bytes, or a type of 8192 or more, go straight to the hashed search.
  if (!short_key(location.extra_data, location.extra_type, key)) return shared();
  if (const uint32_t recent = x.recent_extras.find(key)) return static_cast<debug_extra_record*>(record_at(recent));
  debug_extra_record* e;
  if (auto& slot = x.short_extras.find(key_hash(key), same_key(key)); slot.ref) {
    e = static_cast<debug_extra_record*>(record_at(slot.ref));
  } else {
    e = shared();
    x.short_extras.fill(slot, key_hash(key), record_ref_of(e), key);
  }
  x.recent_extras.keep(key, record_ref_of(e));
  return e;
}

bool put_debug_symbol(uint8_t attribute, uint32_t type_number, const symbol_location& location, uint32_t scope_low,
                      uint32_t scope_high, uint32_t address, std::string_view name) {
  core_store& s = current_store();
  // The expression is cut to 0xFFFF bytes before the limit check, so the length fits a 16-bit
  // field.
  const size_t length = std::min<size_t>(location.expression.size(), 0xFFFF);
  // A block longer than max_more_bytes is refused; without a block the expression's length does
  // not matter.
  if (location.has_more && length > max_more_bytes) return false;
  debug_more_record* m = nullptr;
  debug_extra_record* e = nullptr;
  try {
    if (location.has_more) m = location_more_of(s.index, location, length);
    if (location.has_extra) e = location_extra_of(s.index, location);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // m and e are the store's copies, so put_symbol takes nothing over from the caller.
  return put_symbol(s, attribute, type_number, m, scope_low, scope_high, address, name, e);
}

bool put_debug_symbols(uint32_t type_number, std::string_view name, std::span<const symbol_piece> pieces) {
  core_store& s = current_store();
  symbol_name_entry* entry = nullptr;
  // Pieces of one variable mostly share its expression (the same bytes): its block is found once.
  const symbol_piece* last_more = nullptr;
  debug_more_record* more = nullptr;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const symbol_piece& p = pieces[k];
    const symbol_location& location = p.location;
    const size_t length = std::min<size_t>(location.expression.size(), 0xFFFF);
    // Returning here leaves the pieces before this one placed.
    if (location.has_more && length > max_more_bytes) return false;
    debug_more_record* m = nullptr;
    debug_extra_record* e = nullptr;
    uint32_t place;
    try {
      if (!location.has_more) {
      } else if (last_more && location.expression.data() == last_more->location.expression.data() &&
                 location.expression.size() == last_more->location.expression.size() &&
                 location.pointer_size == last_more->location.pointer_size) {
        m = more;
      } else {
        m = more = location_more_of(s.index, location, length);
        last_more = &p;
      }
      // An extra given with the piece is used as it is; otherwise one is shared from the location.
      if (p.extra) e = p.extra;
      else if (location.has_extra) e = location_extra_of(s.index, location);
      // The name is looked up once, at the first piece, and its entry serves every later piece.
      if (!entry) entry = name_entry_of(s, name);
      place = piece_place_of(s.index, k, p.scope_low, p.scope_high, p.address, e);
    } catch (const std::bad_alloc&) {
      return false;
    }
    record_ref<debug_symbol_record> made;
    // Each piece becomes its own symbol record, with its own attribute and scope width.
    if (!place_symbol(s, entry, p.attribute, type_number, m, place, p.scope_high - p.scope_low, &made)) return false;
    // Each piece also gets an address record pointing at its symbol; a failure stops the loop, and
    // earlier pieces stay placed.
    if (!place_address(s, p.address, made)) return false;
  }
  return true;
}

debug_extra_record* share_debug_extra(uint16_t type, std::span<const uint8_t> data) {
  symbol_location location;
  // The data is wrapped as a location holding only an extra, so it is shared through the same
  // tables as a location's extra.
  location.has_extra = true;
  location.extra_type = type;
  location.extra_data = data;
  try {
    return location_extra_of(current_store().index, location);
  } catch (const std::bad_alloc&) {
    // Running out of memory gives null rather than an exception.
    return nullptr;
  }
}

// ---- Types: kept in creation order ----

// The first record of a number is the one found.
static void note_type_number(store_indexes& x, debug_type_record* t) {
  const uint64_t number = t->number;
  const uint64_t hash = key_hash(number);
  // A type number already indexed keeps its slot, so a later record with the same number is listed
  // but never found by number.
  auto& slot = x.type_numbers.find(hash, [number](const flat_ref_table::slot& s) { return s.key == number; });
  if (!slot.ref) x.type_numbers.fill(slot, hash, record_ref_of(t), number);
}

static debug_type_record* new_type(core_store& s, std::string_view name, uint32_t number, uint32_t kind,
                                   debug_more_record* more) {
  auto& d = s.deb;
  debug_type_record* t = &s.index.types.emplace_back();
  // An empty name leaves the type unnamed; any other is cut to shell::short_string_max and shares
  // its entry with symbols of that name.
  if (!name.empty()) t->name = symbol_name(interned_name(s, name.substr(0, shell::short_string_max)));
  t->number = number;
  t->kind = kind;
  t->more = shared_detail<debug_more_record>(more);
  // Held types are counted too; release_held_type_records takes them back off when they are
  // dropped.
  ++d.type_record_count;
  auto& x = s.index;
  // While holding, a type goes on the held chain only, and is neither listed nor indexed by
  // number.
  if (x.holding_types) {
    if (x.held_types_tail) x.held_types_tail->next = t; else x.held_types_head = t;
    x.held_types_tail = t;
    return t;
  }
  if (d.type_list_tail) d.type_list_tail->next = t; else d.type_list_head = t;
  d.type_list_tail = t;
  note_type_number(x, t);
  return t;
}

// Only sets the flag; types made while it is on wait for release_held_type_records.
void hold_type_records(bool on) { current_store().index.holding_types = on; }

void release_held_type_records(bool keep) {
  core_store& s = current_store();
  auto& d = s.deb;
  auto& x = s.index;
  // Holding ends in every case, even when nothing was held.
  x.holding_types = false;
  if (!x.held_types_head) return;
  if (!keep) {
    // Dropped types are removed from the count, and the held chain is emptied.
    for (debug_type_record* t = x.held_types_head; t; t = t->next) --d.type_record_count;
    x.held_types_head = x.held_types_tail = nullptr;
    return;
  }
  // Kept types join the end of the list in the order they were made, and only then are indexed, so
  // an earlier listed record of the same number stays the one found.
  if (d.type_list_tail) d.type_list_tail->next = x.held_types_head; else d.type_list_head = x.held_types_head;
  d.type_list_tail = x.held_types_tail;
  for (debug_type_record* t = x.held_types_head; t; t = t->next) note_type_number(x, t);
  x.held_types_head = x.held_types_tail = nullptr;
}

// A stored block's lists are sized once: their bytes come from the store and are not given back
// one by one, so growing them in steps would leave the old ones unused.
template <class To, class From>
static void copy_list(To& to, const From& from) {
  to.assign(from.begin(), from.end());
}
// Member and enumerator lists recur in every unit that includes their header: a list equal to one
// stored before shares its elements. `kind` tells lists of different element types apart.
template <class T>
static void keep_list(store_indexes& x, store_list<T>& to, std::span<const T> from, uint64_t kind) {
  // Byte-wise hashing and memcmp agree with element equality only for such types, which the
  // static_assert enforces.
  static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>);
  // An empty source leaves the list cleared and stores nothing.
  if (from.empty()) return to.clear();
  const auto bytes = std::as_bytes(from);
  // The kind is mixed into the hash and also kept as the slot's key, so lists with equal bytes but
  // different element types never match.
  const uint64_t hash = text_hash({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) ^ kind;
  auto& slot = x.stored_lists.find(hash, [&](const flat_ref_table::slot& s) {
    if (s.key != kind) return false;
    const auto& stored = *static_cast<const store_list<T>*>(record_at(s.ref));
    return stored.size() == from.size() && std::memcmp(stored.data(), from.data(), bytes.size()) == 0;
  });
  // An equal stored list is shared rather than copied.
  if (slot.ref) return to.share(*static_cast<const store_list<T>*>(record_at(slot.ref)));
  to.assign(from.begin(), from.end());
  // The destination itself is registered, so later equal lists share its elements.
  x.stored_lists.fill(slot, hash, record_ref_of(&to), kind);
}
static void keep_list(store_indexes& x, store_list<uint32_t>& to, const dyn_lw_array& from) {
  // Kind 1 marks 32-bit lists; name lists use 2.
  keep_list(x, to, std::span<const uint32_t>(from), 1);
}
// A long name list (a device header's interrupt sources) recurs in every unit that includes its
// header: one equal to a list stored lately is copied from it, its names already looked up.
static constexpr size_t long_name_list = 64;
static bool same_names(const store_list<symbol_name>& stored, const std::vector<std::string>& from) {
  // Names are compared as text in order, so lists that hold the same names in another order
  // differ.
  if (stored.size() != from.size()) return false;
  for (size_t i = 0; i < from.size(); ++i)
    if (std::string_view(stored[i].str()) != from[i]) return false;
  return true;
}
static void copy_names(core_store& s, debug_more_record& more, const std::vector<std::string>& from) {
  auto& x = s.index;
  auto& to = more.names;
  // Only lists of at least 64 names are checked against the recent ones, and only those are
  // remembered.
  const bool long_list = from.size() >= long_name_list;
  if (long_list)
    for (const debug_more_record* m : x.long_name_lists)
      if (m && same_names(m->names, from)) {
        // A match shares the stored names and skips every name lookup.
        to.share(m->names);
        return;
      }
  std::vector<symbol_name>& names = x.scratch_names;
  names.clear();
  // An empty name becomes a null entry instead of an interned one.
  for (const std::string& name : from) names.emplace_back(name.empty() ? nullptr : interned_name(s, name));
  keep_list(x, to, std::span<const symbol_name>(names), 2);
  // The remembered lists form a ring: each new long list replaces the oldest slot, so with N slots
  // the (N+1)th long list replaces the first.
  if (long_list) x.long_name_lists[x.next_long_name_list++ % x.long_name_lists.size()] = &more;
}
static void copy_lists(store_list<store_list<uint32_t>>& to, const array_dyn_lw_array& from) {
  to.assign(from.begin(), from.end());
}

bool put_debug_type(std::string_view name, uint32_t number, uint32_t kind, uint16_t more_length,
                    const uint8_t* more_bytes) {
  if (more_length > max_more_bytes || (more_length && !more_bytes)) return false;
  core_store& s = current_store();
  try {
    const list_target_scope lists(s.index.lists);
    // Each type gets a fresh detail block in type_details; unlike symbol details, it is not looked
    // up for sharing.
    debug_more_record* more = &s.index.type_details.emplace_back();
    more->more_length = more_length;
    if (more_length) more->more_bytes.assign(more_bytes, more_bytes + more_length);
    // The block is handed to the new type record, which then goes on the list or is held.
    new_type(s, name, number, kind, more);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool put_debug_type_more(std::string_view name, uint32_t number, uint32_t kind, const type_detail& detail) {
  // The same refusal as put_debug_type: too many bytes, or a non-zero length with no bytes.
  if (detail.more_length > max_more_bytes || (detail.more_length && !detail.more_bytes)) return false;
  core_store& s = current_store();
  try {
    const list_target_scope lists(s.index.lists);
    debug_more_record* more = &s.index.type_details.emplace_back();
    more->more_length = detail.more_length;
    if (detail.more_length) more->more_bytes.assign(detail.more_bytes, detail.more_bytes + detail.more_length);
    // byte_size is set for every kind; the 'T' and 'n' cases then set it back to zero.
    more->byte_size = detail.byte_size;
    // The kind chooses which lists are stored; any other kind keeps only the bytes and byte_size.
    switch (kind) {
      case 'N':
        keep_list(s.index, more->values, detail.values);
        // Enumerator values are shared through keep_list, and their names through copy_names.
        copy_names(s, *more, detail.names);
        break;
      case 'Z':
        more->element_type = detail.element_type;
        more->total_size = detail.total_size;
        keep_list(s.index, more->member_types, detail.member_types);
        // The flags are always copied at their own size, never shared.
        copy_list(more->flags, detail.flags);
        copy_names(s, *more, detail.names);
        break;
      case 'S':
        copy_names(s, *more, detail.names);
        keep_list(s.index, more->member_types, detail.member_types);
        // Member locations are copied list by list and not shared, while the other member lists
        // may be.
        copy_lists(more->member_locations, detail.member_locations);
        keep_list(s.index, more->member_bit_sizes, detail.member_bit_sizes);
        keep_list(s.index, more->member_bit_offsets, detail.member_bit_offsets);
        break;
      case 'U':
        copy_names(s, *more, detail.names);
        keep_list(s.index, more->member_types, detail.member_types);
        copy_lists(more->member_locations, detail.member_locations);  // only when some lie further on
        keep_list(s.index, more->member_bit_sizes, detail.member_bit_sizes);
        keep_list(s.index, more->member_bit_offsets, detail.member_bit_offsets);
        break;
      case 'O':
      case 'P':
        more->referenced_type = detail.referenced_type;
        break;
      case 'T':
      case 'n':
        more->referenced_type = detail.referenced_type;
        more->byte_size = 0;
        break;
      default:
        break;
    }
    new_type(s, name, number, kind, more);
  } catch (const std::bad_alloc&) {
    // Unlike put_debug_type, this path also reports running out of memory to the shell before
    // returning false.
    shell::command_error("ERROR - Out of Memory");
    return false;
  }
  return true;
}

}  // namespace zdb::debuginfo
