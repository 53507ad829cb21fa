#include "test_wiring.h"

#include "shell/command_services.h"
#include "shell/host_commands.h"
#include "shell/target_commands.h"

namespace zdb::test {

void install_test_wiring() {
  static shell::no_core_prefix core_prefix;
  static shell::no_read_cache read_cache;
  static shell::no_windows windows;
  static shell::no_target_poll poll;
  static shell::no_help_viewer help;
  static shell::no_window_colors colors;
  shell::core_prefix.install(core_prefix);
  shell::read_cache.install(read_cache);
  shell::window_refresh.install(windows);
  shell::target_poll.install(poll);
  shell::help_viewer.install(help);
  shell::window_colors.install(colors);
  shell::clear_registered_target_commands();
  shell::register_target_placeholders();
  shell::clear_registered_gui_commands();
  shell::register_host_placeholders();
}

}  // namespace zdb::test
