#pragma once
// The script's 35 commands: their codes, whether each is active and allowed, and the labels the
// command list shows. The algorithm file switches entries on; the engine reads lines against it.
#include <string>

namespace zdb::programmer {

// The built-in command table into programmer_state.default_commands.
void reset_default_commands();
std::string command_menu_text(int n);
void build_command_list();
void reset_command_table();

}  // namespace zdb::programmer
