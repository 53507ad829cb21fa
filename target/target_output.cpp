#include "target/target_output.h"

#include "core/messages.h"

namespace zdb::target {

void target_writeln(const std::string& line) { core::status_writeln(line); }
void target_end_line() { core::status_end_line(); }

} // namespace zdb::target
