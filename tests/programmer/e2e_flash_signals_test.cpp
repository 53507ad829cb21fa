// Flshw stopped by a signal at a fixed point of a flash job, on the simulated boards: the board names
// the point (ZDB_SIM_OPTIONS signal:SIG:KIND:N), so no test sleeps for it. Whatever the signal and the
// point, the flash and the save the run leaves hold everything the job promised to keep, and the next
// start of either program names a save that is still waiting and the job that puts it back.
#include "tests/common/zdbsim_process.h"
#include "tests/programmer/flash_bytes.h"
#include "tests/programmer/program_process.h"
#include "tests/shell/core_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zdb::test::random_bytes;
using zdb::test::slurp;
using zdb::test::srecord_bytes;

enum class link_kind { parallel, serial, paced_serial, udp };

// One point of a job: the flash before it, the job, where the board signals, and what the job promised.
struct phase {
  const char* name;
  int kind;    // 0 erase, 1 page program, 2 Nexus read of flash; -1 none: once the run's last line is out
  uint64_t n;  // the nth of them
  size_t data_at, data_size;
  bool preserving;  // EM with a preserve range over the data (else EB over a range inside it)
  std::string line;
  size_t first, last;  // EB's typed range, erased when the job has done its work
  bool write_back;     // the point lies in the write-back of what the erase took
};

// PB's bytes at 0x8000, programmed once its routine started (a stop then waits for the routine).
const std::string pb_bytes = "\x12\x34\x56";
constexpr size_t pb_at = 0x8000;

const phase phases[] = {
    {"during the erase", 0, 1, 0, 0x4000, false, "EB 1000 100F", 0x1000, 0x100F, false},
    {"mid write-back", 1, 300, 0x80000, 0x20000, false, "EB 80000 8000F", 0x80000, 0x8000F, true},
    {"mid write-back of preserved data", 1, 300, 0x10000, 0x10000, true, "EM", 0, 0, true},
    {"mid preserve read", 2, 3000, 0x10000, 0x10000, true, "EM", 0, 0, false},
    {"in the last command", 1, 1, 0x10000, 0x4000, false, "PB 8000 12 34 56", 0, 0, false},
    {"after the end", -1, 0, 0x10000, 0x4000, false, "PB 8000 12 34 56", 0, 0, false},
};

struct E2EFlashSignals : ::testing::Test {
  fs::path dir;
  std::string device = "mpc5554";
  void SetUp() override { dir = zdb::test::fresh_program_folder("zsg"); }
  void TearDown() override {
    ::unsetenv("ZDB_SIM_FLASH");
    ::unsetenv("ZDB_SIM_OPTIONS");
    fs::remove_all(dir);
  }
  size_t flash_size() const { return device == "mpc5554" ? 0x200000 : 0x100000; }
  std::string algorithm() const { return zdb::test::shipped_algorithm(device); }
  std::string out() const { return slurp(dir / "flshw.err"); }
  bool said(const std::string& t) const { return out().find(t) != std::string::npos; }
  fs::path flash() const { return dir / "flash.bin"; }
  pid_t start(const std::vector<std::string>& params, const std::string& script,
              std::map<std::string, std::string> env) {
    std::ofstream(dir / "job.cfg") << script;
    std::vector<std::string> all = params;
    all.push_back("job.cfg");
    env.emplace("ZDB_SIM", device);
    env.emplace("ZDB_SIM_FLASH", flash().string());
    return zdb::test::start_program(dir, "Flshw", all, env, "flshw");
  }
  // The algorithm with a preserve range over the offsets.
  std::string preserving_algorithm(size_t from, size_t to) {
    const std::string text = slurp(algorithm());
    char line[64];
    std::snprintf(line, sizeof line, "PRESERVE_RANGE=%08zX/%08zX/\r\n", from, to);
    std::ofstream(dir / "keep.QAL", std::ios::binary) << line + text.substr(0, text.find('\x1a'));
    return (dir / "keep.QAL").string();
  }

