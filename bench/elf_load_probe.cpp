// One program per measurement of the ELF/DWARF load, for bench/elf_load_compare.sh (which runs it under
// valgrind for instruction counts). Usage: bench_elf_load_probe MODE FILE
//   load    one load into a fresh store
//   reload  a load, then the same file again into the used store
//   free    a load, then free_debug_information
//   dump    one load with the dump files on, written into the working folder (for comparing builds)
//   report  the debug store's own bytes and the DWARF reader's value table against its reserve after
//           one load, peak RSS after one load and after ten loads into one store (before any
//           lookup), wall times of a first load, a reload and a free, and lookup times
#include "bench/bench_wiring.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/reader_interface.h"
#include "platform/pages.h"
#include "shell/app_state.h"
#include "readers/elf_reader.h"
#include "readers/text_file.h"

namespace dbg = zdb::debuginfo;
using clock_type = std::chrono::steady_clock;

// Every memset of the program's own code comes here (linked with --wrap=memset): the fills of a load,
// of which none should be of a buffer a read is about to fill.
namespace {
size_t filled_bytes = 0;
size_t largest_fill = 0;
}  // namespace
extern "C" void* __real_memset(void* at, int value, size_t n);
extern "C" void* __wrap_memset(void* at, int value, size_t n) {
  filled_bytes += n;
  largest_fill = std::max(largest_fill, n);
  return __real_memset(at, value, n);
}

namespace {

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

bool load(const std::string& file) {
  if (dbg::do_load(file, dbg::load_object_and_debug).loaded) return true;
  std::fprintf(stderr, "load of %s failed\n", file.c_str());
  return false;
}

// Average nanoseconds of one call of `body` over the sample keys.
template <class K, class F>
double per_call_ns(const std::vector<K>& keys, F body) {
  if (keys.empty()) return 0;
  size_t found = 0;
  const auto t = clock_type::now();
  for (int round = 0; round < 10; ++round)
    for (const K& k : keys) found += body(k) ? 1 : 0;
  const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t).count();
  if (found == 0) std::fprintf(stderr, "lookup found nothing\n");
  return ns / (10.0 * keys.size());
}

// The DWARF reader's tables of the file as the load builds them: entries and attribute values
// against the room reserved for them up front.
void reserve_figures(const std::string& file) {
  namespace rd = zdb::readers;
  rd::ElfImage image;
  rd::DwarfTables t;
  if (!rd::read_file_bytes(file, image.bytes) || rd::check_elf_header(image.bytes, image.header) ||
      rd::read_section_table(image))
    return;
  const int str = image.find_section(".debug_str"), abbrev = image.find_section(".debug_abbrev"),
            info = image.find_section(".debug_info");
  if (abbrev < 0 || info < 0) return;
  if (str >= 0) {
    t.string_section_offset = image.section_headers[str].sh_offset;
    t.string_section_end = t.string_section_offset + image.section_headers[str].sh_size;
    rd::read_debug_strings(image.section_reader(str), t);
  }
  if (rd::read_abbreviation_tables(image.section_reader(abbrev), t) ||
      rd::read_debug_information(image.reader(), image.section_reader(info), t, [](const std::string&) {}))
    return;
  size_t entries = 0;
  for (const auto& u : t.information_units) entries += u.entries.size();
  std::printf("DWARF reader: %zu units, %zu entries, %zu attribute values in a reserve of %zu (%s)\n",
              t.information_units.size(), entries, t.values.size(), t.values.capacity(),
              t.values.size() <= t.values.capacity() && t.values.capacity() == image.section_headers[info].sh_size
                  ? "never outgrown"
                  : "outgrown: reallocated");
}

