#include "debuginfo/load_trace.h"

#include <fstream>
#include <memory>

#include "debuginfo/debug_store.h"
#include "debuginfo/dump_files.h"

namespace zdb::debuginfo {

namespace {

std::ofstream* trace_file(core_store& s) {
  if (!s.deb.load_trace) return nullptr;
  if (!s.deb.debug_trace_file) {
    // Both cores trace into the one "test.dat": the second to open it appends.
    const core_store& other = &s == &store_of(1) ? store_of(2) : store_of(1);
    const auto mode = std::ios::binary | (other.deb.debug_trace_file ? std::ios::app : std::ios::trunc);
    auto file = std::make_unique<std::ofstream>(store_file_path("test.dat"), mode);
    if (!*file) return nullptr;  // no trace rather than no load
    s.deb.debug_trace_file = std::move(file);
  }
  return s.deb.debug_trace_file.get();
}

}  // namespace

void trace_write(std::string_view text) {
  if (auto* out = trace_file(current_store())) {
    *out << text;
    out->flush();
  }
}

void trace_writeln(std::string_view text) {
  if (auto* out = trace_file(current_store())) {
    *out << text << "\r\n";
    out->flush();
  }
}

}  // namespace zdb::debuginfo
