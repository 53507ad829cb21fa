// libFuzzer harness: programs built from the input by a generator of valid ELF, DWARF entries, line
// programs and call frames (fuzz/elf_dwarf_gen.h), through the load front end and every reader. The
// plain elf_dwarf harness keeps the raw bytes; this one reaches what lies past the format checks.
#include "debuginfo/loadall.h"
#include "fuzz/elf_dwarf_gen.h"
#include "fuzz/reader_fuzz_common.h"

namespace dbg = zdb::debuginfo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::fuzz::start_readers("elf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zdb::fuzz::byte_source in(data, size);
  const std::vector<uint8_t> elf = zdb::fuzz::build_elf_dwarf(in);
  if (!zdb::fuzz::write_input(elf.data(), elf.size())) return 0;
  dbg::do_load(zdb::fuzz::input_path(), dbg::load_object_and_debug);
  return 0;
}
