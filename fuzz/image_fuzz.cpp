// libFuzzer harness: any bytes as an S19 image and as a binary image, loaded and verified into a
// recording fake of target memory (the harness stands in for the target layer's block routines).
#include <map>

#include "fuzz/reader_fuzz_common.h"
#include "ppc/target_operations.h"
#include "readers/image_block.h"
#include "readers/image_load.h"
#include "shell/messages.h"
#include "shell/tokenizer.h"

namespace {
std::map<uint32_t, uint8_t> memory;
}  // namespace

namespace zdb::ppc {
void use_memory_map() {}
void stop_using_memory_map() {}
void stop_refusing_unmapped() {}
bool write_memory_block(uint32_t address, const uint8_t* bytes, size_t count) {
  for (size_t k = 0; k < count; ++k) memory[address + uint32_t(k)] = bytes[k];
  return count <= 4096;
}
bool read_memory_block(uint32_t address, uint8_t* data, bool* failed, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const auto at = memory.find(address + uint32_t(k));
    data[k] = at == memory.end() ? 0 : at->second;
    failed[k] = false;
  }
  return true;
}
}  // namespace zdb::ppc

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::fuzz::start_readers("s19");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rd = zdb::readers;
  if (!zdb::fuzz::write_input(data, size)) return 0;
  memory.clear();
  rd::reset_image_load_state();
  rd::loadv_command(zdb::shell::tokenize_command("LOADV " + zdb::fuzz::input_path()));
  const uint32_t base =
      size >= 4 ? (uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) : 0;
  char line[64];
  std::snprintf(line, sizeof line, " %08X", base);
  rd::loadv_bin_command(zdb::shell::tokenize_command("LOADV_BIN " + zdb::fuzz::input_path() + line));
  return 0;
}
