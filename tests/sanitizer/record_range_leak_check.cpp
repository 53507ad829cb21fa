// Built with the address sanitizer. Records in the reserved record range hold heap lists (long names,
// detail bytes, extra data) that nothing else points at: the leak checker must count them as reached,
// or every load that later frees them reads as a leak, and a real one hides among them.
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <string>

#include "debuginfo/records.h"

namespace dbg = zdb::debuginfo;

namespace {

struct stored {
  dbg::compact_arena<dbg::symbol_name_entry> names;
  dbg::compact_arena<dbg::debug_more_record> details;
  dbg::compact_arena<dbg::debug_extra_record> extras;
};

// Out of line, so that no copy of a heap pointer stays in a live frame.
[[gnu::noinline]] void fill(stored& s) {
  for (int i = 0; i < 64; ++i) {
    s.names.emplace_back().text = std::string(31, char('a' + i % 26));  // past the string's own buffer
    s.details.emplace_back().more_bytes = {0};                          // no list target: the heap's
    s.extras.emplace_back().data = {0};
  }
}

}  // namespace

int main() {
  stored s;
  fill(s);
  const int while_held = __lsan_do_recoverable_leak_check();
  s.names.clear();
  s.details.clear();
  s.extras.clear();
  const int after_clear = __lsan_do_recoverable_leak_check();
  if (while_held || after_clear) {
    std::fprintf(
        stderr, "leak check: %s\n",
        while_held ? "lists held by stored records read as leaked" : "cleared records left their lists behind");
    return 1;
  }
  return 0;
}