  // Runs the phase's job on the link, signalled at its point; checks what the job promised. With
  // dead_output the point's signal takes the reader of standard output away instead (its next write
  // fails with EPIPE and raises SIGPIPE), as `Flshw job.cfg | head -1` does.
  void run_row(link_kind link, const phase& p, int sig, bool dead_output = false) {
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    const std::string data = random_bytes(p.data_size, uint32_t(p.data_at + p.n));
    std::string before(flash_size(), '\xFF');
    before.replace(p.data_at, data.size(), data);
    std::ofstream(flash(), std::ios::binary) << before;
    const std::string qal = p.preserving ? preserving_algorithm(p.data_at, p.data_at + p.data_size - 1) : algorithm();
    const std::string job = "CM " + qal + " 0\n" + p.line + "\n";
    const int point_sig = dead_output ? SIGUSR1 : sig;
    const std::string option =
        p.kind < 0 ? ""
                   : "signal:" + std::to_string(point_sig) + ":" + std::to_string(p.kind) + ":" + std::to_string(p.n);
    std::map<std::string, std::string> env{{"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_output_shim.so"}};
    if (dead_output) env["ZDB_DEAD_OUTPUT_SIG"] = std::to_string(SIGUSR1);
    if (p.kind < 0) {
      env["ZDB_AFTER_TEXT"] = "All programming steps completed.";
      env["ZDB_AFTER_SIG"] = std::to_string(point_sig);
    }

    int code = -1;
    if (link == link_kind::parallel) {
      std::ofstream(dir / "home" / "CFLSHPPCZ.dsk") << "[PORT]\n";
      if (!option.empty()) env["ZDB_SIM_OPTIONS"] = option;
      code = zdb::test::wait_for_program(start({"LPT1"}, job, env), 120);
    } else {
      // The board is in zdbsim: told the host's pid, it signals the host at the point before answering.
      ::setenv("ZDB_SIM_FLASH", flash().c_str(), 1);
      if (!option.empty()) ::setenv("ZDB_SIM_OPTIONS", option.c_str(), 1);
      const std::string pty = (dir / "com1").string();
      const bool serial = link != link_kind::udp;
      zdb::test::ZdbsimProcess sim(serial ? std::vector<std::string>{"--device", device, "--pty", pty}
                                          : std::vector<std::string>{"--device", device, "--udp", "0"});
      ::unsetenv("ZDB_SIM_OPTIONS");
      ::unsetenv("ZDB_SIM_FLASH");
      const std::string ready = sim.line();
      ASSERT_FALSE(ready.empty());
      std::vector<std::string> params;
      if (serial) {
        std::ofstream(dir / "home" / "CFLSHPPCZ.dsk")
            << "[PORT]\nCOM1=" + pty + (link == link_kind::serial ? "\nSERIAL_PACING=0\n" : "\n");
        params = {"PORT=COM1"};
      } else {
        std::ofstream(dir / "home" / "CFLSHPPCZ.dsk")
            << "[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(ready.rfind(':') + 1) + "\n";
        params = {"PORT=127.0.0.1"};
      }
      const pid_t pid = start(params, job, env);
      sim.write_line("pid " + std::to_string(pid));
      code = zdb::test::wait_for_program(pid, 120);
      // Its end writes the flash file.
      sim.close_input();
      bool signalled = false;
      for (std::string l; !(l = sim.line(20000, nullptr)).empty();)
        signalled = signalled || l == "signal " + std::to_string(point_sig);
      if (p.kind >= 0) EXPECT_TRUE(signalled) << "the board never reached the point";
    }
    // A stop in a run ends it with 1; a signal once the run is over, with 128 + N. A reader gone after
    // the last line is never written to: that run ends as it would have.
    if (dead_output) {
      EXPECT_EQ(code, p.kind < 0 ? 0 : 1) << out();
    } else if (p.kind < 0) {
      EXPECT_EQ(code, 128 + sig) << out();
      EXPECT_TRUE(said("Stopped by signal " + std::to_string(sig) + ".")) << out();
      EXPECT_FALSE(said("Canceled by user.")) << out();
    } else {
      EXPECT_EQ(code, 1) << out();
      EXPECT_TRUE(said("Stopped by signal " + std::to_string(sig) + ".")) << out();
      EXPECT_TRUE(said("Canceled by user.")) << out();
      EXPECT_FALSE(said("All programming steps completed.")) << out();
    }

    // What the job promised: the flash as it was, but for EB's typed range once the erase ran, and PB's
    // bytes once its routine ran.
    std::string want = before;
    const std::string now = slurp(flash());
    ASSERT_EQ(now.size(), before.size());
    const size_t typed = p.last - p.first + 1;
    if (p.line.rfind("EB", 0) == 0 && now.substr(p.first, typed) == std::string(typed, '\xFF'))
      for (size_t a = p.first; a <= p.last; ++a) want[a] = '\xFF';
    if (p.line.rfind("PB", 0) == 0) want.replace(pb_at, pb_bytes.size(), pb_bytes);
    if (p.kind == 2) EXPECT_EQ(now, before) << "a stop while the preserved data is read erases nothing\n" << out();
    std::string merged = now;
    if (fs::exists(save()))
      for (const auto& [a, b] : srecord_bytes(save())) merged[a] = char(b);
    EXPECT_TRUE(merged == want) << "flash and save together lost bytes\n" << out();
    // A dead output stops the job at its next line, which a write-back does not write.
    if (p.write_back && !dead_output)
      EXPECT_TRUE(fs::exists(save())) << "a stop mid write-back leaves the rest in the save\n" << out();
    if (p.kind < 0 || p.line.rfind("PB", 0) == 0) EXPECT_FALSE(fs::exists(save())) << out();

    // The next start names a waiting save and the job that puts it back.
    const std::string notice = "are waiting in " + save().string() + ": $";
    std::ofstream(dir / "home" / "CFLSHPPCZ.dsk") << "[PORT]\n";
    EXPECT_EQ(zdb::test::wait_for_program(start({"LPT1"}, "; nothing\n", {}), 60), 0) << out();
    EXPECT_EQ(said(notice), fs::exists(save())) << out();
    if (fs::exists(save()))
      EXPECT_TRUE(said("Put them back with a Flshw job of these lines, then delete the file: CM ")) << out();
  }
  fs::path save() const { return dir / "home" / "CFLSHPPCZ_preserved.s19"; }
  // The job the last start's notice names, one line each; empty when there is none.
  std::string notice_job() const {
    const std::string o = out();
    const std::string head = "Put them back with a Flshw job of these lines, then delete the file: ";
    const size_t at = o.find(head);
    if (at == std::string::npos) return {};
    std::string lines = o.substr(at + head.size(), o.find('\n', at) - at - head.size());
    std::string job;
    for (size_t k; (k = lines.find(" / ")) != std::string::npos; lines.erase(0, k + 3))
      job += lines.substr(0, k) + "\n";
    return job + lines + "\n";
  }

