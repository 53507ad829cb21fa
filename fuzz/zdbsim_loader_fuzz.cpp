// libFuzzer harness: any bytes as the program file of `zdbsim run`: the simulator's ELF reader with
// the board's memory-map check, then the segments loaded the way the run command loads them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/elf_mini.h"

namespace sim = zdb::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<sim::Board> board = sim::Board::create("mpc5554");
  const std::vector<uint8_t> file(data, data + size);
  sim::ElfProgram prog;
  std::string error;
  const sim::SegmentCheck fits = [](uint32_t addr, uint64_t n) { return board->memory_backed(addr, n); };
  if (!sim::elf_parse(file, prog, error, fits)) return 0;
  for (const sim::ElfSegment& seg : prog.segments)
    if (!board->load_bytes(seg.paddr, seg.bytes.data(), seg.bytes.size())) __builtin_trap();  // passed the check
  return 0;
}
