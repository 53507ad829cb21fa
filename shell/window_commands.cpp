#include "shell/window_commands.h"

#include "shell/messages.h"

namespace zdb::shell {

service<memory_window_commands_service> memory_window_commands("the memory window commands");
service<code_window_commands_service> code_window_commands("the code window commands");
service<variables_window_commands_service> variables_window_commands("the variables window commands");
service<register_block_commands_service> register_block_commands("the register block commands");

void write_not_in_build() { status_writeln(not_in_build_text); }

}  // namespace zdb::shell
