// Load times of the S-record, IEEE-695 and ImageCraft readers into the store, the S-record format test
// on a large ELF, and the S19 line parsing that feeds the image block engine. The files are made at
// start-up (the IEEE-695 and ImageCraft ones by the fixture writers in tools/).
#include "bench/bench_wiring.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "debuginfo/source_modules.h"
#include "readers/map_reader.h"
#include "readers/register_readers.h"
#include "readers/srecord.h"
#include "readers/text_file.h"

namespace dbg = zdb::debuginfo;
namespace fs = std::filesystem;

namespace {

// Made once per process and named by its pid; the generated files stay there, so each is built
// only once per run.
fs::path folder() {
  static fs::path p = [] {
    fs::path f = fs::temp_directory_path() / ("zdb_reader_bench_" + std::to_string(getpid()));
    fs::create_directories(f);
    return f;
  }();
  return p;
}

// 1 MB as S3 lines of 16 data bytes.
std::string s3_file() {
  const fs::path p = folder() / "image.s19";
  // An existing file is reused, so the generation cost is paid only by the first benchmark that
  // asks for it.
  if (fs::exists(p)) return p.string();
  std::ofstream out(p);
  char line[64];
  for (uint32_t a = 0x40000000; a < 0x40000000 + (1u << 20); a += 16) {
    // 21 is the S3 count byte (4 address, 16 data and 1 checksum bytes), added to the checksum sum
    // with the address bytes; for 0x40000000 the sum starts at 21 + 0x40 = 85.
    unsigned sum = 21 + (a >> 24) + ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
    int n = std::snprintf(line, sizeof line, "S315%08X", a);
    for (int i = 0; i < 16; ++i) {
      // Each data byte is the low byte of its own address.
      const unsigned b = (a + i) & 0xFF;
      sum += b;
      n += std::snprintf(line + n, sizeof line - n, "%02X", b);
    }
    // The checksum is the ones' complement of the sum's low byte; a line is 47 characters
    // including its newline, which fits in 64.
    std::snprintf(line + n, sizeof line - n, "%02X\n", 0xFF - (sum & 0xFF));
    out << line;
  }
  return p.string();
}

std::string made_by(const char* writer, const char* args, const char* name) {
  const fs::path p = folder() / name;
  if (fs::exists(p)) return p.string();
  const std::string cmd =
      std::string("python3 ") + ZDB_SOURCE_DIR + "/tools/" + writer + " --large " + args + " " + p.string();
  // An empty path tells load_bench to skip with "the file could not be made".
  if (std::system(cmd.c_str()) != 0) return std::string();
  return p.string();
}

void fresh_store() {
  zdb::bench::install_bench_wiring();
  dbg::reset_debug_context();
  dbg::reset_debug_stores();
  dbg::reset_source_modules();
  dbg::reset_registered_debug_readers();
  zdb::readers::reset_reader_states();
  zdb::readers::register_debug_readers();
  dbg::init_debug_stores();
}

void load_bench(benchmark::State& state, const std::string& path) {
  if (path.empty()) return state.SkipWithError("the file could not be made");
  fresh_store();
  for (auto _ : state) {
    // Clearing the stores is left out of the timing, so only do_load is measured; the counters
    // below describe the last load.
    state.PauseTiming();
    dbg::reset_debug_stores();
    dbg::reset_source_modules();
    dbg::init_debug_stores();
    state.ResumeTiming();
    if (const dbg::load_verdict v = dbg::do_load(path, dbg::load_object_and_debug); !v.loaded)
      state.SkipWithError(v.cause.c_str());
  }
  state.counters["lines"] = dbg::get_line_record_count();
  state.counters["symbols"] = dbg::get_symbol_count();
  state.counters["object_bytes"] = dbg::get_object_byte_count();
}

void BM_SRecordLoad1MB(benchmark::State& state) { load_bench(state, s3_file()); }
void BM_Ieee695Load(benchmark::State& state) {
  load_bench(state, made_by("make_ieee695_fixtures.py", "100000 20000", "big.695"));
}
void BM_ImageCraftLoad(benchmark::State& state) {
  load_bench(state, made_by("make_imagecraft_fixtures.py", "100000 10000", "big.dbg"));
}

void BM_IsSRecordFileOnElf(benchmark::State& state) {
  const fs::path p = folder() / "big.elf";
  if (!fs::exists(p)) {
    std::ofstream out(p, std::ios::binary);
    // ELF identification bytes: magic, 32-bit class, big-endian data, version 1.
    const char head[16] = {0x7F, 'E', 'L', 'F', 1, 2, 1};  // e_ident, padded with NULs as ELF files are
    out.write(head, sizeof head);
    // 10 MiB of 'S' with one newline, so the timing shows how much of a large file is_srecord_file
    // reads before deciding.
    std::string filler(10 << 20, 'S');
    filler[100] = '\n';
    out << filler;
  }
  for (auto _ : state) benchmark::DoNotOptimize(zdb::readers::is_srecord_file(p.string()));
}

// The S19 lines of a 1 MB image parsed into records, as the image loader hands them to the blocks.
void BM_S19ParseIntoBlocks(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  zdb::readers::read_file_bytes(s3_file(), bytes);
  for (auto _ : state) {
    zdb::readers::TextLines lines(bytes);
    std::string_view line;
    zdb::readers::SRecordLine record;
    uint64_t total = 0;
    while (lines.next(line))
      if (zdb::readers::parse_srecord_line(line, record, zdb::readers::srecord_checksum::refuse) ==
          zdb::readers::SRecordStatus::ok)
        total += record.length;
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

// Five iterations, since each one loads a whole large file.
BENCHMARK(BM_SRecordLoad1MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Ieee695Load)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImageCraftLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_IsSRecordFileOnElf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_S19ParseIntoBlocks)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
