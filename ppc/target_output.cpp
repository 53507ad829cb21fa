#include "ppc/target_output.h"

#include "shell/messages.h"

namespace zdb::ppc {

target_output_record target_output_state;

void reset_target_output_state() { target_output_state = target_output_record{}; }

void target_writeln(const std::string& line) { shell::status_writeln(line); }
void target_error_writeln(const std::string& line) { shell::command_error(line); }
void target_end_line() { shell::status_end_line(); }

}  // namespace zdb::ppc
