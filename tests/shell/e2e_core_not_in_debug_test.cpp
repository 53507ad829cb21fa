// Memory commands through a core that cannot do them: on the MPC5516 the Z0 core put back into reset
// (CRP_Z0VEC with Z0RST set) is not in debug mode, so nothing it would read or write happens. No
// command shows zeros as data or ends as if it had worked. The shipped program on the simulated board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using namespace zdb::test;

namespace {

// The lines the log holds after the echo of the command, up to the next echo.
std::string logged_after(const std::string& log, const std::string& command) {
  const size_t at = log.find(">" + command + "\n");
  if (at == std::string::npos) return "(no " + command + ")";
  const size_t from = at + command.size() + 2;
  const size_t next = log.find("\n>", from);
  return log.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from);
}

TEST(E2ECoreNotInDebug, MemoryCommandsThroughAHeldCoreFailVisibly) {
  const fs::path dir = fresh_program_folder("zcd");
  std::ofstream(dir / "t.mac") << "logfile run.log\nreset\nmm.l 40000000 11223344 55667788\nmm.l FFFEC054 FFFFFFFF\n"
                                  "z0 dump.b 40000000 40000007\nz0 dump.l 40000000 40000007\n"
                                  "z0 upload_srec 40000000 40000007\n"
                                  "z0 mm.b 40000000 12\nz0 mm.w 40000000 1234\nz0 mm.l 40000000 12345678\n"
                                  "dump.b 40000000 40000007\nquit\n";
  const pid_t pid = start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", "t.mac"}, {{"ZDB_SIM", "mpc5516"}});
  // The refused commands fail the run and are named; the dumps, which show what they could not read, do not.
  ASSERT_EQ(wait_for_program(pid, 60), 1) << slurp(dir / "program.err");
  for (const char* refused_line : {"z0 upload_srec 40000000 40000007", "z0 mm.b 40000000 12", "z0 mm.w 40000000 1234",
                                   "z0 mm.l 40000000 12345678"})
    EXPECT_NE(slurp(dir / "program.err").find("Command \"" + std::string(refused_line) + "\" failed: "),
              std::string::npos)
        << slurp(dir / "program.err");
  EXPECT_EQ(slurp(dir / "program.err").find("dump.b 40000000 40000007\" failed"), std::string::npos);
  const std::string log = slurp(dir / "home" / "run.log");
  const std::string refused = "Attempt to use invalid or uninitialized memory.\n";
  struct Case {
    const char* command;
    std::string expected;
  };
  // Dumps mark every unit that was not read (XX, as over a bus-error hole); the others refuse.
  const std::string dumping = "Dumping memory data, Press any key to abort.\n";
  const Case cases[] = {
      {"z0 dump.b 40000000 40000007", "40000000 XX XX XX XX XX XX XX XX\n"},
      {"z0 dump.l 40000000 40000007", "40000000 XXXXXXXX XXXXXXXX\n"},
      {"z0 upload_srec 40000000 40000007", "Uploading S records, Press any key to abort.\n" + refused},
      {"z0 mm.b 40000000 12", refused},
      {"z0 mm.w 40000000 1234", refused},
      {"z0 mm.l 40000000 12345678", refused},
  };
  for (const Case& c : cases) {
    const std::string out = logged_after(log, c.command);
    const bool dump = std::string(c.command).find("dump") != std::string::npos;
    EXPECT_EQ(out, (dump ? dumping : "") + c.expected) << c.command << "\n" << log;
  }
  // The Z1 core, in debug mode, reads the same memory, untouched by the writes above.
  EXPECT_EQ(logged_after(log, "dump.b 40000000 40000007"),
            "Dumping memory data, Press any key to abort.\n40000000 11 22 33 44 55 66 77 88\n")
      << log;
  fs::remove_all(dir);
}

}  // namespace
