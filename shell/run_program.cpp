#include "shell/run_program.h"

#include "shell/hr_timer.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace zdb::shell {

uint16_t run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  auto& p = platform::processes();
  int id = 0;
  if (const int error = p.start(program, args, id)) return uint16_t(error);
  while (true) {
    platform::clock().sleep_ms(100);
    if (const auto code = p.exit_code(id)) return uint16_t(*code);
    if (console_state.terminating) return still_active;
  }
}

uint16_t start_process(const std::string& program, const std::vector<std::string>& args) {
  int id = 0;
  return uint16_t(platform::processes().start(program, args, id));
}

uint16_t run_program(const std::string& program, const std::vector<std::string>& args, bool wait) {
  return wait ? run_and_wait(program, args) : start_process(program, args);
}

}  // namespace zdb::shell
