#include "shell/single_instance.h"

#include "shell/app_state.h"
#include "shell/macros.h"
#include "shell/messages.h"
#include "shell/strutil.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/instance_lock.h"

namespace zdb::shell {

single_instance_record single_instance;

void reset_single_instance() { single_instance = single_instance_record{}; }

std::string instance_message_name(const std::string& program_path) {
  return upcase_str(program_path + " " + program_title + " " + program_version);  // cut to 255 as it goes
}

bool another_instance_running() {
  return single_instance.lock && single_instance.lock->another_instance_running();
}

void close_instance_mapping() {
  if (single_instance.lock) single_instance.lock->close();
}

void ensure_single_instance(platform::InstanceLock& lock, const std::string& program_path) {
  single_instance.lock = &lock;
  single_instance.message = instance_message_name(program_path);
  if (!another_instance_running()) return;
  app_state.own_broadcast = true;
  // A broadcast reaches every window, ours included.
  // The request stays open while we wait: a copy that reads it only after we gave up leaves it.
  lock.send_waiting_request(single_instance.message);
  single_instance.self_pending = true;
  for (int i = 1; i <= 50; ++i) {
    platform::clock().sleep_ms(100);
    if (!another_instance_running()) {
      lock.stop_waiting();
      return;
    }
  }
  lock.stop_waiting();
  platform::dialogs().message_box(program_title,
                                  "Error - Another instance of ZDB already exists and could not be closed",
                                  platform::MsgIcon::Error, platform::BtnAbort);
  exit_application();
}

bool app_message_hook(const std::string& message) {
  if (message != single_instance.message) return false;
  if (app_state.own_broadcast) {
    app_state.own_broadcast = false;
    return true;
  }
  // Taking over an idle window is the point; ending a running script must not look like its success.
  if (gui_status.macro_playing() || macro_state.level > 0) {
    status_writeln_and_stderr(ended_by_other_copy_text);
    app_state.exit_code = 1;
  }
  exit_application();
}

void poll_instance_messages() {
  if (single_instance.self_pending) {
    single_instance.self_pending = false;
    app_message_hook(single_instance.message);
  }
  if (!single_instance.lock) return;
  while (auto m = single_instance.lock->poll_message()) app_message_hook(*m);
}

}  // namespace zdb::shell
