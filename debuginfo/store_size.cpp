// What a store holds, counted from its containers: the figure its memory at rest is measured against.
#include <malloc.h>

#include <vector>

#include "debuginfo/debug_store.h"

namespace zdb::debuginfo {

namespace {

// A heap block the store owns, as the allocator took it; nothing for bytes in the record chunks.
size_t owned(const void* p) {
  return p && !in_record_range(p) ? malloc_usable_size(const_cast<void*>(p)) + sizeof(size_t) : 0;
}
// A short text lives inside the string itself.
size_t owned(const std::string& s) { return s.capacity() > std::string().capacity() ? owned(s.data()) : 0; }
template <class V>
size_t owned_list(const V& v) {
  return v.capacity() ? owned(v.data()) : 0;
}
template <class T>
size_t owned_list(const store_list<T>& v) {
  return owned(v.held_block());
}
template <class M>
size_t hash_map(const M& m) {
  // One bucket is kept inside the table itself.
  return m.size() * heap_block_bytes(sizeof(void*) + sizeof(typename M::value_type)) +
         (m.bucket_count() > 1 ? heap_block_bytes(m.bucket_count() * sizeof(void*)) : 0);
}

size_t detail_lists(const debug_more_record& m) {
  size_t n = owned_list(m.values) + owned_list(m.names) + owned_list(m.member_types) + owned_list(m.member_locations) +
             owned_list(m.member_bit_sizes) + owned_list(m.flags) + owned_list(m.member_bit_offsets) +
             owned_list(m.more_bytes);
  for (const auto& l : m.member_locations) n += owned_list(l);
  return n;
}

size_t extra_chain(const debug_extra_record* e, bool first_in_chunk) {
  size_t n = 0;
  for (bool chunk = first_in_chunk; e; e = e->next.get(), chunk = false)
    n += owned_list(e->data) + (chunk ? 0 : owned(e));
  return n;
}

// The store's bytes by part, in one order: the figure is their sum.
void store_parts(core_store& s, std::vector<store_part>& parts) {
  auto& d = s.deb;
  auto& x = s.index;
  auto add = [&parts](const char* name, size_t n) {
    for (auto& p : parts)
      if (p.name == name) return void(p.bytes += n);
    parts.push_back({name, n});
  };
  size_t files = owned_list(d.source_file_names);
  for (const auto& f : d.source_file_names) files += owned(f.get()) + owned(f->name) + owned(f->folder);
  add("files", files);
  add("lines", x.lines.held_bytes() + x.line_numbers.held_bytes() + owned_list(x.file_lines));
  add("symbols", x.symbols.held_bytes() + x.places.held_bytes() + heap_block_bytes(x.place_table.capacity_bytes()));
  add("addresses", x.addresses.held_bytes());
  size_t type_lists = 0;
  x.type_details.for_each([&](debug_more_record& m) { type_lists += detail_lists(m); });
  add("types", x.types.held_bytes() + x.type_details.held_bytes() + type_lists +
                   heap_block_bytes(x.type_numbers.capacity_bytes()));
  add("stored lists", x.lists.held_bytes() + heap_block_bytes(x.stored_lists.capacity_bytes()));
  add("objects", x.objects.held_bytes() + x.object_bytes.held_bytes() + x.object_groups.held_bytes());
  size_t names = x.names.held_bytes() + heap_block_bytes(x.name_hash.capacity_bytes()) +
                 heap_block_bytes(x.chain_widths.capacity_bytes());
  for (const auto& [name, chain] : x.symbol_names) names += chain.held_bytes();
  x.names.for_each([&](symbol_name_entry& e) { names += owned(e.text); });
  add("names", names);
  size_t details = x.symbol_details.held_bytes() + x.symbol_extras.held_bytes() + hash_map(x.details_by_hash) +
                   hash_map(x.extras_by_hash) + heap_block_bytes(x.short_locations.capacity_bytes()) +
                   heap_block_bytes(x.short_extras.capacity_bytes());
  x.symbol_details.for_each([&](debug_more_record& m) { details += detail_lists(m); });
  x.symbol_extras.for_each([&](debug_extra_record& e) { details += extra_chain(&e, true); });
  add("symbol details", details);
}

}  // namespace

std::vector<store_part> store_memory_parts() {
  std::vector<store_part> parts;
  store_parts(store_of(1), parts);
  store_parts(store_of(2), parts);
  return parts;
}

size_t store_memory_bytes() {
  size_t n = 0;
  for (const store_part& p : store_memory_parts()) n += p.bytes;
  return n;
}

}  // namespace zdb::debuginfo
