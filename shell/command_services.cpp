#include "shell/command_services.h"

namespace zdb::shell {

service<core_prefix_service> core_prefix("the core prefix service");
service<read_cache_service> read_cache("the read cache service");
service<window_refresh_service> window_refresh("the window refresh service");
service<target_poll_service> target_poll("the target poll service");
service<help_service> help_viewer("the help viewer");
service<window_colors_service> window_colors("the window colours service");

void no_help_viewer::open_help_topic() { throw std::runtime_error("no help file"); }

}  // namespace zdb::shell