  void run_table(link_kind link, std::vector<const char*> devices = {"mpc5554", "mpc5516"},
                 std::vector<phase> which = {std::begin(phases), std::end(phases)},
                 std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (const char* d : devices) {
      device = d;
      for (const phase& p : which) {
        for (int sig : signals) {
          SCOPED_TRACE(std::string(d) + ", " + p.name + ", signal " + std::to_string(sig));
          run_row(link, p, sig);
          if (HasFatalFailure()) return;
        }
        SCOPED_TRACE(std::string(d) + ", " + p.name + ", output's reader gone");
        run_row(link, p, 0, true);
        if (HasFatalFailure()) return;
      }
    }
  }
};

// The job the notice names puts a save back, on both devices, for the bytes around an EB range and for
// preserved data (whose range PM otherwise leaves alone): the flash is as the job promised, and the
// file once deleted, nothing is named any more.
TEST_F(E2EFlashSignals, TheJobTheNoticeNamesPutsTheSaveBack) {
  for (const char* d : {"mpc5554", "mpc5516"})
    for (const phase* p : {&phases[1], &phases[2]}) {
      device = d;
      SCOPED_TRACE(std::string(d) + ", " + p->name);
      run_row(link_kind::parallel, *p, SIGTERM);
      const fs::path save = this->save();
      ASSERT_TRUE(fs::exists(save));
      const std::string job = notice_job();
      ASSERT_FALSE(job.empty()) << out();
      EXPECT_EQ(zdb::test::wait_for_program(start({"LPT1"}, job, {}), 120), 0) << job << out();
      std::string want(flash_size(), '\xFF');
      want.replace(p->data_at, p->data_size, random_bytes(p->data_size, uint32_t(p->data_at + p->n)));
      if (!p->preserving)
        for (size_t a = p->first; a <= p->last; ++a) want[a] = '\xFF';
      EXPECT_TRUE(slurp(flash()) == want) << "the save did not go back whole\n" << job << out();
      fs::remove(save);
      EXPECT_EQ(zdb::test::wait_for_program(start({"LPT1"}, "; nothing\n", {}), 60), 0) << out();
      EXPECT_FALSE(said("are waiting in")) << out();
    }
}

