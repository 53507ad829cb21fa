#pragma once
// Lines target access writes to the command window.
#include <string>

namespace zdb::ppc {

void target_writeln(const std::string& line);
// Ends a partial output line before a report starts.
void target_end_line();

}  // namespace zdb::ppc
