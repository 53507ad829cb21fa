#include "ppc/target_output.h"

#include "shell/messages.h"

namespace zdb::ppc {

void target_writeln(const std::string& line) { shell::status_writeln(line); }
void target_end_line() { shell::status_end_line(); }

}  // namespace zdb::ppc
