// Flshw on the simulated boards when the link or the host misbehaves: an erase never loses the bytes it
// took (whatever ends the run, they are saved from the host's copy), EB and EW copy only the blocks the
// erase reaches, a host held up while it sends a serial frame and a LAN that drops datagrams do not
// break a job.
#include "tests/common/zdbsim_process.h"
#include "tests/programmer/flash_bytes.h"
#include "tests/programmer/program_process.h"
#include "tests/shell/core_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/srecord_writer.h"
#include "programmer/program_commands.h"

namespace fs = std::filesystem;

namespace {

using zdb::test::random_bytes;
using zdb::test::slurp;
using zdb::test::srecord_bytes;

struct E2EFlashSafe : ::testing::Test {
  fs::path dir;
  std::string device = "mpc5554";
  void SetUp() override { dir = zdb::test::fresh_program_folder("zfs"); }
  void TearDown() override {
    ::unsetenv("ZDB_SIM_FLASH");
    fs::remove_all(dir);
  }
  size_t flash_size() const { return device == "mpc5554" ? 0x200000 : 0x100000; }
  std::string cm() const { return "CM " + zdb::test::shipped_algorithm(device) + " 0\n"; }
  void desktop(const std::string& lines) { std::ofstream(dir / "home" / "CFLSHPPCZ.dsk") << lines; }
  pid_t start(const std::vector<std::string>& params, const std::string& script,
              std::map<std::string, std::string> env = {}) {
    std::ofstream(dir / "job.cfg") << script;
    std::vector<std::string> all = params;
    all.push_back("job.cfg");
    env.emplace("ZDB_SIM", device);
    return zdb::test::start_program(dir, "Flshw", all, env, "flshw");
  }
  int run(const std::vector<std::string>& params, const std::string& script, std::map<std::string, std::string> env = {}) {
    return zdb::test::wait_for_program(start(params, script, std::move(env)), 180);
  }
  std::string out() const { return slurp(dir / "flshw.err"); }
  bool said(const std::string& t) const { return out().find(t) != std::string::npos; }
  fs::path save() const { return dir / "home" / "CFLSHPPCZ_preserved.s19"; }
  // An erased array with data at the offset.
  std::string image_with(size_t at, const std::string& data) const {
    std::string f(flash_size(), '\xFF');
    f.replace(at, data.size(), data);
    return f;
  }
  // A small S-record image at 0 for PM and VM, and the flash it makes.
  std::string write_app(size_t n) const {
    const std::string data = random_bytes(n, 7);
    std::string text;
    for (size_t k = 0; k < n; k += 32)
      text += zdb::shell::srecord_file_line(
          uint32_t(k), std::vector<uint8_t>(data.begin() + long(k), data.begin() + long(std::min(k + 32, n))));
    std::ofstream(dir / "app.s19") << text;
    return image_with(0, data);
  }
};

// A link lost between the erase and the end of the restore: the bytes of the erased blocks that were not
// put back are saved from the host's copy and the file is named; the flash as the board kept it and the
// save together hold everything outside the typed range. A USB cable that drops one restore packet (the
// one that carries a word only the restore sends), through libusb and through the D2XX library.
TEST_F(E2EFlashSafe, ALinkLostDuringTheRestoreSavesWhatWasNotPutBack) {
  const std::string d2xx = std::string(ZDB_BINARY_DIR) + "/bin/libzdbsim_d2xx.so";
  struct wire {
    const char* name;
    std::vector<std::string> params;
    std::string port_keys;
    std::string line;
    size_t first, last;  // the bytes the line names (EW's last word included)
  } wires[] = {
      {"USB cable (libusb), EB", {"USB1"}, "", "EB 1000 100F", 0x1000, 0x100F},
      {"USB cable (D2XX), EW", {"INTERFACE=USBTETHERBOX", "PORT=USB1"}, "D2XX_LIBRARY=" + d2xx + "\n", "EW 1000 100E",
       0x1000, 0x100F},
  };
  std::string data = random_bytes(0x4000, 3);
  // Shifted only when the restore writes it back (the cable shifts a word lowest byte first: 0x5A5ADEC0).
  const std::string word = "\xC0\xDE\x5A\x5A";
  data.replace(0x2000, 4, word);
  ASSERT_EQ(data.find(word), 0x2000u);
  for (const wire& w : wires) {
    SCOPED_TRACE(w.name);
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    desktop("[PORT]\n" + w.port_keys);
    const std::string before = image_with(0, data);
    std::ofstream(dir / "flash.bin", std::ios::binary) << before;
    EXPECT_EQ(run(w.params, cm() + w.line + "\n",
                  {{"ZDB_SIM_FLASH", (dir / "flash.bin").string()}, {"ZDB_SIM_OPTIONS", "cabledrop:0x5A5ADEC0"}}),
              45)
        << out();
    EXPECT_TRUE(said("Module has been erased.\nRe-programming the rest of the erased blocks")) << out();
    EXPECT_TRUE(said("ERROR 45 during script!\nError - flash outside the erase range was lost: $")) << out();
    EXPECT_TRUE(said("The lost data was written to " + save().string() + ".")) << out();
    // Flash as the board kept it, with the save laid over it: the data, the typed range erased.
    std::string merged = slurp(dir / "flash.bin");
    ASSERT_EQ(merged.size(), before.size());
    const auto saved = srecord_bytes(save());
    EXPECT_TRUE(saved.count(0x2000)) << "the word whose packet was lost is in the save";
    for (const auto& [a, b] : saved) merged[a] = char(b);
    std::string want = before;
    for (size_t a = w.first; a <= w.last; ++a) want[a] = '\xFF';
    EXPECT_TRUE(merged == want) << "flash and save together lost bytes";
  }
}

// A serial programmer killed while the restore runs: the rest of the erased block is in the save, byte for
// byte as it was (a 128 KB block, put back from its low end up).
TEST_F(E2EFlashSafe, ASerialProgrammerKilledDuringTheRestoreLeavesASave) {
  const std::string data = random_bytes(0x20000, 5);
  const fs::path flash = dir / "sim_flash.bin";
  std::ofstream(flash, std::ios::binary) << image_with(0x80000, data);
  ::setenv("ZDB_SIM_FLASH", flash.c_str(), 1);
  const std::string link = (dir / "com1").string();
  zdb::test::ZdbsimProcess sim({"--device", device, "--pty", link});
  ASSERT_EQ(sim.line(), "pty " + link);
  desktop("[PORT]\nCOM1=" + link + "\nSERIAL_PACING=0\n");
  const pid_t pid = start({"PORT=COM1"}, cm() + "EB 80000 8000F\n");
  bool erased = false;
  for (int k = 0; k < 60000 && !erased; ++k) {
    erased = said("Module has been erased.");
    if (!erased) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(erased) << out();
  sim.stop();
  EXPECT_EQ(zdb::test::wait_for_program(pid, 60), 45) << out();
  EXPECT_TRUE(said("ERROR 45 during script!\nError - flash outside the erase range was lost: $")) << out();
  EXPECT_TRUE(said("The lost data was written to " + save().string() + ".")) << out();
  const auto saved = srecord_bytes(save());
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(saved.count(0x9FFFF)) << "the block's last byte, put back last, is in the save";
  for (const auto& [a, b] : saved) {
    ASSERT_TRUE(a >= 0x80010 && a <= 0x9FFFF) << std::hex << a;
    ASSERT_EQ(b, uint8_t(data[a - 0x80000])) << std::hex << a;
  }
}

// EB and EW read only the blocks the erase reaches: with the whole module full of data the job moves
// about as much over the wire as with data in that block alone, and the flash keeps every other byte.
// Counted on the parallel cable (the board's port accesses), both devices.
TEST_F(E2EFlashSafe, ARangeEraseCopiesOnlyTheBlocksItReaches) {
  struct row {
    const char* device;
    std::string line;
    size_t block, block_size, first, last;
  } rows[] = {
      {"mpc5554", "EB 1000 100F", 0, 0x4000, 0x1000, 0x100F},
      {"mpc5516", "EW 5000 500E", 0x4000, 0x4000, 0x5000, 0x500F},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " " + r.line);
    device = r.device;
    auto port_accesses = [&](const std::string& before) {
      std::ofstream(dir / "flash.bin", std::ios::binary) << before;
      fs::remove(dir / "counters");
      EXPECT_EQ(run({"LPT1"}, cm() + r.line + "\n",
                    {{"ZDB_SIM_FLASH", (dir / "flash.bin").string()}, {"ZDB_SIM_COUNTERS", (dir / "counters").string()}}),
                0)
          << out();
      std::string want = before;
      for (size_t a = r.first; a <= r.last; ++a) want[a] = '\xFF';
      EXPECT_TRUE(slurp(dir / "flash.bin") == want) << "flash outside the typed range changed";
      std::istringstream in(slurp(dir / "counters"));
      std::string name;
      uint64_t v = 0, n = 0;
      while (in >> name >> v)
        if (name == "port_writes" || name == "port_reads") n += v;
      return n;
    };
    const uint64_t block_only = port_accesses(image_with(r.block, random_bytes(r.block_size, 11)));
    const uint64_t whole = port_accesses(random_bytes(flash_size(), 11));
    ASSERT_GT(block_only, 0u);
    EXPECT_LT(double(whole), 1.2 * double(block_only)) << "the erase read flash outside its blocks";
  }
}

// A pseudo-terminal between Flshw and zdbsim's that passes every byte on at once, and stops Flshw
// (SIGSTOP, 80 ms, SIGCONT) as soon as the first bytes of every 37th frame came through (20 times): a host
// held up while it sends a frame, longer than the unit's 50 ms frame time-out. The first frame that does not
// come through in one read is held up as well, with its rest 80 ms behind: a host stopped between two
// chunks of the kernel's write of a long frame (a busy machine stops it there too).
class HoldingLine {
 public:
  HoldingLine(const fs::path& link, const std::string& unit_path) {
    host_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(host_);
    ::unlockpt(host_);
    fs::remove(link);
    fs::create_symlink(::ptsname(host_), link);
    // Kept open here so the host side never reads as hung up between Flshw's opens.
    keep_ = ::open(::ptsname(host_), O_RDWR | O_NOCTTY);
    raw(keep_);
    unit_ = ::open(unit_path.c_str(), O_RDWR | O_NOCTTY);
    raw(unit_);
    thread_ = std::thread([this] { pass(); });
  }
  ~HoldingLine() {
    stop_ = true;
    thread_.join();
    for (int fd : {host_, keep_, unit_}) ::close(fd);
  }
  std::atomic<pid_t> sender{0};
  std::atomic<int> holds{0}, frames{0}, split_holds{0};
  // The sender's exit code once it ended (-1 when it did not end in time). It is reaped only after the
  // line let go of it: a pid that is free again may be another test's process, never to be stopped.
  int wait_for_sender(int seconds) {
    const pid_t pid = sender;
    for (int i = 0; i < seconds * 20; ++i) {
      siginfo_t info{};
      if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
      const std::lock_guard<std::mutex> lock(holding_);  // a hold under way ends with its SIGCONT first
      sender = 0;
    }
    return zdb::test::wait_for_program(pid, 1);
  }

