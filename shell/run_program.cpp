#include "shell/run_program.h"

#include "shell/hr_timer.h"
#include "platform/events.h"

namespace zdb::shell {

platform::child_result run_to_end(const std::string& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment) {
  auto& p = platform::processes();
  int id = 0;
  if (const int error = environment.empty() ? p.start(program, args, id) : p.start_with_environment(program, args, environment, id)) return {platform::child_result::ending::not_started, error};
  // Ending while a child runs (a signal, Quit): the child is asked to stop and given time to end on
  // its own, so a flash job it runs puts back or saves what it erased.
  unsigned grace = 0;
  while (true) {
    if (const auto r = p.wait(id, child_poll_ms)) return *r;
    if (console_state.terminating && grace == 0) p.interrupt(id);
    if (console_state.terminating && ++grace > child_stop_grace_ms / child_poll_ms)
      return {platform::child_result::ending::still_running, 0};
    // The wait ran on the wall clock, which the throttle of pump_events may not see.
    if (!console_state.terminating) platform::pump_events_now();
  }
}

uint16_t result_code(const platform::child_result& r) {
  using e = platform::child_result::ending;
  switch (r.how) {
    case e::signalled: return uint16_t(128 + r.code);
    case e::still_running: return still_active;
    default: return uint16_t(r.code);
  }
}

uint16_t run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  return result_code(run_to_end(program, args));
}

uint16_t start_process(const std::string& program, const std::vector<std::string>& args) {
  int id = 0;
  return uint16_t(platform::processes().start(program, args, id));
}

uint16_t run_program(const std::string& program, const std::vector<std::string>& args, bool wait) {
  return wait ? run_and_wait(program, args) : start_process(program, args);
}

}  // namespace zdb::shell
