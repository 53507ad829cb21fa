// The debugger as a whole program against failing disks, junk on the network and a take-over request
// left behind: each ends in a clear error and an honest exit code, never a hang or a false success.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/ini_file.h"
#include "tests/common/program_run.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct E2EHostile : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zh");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "q.mac") << "quit\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  pid_t debugger(const fs::path& script, std::map<std::string, std::string> env = {},
                 const std::string& name = "program") {
    env.emplace("ZDB_SIM", "mpc5554");
    return zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", script.string()}, env, name);
  }
  // Every read of the file fails with EIO from that offset on (the preloaded read-error shim).
  static std::map<std::string, std::string> failing_reads(const fs::path& file, size_t after) {
    return {{"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_read_error_shim.so"},
            {"ZDB_READ_ERROR_FILE", file.string()},
            {"ZDB_READ_ERROR_AFTER", std::to_string(after)}};
  }
  std::string err(const std::string& name = "program") { return slurp(dir / (name + ".err")); }
};

// A macro that cannot be read to its end stops every macro that plays, runs no cut line, names the
// file and the reason, and ends an unattended run with exit code 1 (it would otherwise never quit).
TEST_F(E2EHostile, MacroReadErrorStopsTheRunAndFailsIt) {
  struct Case {
    const char* what;
    fs::path failing;
    size_t after;
    const char* never_run;
  };
  std::ofstream(dir / "t.mac") << "logfile run.log\nrem one\nrem two and more\nrem three\nquit\n";
  std::ofstream(dir / "outer.mac") << "logfile run.log\nscript " << (dir / "inner.mac").string()
                                   << "\nrem after inner\nquit\n";
  std::ofstream(dir / "inner.mac") << "rem inner one\nrem inner two\n";
  const Case cases[] = {
      {"the script itself, in a line", dir / "t.mac", std::string("logfile run.log\nrem one\nrem two").size(),
       ">rem two"},
      {"a nested macro", dir / "inner.mac", 20, ">rem after inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "home" / "run.log");
    const fs::path script = c.failing == dir / "inner.mac" ? dir / "outer.mac" : dir / "t.mac";
    EXPECT_EQ(zdb::test::wait_for_program(debugger(script, failing_reads(c.failing, c.after)), 60), 1) << err();
    const std::string log = slurp(dir / "home" / "run.log");
    EXPECT_NE(log.find("Macro File Error : Input/output error ("), std::string::npos) << log;
    EXPECT_NE(err().find(c.failing.filename().string() + ")"), std::string::npos) << err();
    EXPECT_EQ(log.find(c.never_run), std::string::npos) << log;
  }
}

// LOAD_BIN and LOADV_BIN of a file that fails part way: an error naming the file and the reason, never
// " loaded." or " verified.", and exit code 1 unattended.
TEST_F(E2EHostile, BinaryImageReadErrorIsAnErrorNamingTheFile) {
  std::ofstream(dir / "img.bin", std::ios::binary) << std::string(5000, '\x5A');
  const std::string image = (dir / "img.bin").string();
  std::ofstream(dir / "t.mac") << "logfile run.log\nload_bin " << image << " $40000000\nloadv_bin " << image
                               << " $40000000\nquit\n";
  EXPECT_EQ(zdb::test::wait_for_program(debugger(dir / "t.mac", failing_reads(dir / "img.bin", 2100)), 60), 1)
      << err();
  const std::string log = slurp(dir / "home" / "run.log");
  EXPECT_EQ(count_of(log, "Read error in " + image + ": Input/output error"), 2u) << log;
  EXPECT_EQ(log.find(" loaded."), std::string::npos) << log;
  EXPECT_EQ(log.find(" verified."), std::string::npos) << log;
}

// SAVEDESK into a desktop that cannot be written: one line naming the write, not one per key, and
// exit code 1 unattended.
TEST_F(E2EHostile, SaveDeskThatCannotWriteSaysSoOnceAndFails) {
  ASSERT_EQ(zdb::test::wait_for_program(debugger(dir / "q.mac"), 60), 0) << err();
  const fs::path desk = dir / "home" / "PPsetup.dsk";
  const std::string before = slurp(desk);
  fs::permissions(desk, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::ofstream(dir / "t.mac") << "logfile run.log\nsavedesk\nquit\n";
  EXPECT_EQ(zdb::test::wait_for_program(debugger(dir / "t.mac"), 60), 1) << err();
  const std::string log = slurp(dir / "home" / "run.log");
  EXPECT_EQ(count_of(log, "Error writing to INI File"), 1u) << log;
  EXPECT_EQ(count_of(log, "Error reading from INI File"), 0u) << log;
  EXPECT_EQ(count_of(err(), "Error writing colors"), 0u) << err();
  // Once at SAVEDESK, and once more when quitting tries again.
  EXPECT_LE(count_of(err(), desk.string() + ": Permission denied"), 2u) << err();
  EXPECT_EQ(slurp(desk), before);
  fs::permissions(desk, fs::perms::owner_all);
}

// A sender that keeps spraying junk at the programmer link's UDP port never holds the start-up
// discovery open: the program quits while the junk goes on.
TEST_F(E2EHostile, JunkOnTheProgrammerPortNeverHoldsTheStart) {
  ASSERT_EQ(zdb::test::wait_for_program(debugger(dir / "q.mac"), 60), 0) << err();
  // A port of our own, so no other program's copy hears the junk.
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(probe);
  const uint16_t port = ntohs(a.sin_port);
  {
    zdb::platform::IniFile ini(dir / "home" / "PPsetup.dsk");
    ini.write_integer("PORT", "UDP_LOCAL_PORT", port);
    ini.update_file();
  }
  std::atomic<bool> stop{false};
  std::thread junk([&] {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const uint8_t bytes[] = {0, 9, 0, 0, 'j', 'u', 'n', 'k'};
    while (!stop) {
      ::sendto(s, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(s);
  });
  const int rc = zdb::test::wait_for_program(debugger(dir / "q.mac"), 60);
  stop = true;
  junk.join();
  EXPECT_EQ(rc, 0) << err();
}

// A second copy that gave up on a busy first copy leaves it running: its request is not obeyed
// once it stopped waiting.
TEST_F(E2EHostile, TakeOverRequestExpiresWithItsSender) {
  std::string script = "logfile first.log\nrem started\n";
  // Busy for seconds of host time (DELAY runs on the board's clock and passes at once): enough lines
  // to still be playing however late the stop below comes.
  for (int i = 0; i < 300000; ++i) script += "rem busy\n";
  std::ofstream(dir / "first.mac") << script + "rem done\nquit\n";
  const pid_t first = debugger(dir / "first.mac", {}, "first");
  ASSERT_TRUE(zdb::test::wait_for_text(dir / "home" / "first.log", ">rem started")) << err("first");
  ::kill(first, SIGSTOP);  // busy: it reads no request until the second copy gave up
  const int second = zdb::test::wait_for_program(debugger(dir / "q.mac", {}, "second"), 60);
  ::kill(first, SIGCONT);
  EXPECT_EQ(second, 1) << err("second");
  EXPECT_NE(err("second").find("could not be closed"), std::string::npos) << err("second");
  EXPECT_EQ(zdb::test::wait_for_program(first, 60), 0) << err("first");
  const std::string log = slurp(dir / "home" / "first.log");
  EXPECT_NE(log.find(">rem done"), std::string::npos) << log;
  EXPECT_EQ(log.find("Ended by another copy"), std::string::npos) << log;
}

}  // namespace
