#include "debuginfo/store_output.h"

#include "core/messages.h"

namespace zdb::debuginfo {

void store_writeln(std::string_view line) { core::status_writeln(line); }

}  // namespace zdb::debuginfo
