#pragma once
// --help and --version, answered before a program opens a window, a settings file or a port: a look at
// the usage never leaves a trace, and needs no display.
#include <optional>
#include <string_view>

namespace zdb::platform {

// 0 after printing the usage (-h or --help) or "<program> <version>" (--version) to stdout, when one is
// among the arguments (before a lone "--"); nothing otherwise.
std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                                          std::string_view usage);

}  // namespace zdb::platform
