#pragma once
// Lines target access writes to the command window.
#include <string>

namespace zdb::ppc {

void target_writeln(const std::string& line);
// An access that failed: the line, and the running command fails for it.
void target_error_writeln(const std::string& line);
// Ends a partial output line before a report starts.
void target_end_line();

// A window refresh reads quietly: what it cannot read it shows as X's, and that is its report. A
// failed access inside one is no command's failure either.
struct target_output_record {
  int quiet_window_reads = 0;
};
extern target_output_record target_output_state;
void reset_target_output_state();
inline bool window_reads_quiet() { return target_output_state.quiet_window_reads > 0; }

class quiet_window_reads {
 public:
  quiet_window_reads() { ++target_output_state.quiet_window_reads; }
  ~quiet_window_reads() { --target_output_state.quiet_window_reads; }
  quiet_window_reads(const quiet_window_reads&) = delete;
  quiet_window_reads& operator=(const quiet_window_reads&) = delete;
};

}  // namespace zdb::ppc
