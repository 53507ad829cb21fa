#pragma once
// The programmer's script engine: the run loop over the command table and the end of a run with its
// exit code. Qt-free; the main window and the status window only show the state kept in run_state.h.
// The top of programmer/ below the command line: it includes the command modules, none of them
// includes it (tools/check_layers.py, FLOORS).
#include <functional>
#include <string>
#include <string_view>

#include "programmer/command_table.h"
#include "programmer/programming_target.h"
#include "programmer/run_state.h"
#include "programmer/script_reader.h"

namespace zdb::programmer {

extern ScriptReader script_reader;

// Fresh state, default table built (tests and start-up).
void reset_programmer_state();

void preprocess_script(const std::string& path);
// The next command line of the script (its command in programmer_state.current_command); remarks are
// written as they pass. The end of the script ends the run.
script_line read_script_command();
void run_script_commands();
// The Timer1 tick: the whole run, exceptions turned into the run's end. Only ProgrammerHalt leaves.
void run_script();

// Headless transcript: every completed status line also goes to out (stdout by default).
void start_transcript(std::function<void(std::string_view)> out = {});
void stop_transcript();  // flushes the open line

}  // namespace zdb::programmer