 private:
  static void raw(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  void pass() {
    uint8_t buf[8192];
    size_t left = 0, header = 0;  // bytes left of the frame under way; length bytes seen of a long frame
    uint8_t len_hi = 0;
    while (!stop_) {
      pollfd p[2] = {{host_, POLLIN, 0}, {unit_, POLLIN, 0}};
      if (::poll(p, 2, 20) <= 0) continue;
      if (p[1].revents & POLLIN) {
        const ssize_t n = ::read(unit_, buf, sizeof buf);
        if (n > 0) (void)!::write(host_, buf, size_t(n));
      }
      if (!(p[0].revents & POLLIN)) continue;
      const ssize_t n = ::read(host_, buf, sizeof buf);
      if (n <= 0) continue;
      bool hold = false, started = false;
      for (ssize_t k = 0; k < n; ++k) {
        const uint8_t b = buf[k];
        if (left == 0 && header == 0) {
          started = true;
          hold = hold || (++frames % 37 == 3 && holds < 20);
          if (b != 0) left = b;  // length byte L, then L more bytes: group, stream, CRC
          else header = 1;
        } else if (header == 1) {
          len_hi = b, header = 2;
        } else if (header == 2) {
          left = (size_t(len_hi) << 8 | b) - 2, header = 0;  // the 16-bit length counts its own two bytes
        } else {
          --left;
        }
      }
      const bool split = started && (left > 0 || header > 0) && split_holds == 0;
      (void)!::write(unit_, buf, size_t(n));
      const std::lock_guard<std::mutex> lock(holding_);
      if ((hold || split) && sender > 0) {
        split_holds += split;
        ::kill(sender, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        ::kill(sender, SIGCONT);
        ++holds;
      }
    }
  }
  int host_ = -1, keep_ = -1, unit_ = -1;
  std::mutex holding_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Serial pacing on (the default): a host held up 80 ms while it sends frames never breaks the job; the
// flash is the image, both devices.
TEST_F(E2EFlashSafe, AHostHeldUpWhileSendingAFrameDoesNotBreakAPacedJob) {
  for (const char* d : {"mpc5554", "mpc5516"}) {
    SCOPED_TRACE(d);
    device = d;
    const std::string image = write_app(512);
    const fs::path flash = dir / "sim_flash.bin";
    fs::remove(flash);
    ::setenv("ZDB_SIM_FLASH", flash.c_str(), 1);
    const std::string unit_link = (dir / "unit").string();
    zdb::test::ZdbsimProcess sim({"--device", d, "--pty", unit_link});
    ASSERT_EQ(sim.line(), "pty " + unit_link);
    int holds = 0, split_holds = 0;
    {
      HoldingLine line(dir / "com1", unit_link);
      desktop("[PORT]\nCOM1=" + (dir / "com1").string() + "\n");
      const pid_t pid = start({"PORT=COM1"}, cm() + "SS app.s19\nPM\nVM\n");
      line.sender = pid;
      EXPECT_EQ(line.wait_for_sender(300), 0) << out();
      holds = line.holds;
      split_holds = line.split_holds;
    }
    EXPECT_GE(holds, 10) << "the job was held up too seldom to show anything";
    EXPECT_EQ(split_holds, 1) << "no long frame was held up between two reads of the line";
    EXPECT_TRUE(said("Programmed.")) << out();
    for (int k = 0; k < 100 && slurp(flash) != image; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(slurp(flash) == image) << "the flash is not the image";
  }
}

// A UDP proxy on loopback between Flshw and zdbsim that drops every 40th datagram each way (2.5 %), and
// the first five DATA answers to the 200th request: a loss in a burst, each retry lost again.
class LossyProxy {
 public:
  explicit LossyProxy(uint16_t unit_port) : unit_port_(unit_port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { pass(); });
  }
  ~LossyProxy() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port = 0;
  std::atomic<int> dropped{0}, requests{0}, repeats{0};

 private:
  void pass() {
    uint8_t buf[9000];
    sockaddr_in host{}, unit{};
    unit.sin_family = AF_INET;
    unit.sin_port = htons(unit_port_);
    ::inet_pton(AF_INET, "127.0.0.1", &unit.sin_addr);
    uint64_t to_unit = 0, to_host = 0;
    int last_block = -1, burst_block = -1, burst_left = 5;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 4) continue;
      const bool from_unit = from.sin_port == unit.sin_port;
      if (!from_unit) {
        host = from;
        const int block = buf[2] << 8 | buf[3];
        if (++requests == 200) burst_block = block;
        if (block == last_block) ++repeats;
        last_block = block;
      }
      if (from_unit && burst_left > 0 && (buf[2] << 8 | buf[3]) == burst_block && buf[1] == 3) {
        --burst_left;
        ++dropped;
        continue;
      }
      if ((from_unit ? ++to_host : ++to_unit) % 40 == 17) {
        ++dropped;
        continue;
      }
      const sockaddr_in& to = from_unit ? host : unit;
      ::sendto(fd_, buf, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
  int fd_ = -1;
  uint16_t unit_port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A LAN that loses datagrams: the job ends well, with the flash the image, and each loss costs one
// request sent again, never a storm of them. A lost answer is asked for again after a short wait, so a
// burst of five losses of one answer still fits in the time a request is given (at the full wait of the
// reply time-out, five losses would end the run with 45).
TEST_F(E2EFlashSafe, AJobOverALossyLanSucceeds) {
  const std::string image = write_app(2048);
  const fs::path flash = dir / "sim_flash.bin";
  ::setenv("ZDB_SIM_FLASH", flash.c_str(), 1);
  zdb::test::ZdbsimProcess sim({"--device", device, "--udp", "0"});
  const std::string ready = sim.line();
  ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
  LossyProxy proxy(uint16_t(std::stoi(ready.substr(14))));
  desktop("[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + std::to_string(proxy.port) + "\n");
  EXPECT_EQ(run({"PORT=127.0.0.1"}, cm() + "SS app.s19\nEM\nPM\nVM\n"), 0) << out();
  EXPECT_TRUE(said("Programmed.")) << out();
  EXPECT_GE(proxy.dropped, 20) << "too few losses to show anything";
  EXPECT_GE(proxy.repeats, 1);
  EXPECT_LE(proxy.repeats, 2 * proxy.dropped) << proxy.requests << " requests";
  for (int k = 0; k < 100 && slurp(flash) != image; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(slurp(flash) == image) << "the flash is not the image";
}

// Runs CM and the job's lines after it once on every link where the host's clock times the speed test's
// runs (the USB cable through the D2XX library, the programmer on UDP and on a serial line), both
// devices, with env added to Flshw's; check then looks at the run, its exit code given. The in-process cables time the
// runs on the board's clock and never sleep.
void for_each_host_timed_link(E2EFlashSafe& t, const std::string& after_cm,
                              const std::map<std::string, std::string>& env,
                              const std::function<void(int code)>& check) {
  const std::string d2xx = std::string(ZDB_BINARY_DIR) + "/bin/libzdbsim_d2xx.so";
  const std::string link = (t.dir / "com1").string();
  for (const char* d : {"mpc5554", "mpc5516"}) {
    t.device = d;
    struct wire {
      const char* name;
      std::vector<std::string> sim_args;  // a zdbsim of its own, or none
      std::vector<std::string> params;
      std::string port_keys;
    } wires[] = {
        {"USB cable (D2XX)", {}, {"INTERFACE=USBTETHERBOX", "PORT=USB1"}, "D2XX_LIBRARY=" + d2xx + "\n"},
        {"programmer on UDP", {"--udp", "0"}, {"PORT=127.0.0.1"}, ""},
        {"programmer on serial", {"--pty", link}, {"PORT=COM1"}, "COM1=" + link + "\nSERIAL_PACING=0\n"},
    };
    for (const wire& w : wires) {
      SCOPED_TRACE(std::string(d) + " " + w.name);
      std::unique_ptr<zdb::test::ZdbsimProcess> sim;
      std::string keys = w.port_keys;
      if (!w.sim_args.empty()) {
        std::vector<std::string> args{"--device", d};
        args.insert(args.end(), w.sim_args.begin(), w.sim_args.end());
        sim = std::make_unique<zdb::test::ZdbsimProcess>(args);
        const std::string ready = sim->line();
        ASSERT_FALSE(ready.empty());
        if (ready.rfind("udp 127.0.0.1:", 0) == 0) keys += "UDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(14) + "\n";
      }
      t.desktop("[PORT]\n" + keys);
      check(t.run(w.params, t.cm() + after_cm, env));
    }
  }
}

// A host held up 80 ms inside the first timed wait of CM's speed test: its clock then sees a run far
// longer than the one after it. The speed test is taken again and no warning comes.
TEST_F(E2EFlashSafe, AHostHeldUpDuringTheSpeedTestGetsAUsableFactor) {
  const fs::path mark = dir / "held.txt";
  // The first 10 ms wait sleeps 8 ms and spins the rest.
  const std::map<std::string, std::string> env{
      {"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_held_host_shim.so"},
      {"ZDB_HOLD_SLEEP_US", "8000"},
      {"ZDB_HOLD_MS", "80"},
      {"ZDB_HOLD_MARK", mark.string()}};
  fs::remove(mark);
  for_each_host_timed_link(*this, "", env, [&](int code) {
    EXPECT_EQ(code, 0) << out();
    EXPECT_EQ(slurp(mark).rfind("held ", 0), 0u) << "the host was not held up";
    EXPECT_TRUE(said("Initialized.")) << out();
    EXPECT_FALSE(said("did not advance")) << out();
    fs::remove(mark);
  });
}

// A host held up half a second inside the first run of every set the speed test times: no set comes out
// usable, so the factors come from the whole runs the core counted, with the warning that says so; never
// the claim that the clock stood still. A job then programs and verifies with them.
TEST_F(E2EFlashSafe, AHostHeldUpInEveryRunOfTheSpeedTestGetsFactorsFromWholeRuns) {
  const fs::path mark = dir / "held.txt";
  // The sets' runs sleep 8, 18, 8 ms, then 18, 38, 18 ms and so on: every third sleep from the first is
  // a set's first run.
  const std::map<std::string, std::string> env{
      {"LD_PRELOAD", std::string(ZDB_BINARY_DIR) + "/bin/libzdb_held_host_shim.so"},
      {"ZDB_HOLD_SLEEP_US", "8000"},
      {"ZDB_HOLD_EVERY", "3"},
      {"ZDB_HOLD_TIMES", "5"},
      {"ZDB_HOLD_MS", "500"},
      {"ZDB_HOLD_MARK", mark.string()}};
  fs::remove(mark);
  write_app(512);
  for_each_host_timed_link(*this, "SS app.s19\nEM\nPM\nVM\n", env, [&](int code) {
    EXPECT_EQ(code, 0) << out();
    const std::string held = slurp(mark);
    EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), 5) << held;
    EXPECT_TRUE(
        said("WARNING - the host was held up in every run of the speed test; speed factors taken from "
             "whole runs."))
        << out();
    EXPECT_FALSE(said("did not advance")) << out();
    EXPECT_TRUE(said("Verified.")) << out();
    fs::remove(mark);
  });
}

}  // namespace
