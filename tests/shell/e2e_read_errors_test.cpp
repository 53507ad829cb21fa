// Load files that are there but fail part way (the preloaded read-error shim: EIO from an offset on),
// through the debugger as a whole program, on every reader and through LOAD and VERIFY: the run names the
// file and the reason, never takes the file for a missing one or one of an unknown type, loads nothing,
// and ends non-zero unattended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct E2EReadErrors : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = zdb::test::fresh_program_folder("zr"); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(E2EReadErrors, EveryReaderNamesTheFileAndTheReasonAndFailsTheRun) {
  struct Case {
    const char* command;
    const char* fixture;  // copied beside the partner it needs
    const char* failing;  // the file whose reads fail
    size_t after;
  };
  const Case cases[] = {
      {"load", "elf/app_o0.elf", "app_o0.elf", 0},        // the format tests read nothing
      {"load", "elf/app_o0.elf", "app_o0.elf", 3000},     // the tests pass the header, the whole read fails
      {"load", "map/app.map", "app.map", 0},
      {"load", "map/app.map", "app.S19", 100},            // the MAP's S-record partner
      {"load", "map/solo.s19", "solo.s19", 40},
      {"load", "ieee695/app.695", "app.695", 200},
      {"load", "imagecraft/app.dbg", "app.dbg", 0},
      {"load", "imagecraft/app.dbg", "app.dbg", 300},
      {"verify", "map/solo.s19", "solo.s19", 40},
      {"verify", "elf/app_o0.elf", "app_o0.elf", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.fixture + ", " + c.failing + " after " + std::to_string(c.after));
    fs::remove_all(dir / "files");
    fs::create_directories(dir / "files");
    const fs::path fixture = zdb::test::fixture_path(c.fixture);
    fs::copy_file(fixture, dir / "files" / fixture.filename());
    if (fixture.extension() == ".map") fs::copy_file(fixture.parent_path() / "app.S19", dir / "files" / "app.S19");
    const fs::path failing = dir / "files" / c.failing;
    ASSERT_GT(fs::file_size(failing), c.after);
    const fs::path file = dir / "files" / fixture.filename();
    std::ofstream(dir / "t.mac") << "logfile run.log\n" << c.command << " " << file.string() << "\nquit\n";
    fs::remove(dir / "home" / "run.log");
    const std::map<std::string, std::string> env = {
        {"ZDB_SIM", "mpc5554"},
        {"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_read_error_shim.so"},
        {"ZDB_READ_ERROR_FILE", failing.string()},
        {"ZDB_READ_ERROR_AFTER", std::to_string(c.after)}};
    const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, env);
    EXPECT_EQ(zdb::test::wait_for_program(pid, 60), 1) << slurp(dir / "program.err");
    const std::string log = slurp(dir / "home" / "run.log"), err = slurp(dir / "program.err");
    const std::string said = "Read error in " + failing.string() + ": Input/output error";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    for (const char* wrong : {"does not exist", "File not found -or- Unknown file type.", "Unable to open file",
                              "File loaded properly.", " verified."})
      EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
  }
}

}  // namespace
