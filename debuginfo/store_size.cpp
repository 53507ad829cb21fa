// What a store holds, counted from its containers: the figure its memory at rest is measured against.
#include <malloc.h>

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

size_t store_bytes(core_store& s) {
  auto& d = s.deb;
  auto& x = s.index;
  size_t n = owned_list(d.source_file_names);
  for (const auto& f : d.source_file_names) n += owned(f.get()) + owned(f->name) + owned(f->folder);
  n += x.lists.held_bytes() + x.lines.held_bytes() + x.symbols.held_bytes() + x.addresses.held_bytes() +
       x.types.held_bytes() + x.type_details.held_bytes() + x.objects.held_bytes() + x.object_bytes.held_bytes() +
       x.line_groups.held_bytes() + x.address_groups.held_bytes() + x.object_groups.held_bytes() +
       x.names.held_bytes() + x.symbol_details.held_bytes() + x.symbol_extras.held_bytes();
  for (const flat_ref_table* t : {&x.name_hash, &x.chain_widths, &x.type_numbers, &x.short_locations, &x.short_extras})
    n += heap_block_bytes(t->capacity_bytes());
  n += owned_list(x.file_lines) + hash_map(x.details_by_hash) + hash_map(x.extras_by_hash);
  for (const auto& [name, chain] : x.symbol_names) n += chain.held_bytes();
  x.names.for_each([&](symbol_name_entry& e) { n += owned(e.text); });
  x.type_details.for_each([&](debug_more_record& m) { n += detail_lists(m); });
  x.symbol_details.for_each([&](debug_more_record& m) { n += detail_lists(m); });
  x.symbol_extras.for_each([&](debug_extra_record& e) { n += extra_chain(&e, true); });
  return n;
}

}  // namespace

size_t store_memory_bytes() { return store_bytes(store_of(1)) + store_bytes(store_of(2)); }

}  // namespace zdb::debuginfo
