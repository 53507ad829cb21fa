// The line of an empty command, which the command window hands to the target dispatcher.
//
// Each folder that owns handlers has one owner function per table (ppc::handle_target_command,
// shell::handle_host_command, ...: a switch over the codes it owns, each case through shell::owns).
// With command_pass::ask it only says whether it owns the code; commands/dispatchers.cpp asks every
// owner first and runs the code (command_pass::run) only when exactly one owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_line.h"
#include "shell/command_tables.h"

namespace zdb::shell {

// The line of an empty command: it reaches the target dispatcher's default, which says nothing.
command_line empty_command_line(const std::string& raw);

}  // namespace zdb::shell
