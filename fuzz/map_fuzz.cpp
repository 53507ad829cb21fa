// libFuzzer harness: any bytes as a QVN-MAP file (with no S-record partner), through the load front end with every
// reader registered.
#include "fuzz/reader_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::fuzz::start_readers("map");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (zdb::fuzz::write_input(data, size))
    zdb::debuginfo::do_load(zdb::fuzz::input_path(), zdb::debuginfo::load_object_and_debug);
  return 0;
}
