// RE and CM: the target check before the algorithm file (algorithm.h declares both).
#include <cstdint>
#include <utility>

#include "programmer/algorithm.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "shell/messages.h"

namespace zdb::programmer {

[[noreturn]] void no_background_mode() {
  twiddle_stop();
  shell::status_end_line();
  shell::status_writeln("Cannot enter background mode. Check connections.");
  shell::beep();
  shell::beep();
  end_script(34);
}

// Brings the core into debug mode and checks it answers; for CM it goes on with the algorithm file.
bool load_programming_algorithm() {
  auto& s = programmer_state;
  shell::status_writeln("");
  shell::status_write("Initializing.");
  twiddle_start();
  ProgrammingTarget& t = programming_target();
  t.write_port_register(0, 0xFC);
  t.write_port_register(2, 4);
  if (!t.initialise_target_for_programming()) no_background_mode();
  for (auto [pattern, text] :
       {std::pair<uint32_t, const char*>{0xAAAAAAAA, "Not able to access processor. Try a software reset."},
        std::pair<uint32_t, const char*>{0x55555555, "Not able to access processor. Try software reset."}}) {
    uint32_t back = 0;
    if (!t.write_gpr(7, pattern) || !t.read_gpr(7, back) || back != pattern) {
      twiddle_stop();
      shell::status_end_line();
      shell::status_writeln(text);
      shell::beep();
      shell::beep();
      end_script(35);
    }
  }
  t.write_msr(2);
  twiddle_stop();
  if (s.reset_only) {
    s.reset_only = false;
    shell::status_end_line();
    shell::status_writeln("Target has been RESET and is active.");
    return true;
  }
  twiddle_start();
  finish_algorithm_load();
  return true;
}

}  // namespace zdb::programmer
