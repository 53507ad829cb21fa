#include "debuginfo/store_output.h"

#include "shell/messages.h"

namespace zdb::debuginfo {

void store_writeln(std::string_view line) { shell::status_writeln(line); }

}  // namespace zdb::debuginfo
