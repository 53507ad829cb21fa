// libFuzzer harness: any bytes as an ELF/DWARF load file, through the load front end and the reader.
#include "debuginfo/loadall.h"
#include "fuzz/reader_fuzz_common.h"

namespace dbg = zdb::debuginfo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::fuzz::start_readers("elf");  // all four readers, in reader order
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!zdb::fuzz::write_input(data, size)) return 0;
  dbg::do_load(zdb::fuzz::input_path(), dbg::load_object_and_debug);
  return 0;
}
