#pragma once
// The commands that let the target run or step: GO, GOALL, TIME, BGND_TIME, COUNT, GOEXIT, GOTIL,
// TRACE, GOTILROM and the source-level step. Each sets target_running while the target may run and
// clears it on every way out; breakpoints are in the target only inside the run.
#include <cstdint>

namespace zdb::ppc {

// A command's numeric parameters 2 and 3, each with whether it converted.
struct run_params {
  bool has_p2 = false;
  uint32_t p2 = 0;
  bool has_p3 = false;
  uint32_t p3 = 0;
};

void set_running_state(bool running);
// The program is ending: a run that still has breakpoint or counter-point words in the code is stopped
// and every word put back; each address whose word did not come back is named.
void end_run_for_exit();
bool breakpoint_hit();

void go_command(const run_params& p);
void go_all_cores(const run_params& p);
void go_timed(const run_params& p);
void time_bgnd_intervals(const run_params& p);
void count_hits(const run_params& p);
void go_and_exit(const run_params& p);
void go_until(const run_params& p, bool verbose);
void trace_until_key(const run_params& p);
void go_until_rom(const run_params& p);
// What a source step says when it cannot end on a source line, and when it meets a breakpoint.
extern const char* const no_source_lines;
extern const char* const breakpoint_reached;
// True when an address of the current core's program (of either core's, with both_cores on the dual-core
// device) is on a source line; otherwise says so.
bool source_lines_known(bool both_cores);
void source_step(int max_steps, bool show_each);
void source_step_cores(int max_steps, bool show_each);

}  // namespace zdb::ppc
