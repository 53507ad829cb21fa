// Starting another program and, on request, waiting until it has ended (the flash programmer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdb::shell {

inline constexpr uint16_t still_active = 259;

// The exit code (low 16 bits) when waiting, else 0 once started; the system's error number when the
// program cannot start (2 when it is missing); 259 when the application ends while the program runs.
uint16_t run_program(const std::string& program, const std::vector<std::string>& args, bool wait);
uint16_t run_and_wait(const std::string& program, const std::vector<std::string>& args);
uint16_t start_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace zdb::shell
