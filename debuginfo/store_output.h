// Where the store's messages go: the command window and the log, through the core's output.
#pragma once

#include <string_view>

namespace zdb::debuginfo {

void store_writeln(std::string_view line);

}  // namespace zdb::debuginfo
