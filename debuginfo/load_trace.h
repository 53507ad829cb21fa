// The load trace: lines into the current store's trace file "test.dat", only while its load trace is
// on (DEBUG1). Both cores trace into the one file.
#pragma once

#include <string_view>

namespace zdb::debuginfo {

void trace_writeln(std::string_view text);
void trace_write(std::string_view text);

}  // namespace zdb::debuginfo
