// The store's operations on one given core's store; the public functions apply them to the
// current core's.
#pragma once

#include "debuginfo/debug_store.h"

namespace zdb::debuginfo::detail {

void flatten_line_tree(core_store& s);
void rebuild_line_tree(core_store& s);
void flatten_symbol_tree(core_store& s);
void rebuild_symbol_tree(core_store& s);
void flatten_address_tree(core_store& s);
void rebuild_address_tree(core_store& s);
void free_debug_records(core_store& s);
void free_object_list(core_store& s);

}  // namespace zdb::debuginfo::detail
