// The single-instance check of start-up and the instance message it exchanges.
#pragma once

#include <functional>
#include <string>

#include "platform/version.h"

namespace zdb::platform {
class InstanceLock;
}

namespace zdb::shell {

inline constexpr const char* program_title = "ZDBPPCNEXUS Debugger";
inline constexpr const char* program_version = platform::version_text;
inline constexpr const char* ended_by_other_copy_text = "Ended by another copy of the program.";

// Upper-cased program path, title and version, cut to 255: the instance message.
std::string instance_message_name(const std::string& program_path);

struct single_instance_record {
  platform::InstanceLock* lock = nullptr;
  std::string message;       // our instance message text
  bool self_pending = false; // our own broadcast, still to reach our own hook
};
extern single_instance_record single_instance;
void reset_single_instance();

bool another_instance_running();
void close_instance_mapping();

// Start-up step 2: when another copy runs, ask it to end and wait up to 5 s for it, re-checking after
// every 100 ms sleep. Gives up with the error box and exit_application.
void ensure_single_instance(platform::InstanceLock& lock, const std::string& program_path);

// Delivers pending instance messages (ours first) to app_message_hook. Called from the event loop.
void poll_instance_messages();

// The application's message hook for the instance message: ignores our own broadcast once,
// otherwise ends the program. True when the message was the instance message.
bool app_message_hook(const std::string& message);

}  // namespace zdb::shell