// The put-back job never loses a byte: on a stale save (the stopped job was run again since and
// programmed 16 bytes of its typed range, inside the save's span) those bytes stay and the save goes back
// around them; a save with one damaged line, or one cut short at a line's end, is refused before anything
// is erased, and flash and save still hold everything. Both devices.
TEST_F(E2EFlashSignals, ThePutBackJobLosesNoByte) {
  const phase p = {"mid write-back, range at the block's end",
                   1,
                   300,
                   0x80000,
                   0x20000,
                   false,
                   "EB 9FF00 9FF0F",
                   0x9FF00,
                   0x9FF0F,
                   true};
  const std::string values = "10 11 22 33 44 55 66 77 88 99 AA BB CC DD EE 0F";
  const std::string value_bytes = "\x10\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\x0F";
  for (const char* d : {"mpc5554", "mpc5516"})
    for (const std::string how : {"stale", "damaged", "truncated"}) {
      device = d;
      SCOPED_TRACE(std::string(d) + ", " + how + " save");
      run_row(link_kind::parallel, p, SIGTERM);
      ASSERT_TRUE(fs::exists(save()));
      const std::string job = notice_job();
      ASSERT_NE(job.find("SS " + save().string() + "\nEB "), std::string::npos) << job;
      std::string want(flash_size(), '\xFF');
      want.replace(p.data_at, p.data_size, random_bytes(p.data_size, uint32_t(p.data_at + p.n)));
      for (size_t a = p.first; a <= p.last; ++a) want[a] = '\xFF';
      const std::string saved = slurp(save());
      if (how == "stale") {
        std::ofstream(dir / "again.cfg") << "CM " + algorithm() + " 0\n" + p.line + "\nPB 9FF00 " + values + "\n";
        ASSERT_EQ(zdb::test::wait_for_program(start({"LPT1"}, slurp(dir / "again.cfg"), {}), 120), 0) << out();
        want.replace(p.first, value_bytes.size(), value_bytes);
        EXPECT_EQ(zdb::test::wait_for_program(start({"LPT1"}, job, {}), 120), 0) << job << out();
        EXPECT_TRUE(slurp(flash()) == want) << "the put-back lost bytes\n" << job << out();
        continue;
      }
      std::string broken = saved;
      if (how == "damaged") {
        const size_t line = broken.find("\nS", broken.size() / 2) + 1;
        broken[line + 12] = broken[line + 12] == '0' ? '1' : '0';
      } else {
        broken.resize(broken.find("\r\n", broken.size() / 2) + 2);
      }
      std::ofstream(save(), std::ios::binary) << broken;
      const std::string before = slurp(flash());
      EXPECT_EQ(zdb::test::wait_for_program(start({"LPT1"}, job, {}), 120), 2) << job << out();
      EXPECT_TRUE(said("is not whole (")) << out();
      EXPECT_TRUE(slurp(flash()) == before) << "a save that is not whole erased flash\n" << out();
      std::string merged = slurp(flash());
      std::ofstream(save(), std::ios::binary) << saved;
      for (const auto& [a, b] : srecord_bytes(save())) merged[a] = char(b);
      EXPECT_TRUE(merged == want) << "flash and save together lost bytes\n" << out();
    }
}

// The debugger names a waiting save at its start too.
TEST_F(E2EFlashSignals, TheDebuggerNamesAWaitingSave) {
  fs::create_directories(dir / "home");
  const fs::path save = dir / "home" / "CFLSHPPCZ_preserved_2.s19";
  // "FLASH SAVE CM a.QAL 0", then 2 bytes at 0x1000.
  std::string header = "FLASH SAVE CM a.QAL 0";
  std::string s0 = "S0";
  {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", unsigned(header.size() + 3));
    s0 += std::string(b) + "0000";
    unsigned sum = unsigned(header.size() + 3);
    for (char c : header) {
      std::snprintf(b, sizeof b, "%02X", unsigned(uint8_t(c)));
      s0 += b;
      sum += uint8_t(c);
    }
    std::snprintf(b, sizeof b, "%02X", unsigned(uint8_t(~sum)));
    s0 += b;
  }
  std::ofstream(save) << s0 + "\r\nS10510001234A4\r\n";
  std::ofstream(dir / "t.mac") << "quit\n";
  EXPECT_EQ(
      zdb::test::wait_for_program(
          zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, {{"ZDB_SIM", "mpc5554"}}),
          60),
      0);
  const std::string err = slurp(dir / "program.err");
  EXPECT_NE(err.find("are waiting in " + save.string() + ": $00001000-$00001001, 2 bytes."), std::string::npos) << err;
  EXPECT_NE(err.find("then delete the file: CM a.QAL 0 / SS " + save.string() + " / EB 00001000 00001001 / PM"),
            std::string::npos)
      << err;
}

TEST_F(E2EFlashSignals, OnTheParallelCable) { run_table(link_kind::parallel); }
TEST_F(E2EFlashSignals, OnTheSerialProgrammer) { run_table(link_kind::serial); }
TEST_F(E2EFlashSignals, OnTheUdpProgrammer) { run_table(link_kind::udp); }
// The paced line (the default on a serial port): the host sleeps out each frame's line time, and a
// signal or a dead output that comes then is seen as in any other wait. A paced frame costs its line
// time, so this table takes the phases of the short job, one signal and one device: what differs from
// the unpaced line is the host's waits, not the signal or the device.
TEST_F(E2EFlashSignals, OnThePacedSerialProgrammer) {
  run_table(link_kind::paced_serial, {"mpc5554"}, {phases[4], phases[5]}, {SIGTERM});
}

}  // namespace
