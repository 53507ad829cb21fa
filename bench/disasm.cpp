// Disassembling 1 MB of code: our disassembler against objdump -d on the same bytes.
// Book E: valid instructions of every base and simplified row with random operands.
// VLE: the same for the VLE table, 16- and 32-bit instructions mixed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "isa/disasm.h"
#include "isa/opcode_tables.h"
#include "isa/disasm_hooks.h"

using namespace zdb::isa;

namespace {

constexpr size_t kBytes = 1 << 20;

std::vector<uint8_t> make_code(bool vle) {
  std::mt19937 rng(vle ? 7 : 5);
  std::vector<const opcode_table_row*> rows;
  for (const auto& r : vle ? vle_table() : book_e_table())
    if (r.group != 'T' && r.group != 'X') rows.push_back(&r);
  std::vector<uint8_t> code;
  while (code.size() < kBytes) {
    const auto& r = *rows[rng() % rows.size()];
    uint32_t w = r.match | (rng() & ~r.mask);
    bool short_row = vle && r.match < 0x10000 && (r.mask >> 16) == 0xFFFF;
    if (short_row) {
      if (code.size() + 2 > kBytes) break;
      code.push_back(static_cast<uint8_t>(w >> 8));
      code.push_back(static_cast<uint8_t>(w));
    } else {
      if (code.size() + 4 > kBytes) break;
      for (int s = 24; s >= 0; s -= 8) code.push_back(static_cast<uint8_t>(w >> s));
    }
  }
  while (code.size() < kBytes) code.push_back(0x44), code.push_back(0x00);  // SE_OR R0,R0 / filler
  return code;
}

std::string make_object(const std::vector<uint8_t>& code, bool vle) {
  auto dir = std::filesystem::temp_directory_path() / (vle ? "zdb_bench_vle" : "zdb_bench_booke");
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "code.bin", std::ios::binary).write(reinterpret_cast<const char*>(code.data()), code.size());
  std::ofstream(dir / "code.s") << (vle ? " .section .text,\"axv\"\n" : " .text\n") << " .incbin \""
                                << (dir / "code.bin").string() << "\"\n";
  std::string cmd = std::string("powerpc-linux-gnu-as ") + (vle ? "-mvle " : "-me500 ") + (dir / "code.s").string() +
                    " -o " + (dir / "code.o").string();
  if (std::system(cmd.c_str()) != 0) return {};
  return (dir / "code.o").string();
}

// The code as target memory, read-only.
struct code_memory final : disasm_target_service {
  no_disasm_target none;  // names are bare addresses, nothing is written
  const std::vector<uint8_t>* code = nullptr;
  bool vle = false;
  std::string find_address_symbol(uint32_t a) override { return none.find_address_symbol(a); }
  bool writable() override { return none.writable(); }
  bool write_word(uint32_t a, uint16_t v) override { return none.write_word(a, v); }
  bool write_long(uint32_t a, uint32_t v) override { return none.write_long(a, v); }
  void invalidate_read_cache() override { none.invalidate_read_cache(); }
  bool core_is_vle() override { return vle; }
  uint16_t read_word(uint32_t a, bool& failed) override {
    failed = a + 2 > code->size();
    return failed ? 0 : static_cast<uint16_t>((*code)[a] << 8 | (*code)[a + 1]);
  }
  uint32_t read_long(uint32_t a, bool& failed) override {
    failed = a + 4 > code->size();
    const auto& c = *code;
    return failed ? 0 : uint32_t(c[a]) << 24 | uint32_t(c[a + 1]) << 16 | uint32_t(c[a + 2]) << 8 | c[a + 3];
  }
};

void install_memory(const std::vector<uint8_t>& code, bool vle) {
  static code_memory memory;
  memory.code = &code;
  memory.vle = vle;
  disasm_target.install(memory);
}

void ours(benchmark::State& state, bool vle) {
  static std::vector<uint8_t> code[2] = {make_code(false), make_code(true)};
  install_memory(code[vle], vle);
  size_t lines = 0;
  for (auto _ : state) {
    uint32_t a = 0;
    while (a < kBytes) {
      disassemble_instruction(a);
      benchmark::DoNotOptimize(disasm_state().line.data());
      ++lines;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
  disasm_target.uninstall();
}

void objdump(benchmark::State& state, bool vle) {
  std::string obj = make_object(make_code(vle), vle);
  if (obj.empty()) {
    state.SkipWithError("powerpc-linux-gnu-as is missing: run scripts/setup");
    return;
  }
  std::string cmd = std::string("powerpc-linux-gnu-objdump -d -M ") + (vle ? "vle " : "e500 ") + obj + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("objdump failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

BENCHMARK_CAPTURE(ours, book_e_1MB, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(objdump, book_e_1MB, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ours, vle_1MB, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(objdump, vle_1MB, true)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
