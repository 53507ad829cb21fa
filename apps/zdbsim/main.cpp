// zdbsim: the simulated board as a stand-alone program.
#include "programmer_cmd.h"
#include "run_cmd.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/program_options.h"

int main(int argc, char** argv) {
  const std::string usage =
      std::string(zdbsim::usage_text) + zdbsim::programmer_usage_text + "usage: zdbsim -h | --help | --version\n";
  if (const auto code = zdb::platform::answer_help_or_version(argc, argv, "zdbsim", usage)) return *code;
  if (argc < 2) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "run") == 0) {
    // Every failure is a message and exit code 1, never an abort.
    try {
      return zdbsim::run_command(argc - 1, argv + 1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zdbsim run: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "zdbsim run: unexpected failure\n");
    }
    return 1;
  }
  if (std::strcmp(argv[1], "programmer") == 0) return zdbsim::programmer_command(argc - 1, argv + 1);
  std::fprintf(stderr, "zdbsim: unknown command '%s'\n", argv[1]);
  return 2;
}