int report(const std::string& file) {
  auto t = clock_type::now();
  filled_bytes = largest_fill = 0;
  if (!load(file)) return 1;
  const double first = ms_since(t);
  std::printf("memset during one load: %zu bytes, the largest fill %zu bytes (file %ld bytes)\n", filled_bytes,
              largest_fill, static_cast<long>(std::filesystem::file_size(file)));
  const long rss_one = peak_rss_kb();
  std::printf("debug store's own bytes after one load: %zu KB (", dbg::store_memory_bytes() / 1024);
  const char* sep = "";
  for (const auto& p : dbg::store_memory_parts())
    std::printf("%s%.*s %zu", std::exchange(sep, ", "), static_cast<int>(p.name.size()), p.name.data(), p.bytes / 1024);
  std::printf(")\n");
  // Nine more loads into the same store before any lookup builds its indexes: what stays of the
  // earlier loads is all that can raise the peak.
  for (int i = 1; i < 10; ++i)
    if (!load(file)) return 1;
  const long rss_ten = peak_rss_kb();
  reserve_figures(file);
  std::printf("records: %u lines, %u symbols, %u types, %u object bytes, %u files\n", dbg::get_line_record_count(),
              dbg::get_symbol_count(), dbg::get_type_record_count(), dbg::get_object_byte_count(),
              dbg::get_source_file_count());

  // Sample keys from the loaded store, through its lists.
  dbg::flatten_line_tree();
  dbg::flatten_symbol_tree();
  dbg::flatten_address_tree();
  std::mt19937 rng(7);
  std::vector<uint32_t> addresses;
  std::vector<std::pair<uint16_t, uint32_t>> file_lines;
  for (const auto& r : dbg::get_line_records()) {
    if (rng() % 64) continue;
    addresses.push_back(r.address);
    file_lines.emplace_back(static_cast<uint16_t>(r.file_number()), r.line_number());
  }
  std::vector<std::pair<std::string, uint32_t>> names;
  std::vector<uint32_t> symbol_addresses;
  for (auto* m = dbg::get_symbol_list_head(); m; m = m->right())
    for (auto* r = m; r; r = r->chain)
      if (rng() % 32 == 0) names.emplace_back(r->name, r->scope_low + (r->scope_high - r->scope_low) / 2);
  for (const auto& a : dbg::get_address_records())
    if (a.address && rng() % 16 == 0) symbol_addresses.push_back(a.address);
  dbg::rebuild_line_tree();
  dbg::rebuild_symbol_tree();
  dbg::rebuild_address_tree();
  t = clock_type::now();
  if (!load(file)) return 1;
  const double again = ms_since(t);

  if (addresses.size() < 100 || names.size() < 100) {
    addresses.clear();
    file_lines.clear();
    names.clear();
    symbol_addresses.clear();
  }
  const double by_address = per_call_ns(addresses, [](uint32_t a) { return dbg::find_line_by_address(a); });
  const double by_file_line =
      per_call_ns(file_lines, [](const auto& k) { return dbg::find_line_by_file_line(k.first, k.second); });
  const double by_name = per_call_ns(names, [](const auto& k) { return dbg::find_symbol_by_name(k.first, k.second); });
  const double by_symbol_address =
      per_call_ns(symbol_addresses, [](uint32_t a) { return dbg::find_address_record(a); });

  t = clock_type::now();
  dbg::free_debug_information();
  dbg::free_object_list();
  const double freed = ms_since(t);

  std::printf("wall: first load %.1f ms, reload into the used store %.1f ms, free_debug_information and the object list %.1f ms\n", first,
              again, freed);
  std::printf("lookups (ns): address->line %.0f, file+line->address %.0f, name in scope->symbol %.0f, "
              "address->name %.0f\n",
              by_address, by_file_line, by_name, by_symbol_address);
  std::printf("peak RSS: one load %ld KB, ten loads into one store %ld KB (%+.1f %%)\n", rss_one, rss_ten,
              100.0 * (rss_ten - rss_one) / rss_one);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s load|reload|free|dump|report FILE\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], file = argv[2];
  zdb::platform::settle_heap();  // as the programs do at start-up
  zdb::bench::install_bench_wiring();
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_registered_debug_readers();
  zdb::readers::reset_elf_reader_state();
  zdb::readers::register_elf_reader();
  dbg::init_debug_stores();
  if (mode == "report") return report(file);
  if (mode == "dump") {
    zdb::shell::set_program_folder(".");
    dbg::set_load_trace(true);
    const bool loaded = load(file);
    dbg::close_debug_stores();
    return loaded ? 0 : 1;
  }
  const auto t = clock_type::now();
  if (!load(file)) return 1;
  if (mode == "reload" && !load(file)) return 1;
  if (mode == "free") {
    dbg::free_debug_information();
    dbg::free_object_list();
  }
  std::printf("%s: %.1f ms, peak RSS %ld KB\n", mode.c_str(), ms_since(t), peak_rss_kb());
  std::fflush(stdout);
  // The stores' teardown at exit is not part of what is measured (the free mode measures a free).
  std::_Exit(0);
}
