#include "shell/window_commands.h"

#include "shell/messages.h"

namespace zdb::shell {

platform::service<memory_window_commands_service> memory_window_commands("shell::memory_window_commands",
                                                                         "the memory window commands");
platform::service<code_window_commands_service> code_window_commands("shell::code_window_commands",
                                                                     "the code window commands");
platform::service<register_block_commands_service> register_block_commands("shell::register_block_commands",
                                                                           "the register block commands");

void write_not_in_build() { command_error(not_in_build_text); }

void install_no_window_commands() {
  static no_memory_window_commands memory_windows;
  static no_code_window_commands code_windows;
  static no_register_block_commands register_blocks;
  memory_window_commands.install(memory_windows);
  code_window_commands.install(code_windows);
  register_block_commands.install(register_blocks);
}

}  // namespace zdb::shell
