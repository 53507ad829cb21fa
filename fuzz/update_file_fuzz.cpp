// libFuzzer harness: any bytes as a firmware update file, read into records and walked.
#include "fuzz/reader_fuzz_common.h"
#include "links/firmware_update.h"
#include "readers/update_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::fuzz::start_readers("123");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!zdb::fuzz::write_input(data, size)) return 0;
  auto& reader = zdb::readers::update_file_records();
  if (!reader.read(zdb::fuzz::input_path())) return 0;
  zdb::links::update_record r;
  for (bool more = reader.first(r); more; more = reader.next(r))
    if (r.data.empty() || r.data.size() > 256) __builtin_trap();
  return 0;
}
