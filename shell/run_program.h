// Starting another program and, on request, waiting until it has ended (the flash programmer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace zdb::shell {

inline constexpr uint16_t still_active = 259;
inline constexpr unsigned child_poll_ms = 100;
// How long an ending program waits for a child it asked to stop.
inline constexpr unsigned child_stop_grace_ms = 60000;

// Starts the program and waits for its end, looking every 100 ms while window events are processed;
// When the application ends first the program is asked to stop (SIGINT) and waited for a while, then
// left to run (never killed): still_running.
// environment: "NAME=value" entries for the child's environment.
platform::child_result run_to_end(const std::string& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment = {});

// The 16-bit result of an ending: the exit code; 128 + the signal number; the system's error number
// when the program could not start (2 when it is missing); 259 while it still runs.
uint16_t result_code(const platform::child_result& r);

// The exit code (low 16 bits) when waiting, else 0 once started; as result_code otherwise.
uint16_t run_program(const std::string& program, const std::vector<std::string>& args, bool wait);
uint16_t run_and_wait(const std::string& program, const std::vector<std::string>& args);
uint16_t start_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace zdb::shell
