// libFuzzer harness: any bytes as an IEEE-695 module. The entries are driven directly so that a repeat
// record of billions of chunks costs a bounded number of calls.
#include "fuzz/reader_fuzz_common.h"
#include "readers/ieee695_reader.h"

namespace dbg = zdb::debuginfo;
namespace rd = zdb::readers;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zdb::fuzz::start_readers("695");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!zdb::fuzz::write_input(data, size)) return 0;
  dbg::free_debug_records();
  dbg::reader_session session(zdb::fuzz::input_path());
  rd::DEBUG_DLL_OPEN_695(session);
  if (!session.failed()) {
    for (int n = 0; n < 100000; ++n) {
      rd::DEBUG_DLL_LOAD_695(session);
      if (session.failed() || session.record_length() == 0) break;
    }
    rd::DEBUG_DLL_DEBUG_695(session);
  }
  rd::debug_dll_error_695(session);
  rd::DEBUG_DLL_CLOSE_695(session);
  return 0;
}
