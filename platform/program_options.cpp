#include "platform/program_options.h"

#include <cstdio>
#include <string>

#include "platform/version.h"

namespace zdb::platform {

std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                                          std::string_view usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    std::string text;
    if (a == "--help" || a == "-h")
      text = usage;
    else if (a == "--version")
      text = std::string(program) + " " + version + "\n";
    else
      continue;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A closed or full stdout is a failure the caller's script must see.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace zdb::platform
