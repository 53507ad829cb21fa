// Flshw over every link, as shipped: the parallel cable, the USB cable through libusb and through the
// D2XX library, and the stand-alone programmer on USB, UDP and a serial line. One job gives the same
// flash (objcopy's image) and the same transcript on each; the port, interface and [PORT] keys come
// from the programmer's own desktop file or its command line.
#include "tests/common/zdbsim_process.h"
#include "tests/programmer/program_process.h"
#include "tests/shell/core_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "readers/reader_test_util.h"

namespace fs = std::filesystem;

namespace {

using zdb::test::slurp;

const std::string d2xx_library = std::string(ZDB_BINARY_DIR) + "/bin/libzdbsim_d2xx.so";

// The transcript without what differs by link: the line that names the detected cable or programmer
// (the parallel cable has none) and the port scan's note on the D2XX library.
std::string comparable(const std::string& log) {
  static const std::regex blanks(" +");
  std::istringstream in(log);
  std::string out, line;
  while (std::getline(in, line))
    if (line.find(" detected - Flash Version ") == std::string::npos &&
        line.rfind("Notice - USB cable library", 0) != 0)
      out += std::regex_replace(line, blanks, " ") + "\n";
  return out;
}

// A host of its own on loopback (127.0.0.77), to see whether a unit is owned by somebody else.
class OtherHost {
 public:
  explicit OtherHost(const std::string& ip = "127.0.0.77", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Whether a datagram has come in (a listener in place of the discovery broadcast).
  bool heard() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  ~OtherHost() { ::close(fd_); }
  // Asks unit ip for its identity: 4 (ACK, it serves us), 6 (NAK, another host owns it), 0 nothing.
  int ask(const std::string& ip, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    const uint8_t request[6] = {0, 3, 0, uint8_t(++block_), 1, 0x0B};
    ::sendto(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd_, POLLIN, 0};
    uint8_t reply[600];
    if (::poll(&p, 1, 3000) <= 0 || ::recv(fd_, reply, sizeof reply, 0) < 4) return 0;
    const int op = reply[1];
    while (::poll(&p, 1, 100) > 0) ::recv(fd_, reply, sizeof reply, 0);  // the DATA after an ACK
    return op;
  }

 private:
  int fd_ = -1;
  uint8_t block_ = 0;
};

struct E2EFlshwLinks : ::testing::Test {
  fs::path dir;
  std::string device = "mpc5554";
  void SetUp() override { dir = zdb::test::fresh_program_folder("zfl"); }
  void TearDown() override {
    ::unsetenv("ZDB_SIM_FLASH");
    fs::remove_all(dir);
  }
  void build_app() {
    std::ofstream(dir / "app.c") << "const unsigned char table[3000] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x5A};\n"
                                    "int _start(void) { unsigned s = 0; for (int i = 0; i < 3000; ++i) s += table[i];"
                                    " for (;;) ; return (int)s; }\n";
    const std::string d = dir.string();
    zdb::readers::test::run_tool("powerpc-linux-gnu-gcc -O1 -ffreestanding -fno-pic -c -o " + d + "/app.o " + d +
                                 "/app.c");
    zdb::readers::test::run_tool("powerpc-linux-gnu-ld -N -Ttext=0 -e _start -o " + d + "/app.elf " + d + "/app.o");
    zdb::readers::test::run_tool("powerpc-linux-gnu-objcopy -O binary " + d + "/app.elf " + d + "/app.bin");
  }
  // The flash as objcopy's image over an erased array of the device's size.
  std::string expected_flash() const {
    std::string e = slurp(dir / "app.bin");
    e.resize(device == "mpc5554" ? 0x200000 : 0x100000, '\xFF');
    return e;
  }
  std::string job() const {
    return "CM " + zdb::test::shipped_algorithm(device) + " 0\nSS app.elf\nEM\nPM\nVM\nUR 0 1F ur.s19\n";
  }
  // A fresh settings folder whose CFLSHPPCZ.dsk holds these lines.
  void desktop(const std::string& lines) {
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "CFLSHPPCZ.dsk") << lines;
  }
  int run(const std::vector<std::string>& params, const std::string& script) {
    std::ofstream(dir / "job.cfg") << script;
    std::vector<std::string> all = params;
    all.push_back("job.cfg");
    return zdb::test::run_program_in(dir, "Flshw", all, {{"ZDB_SIM", device}}, 120);
  }
  std::string out() const { return slurp(dir / "stdout"); }
  std::string err() const { return slurp(dir / "stderr"); }
  std::string dsk() const { return slurp(dir / "home" / "CFLSHPPCZ.dsk"); }
  // zdbsim writes its flash file once its units have been quiet for a moment after the host's last request.
  bool flash_file_becomes(const fs::path& file, const std::string& image) {
    for (int k = 0; k < 300; ++k) {
      if (slurp(file) == image) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// The acceptance job on each link of both devices: same flash, same upload, same transcript lines.
TEST_F(E2EFlshwLinks, EveryLinkProgramsTheSameImageWithTheSameTranscript) {
  build_app();
  for (const char* d : {"mpc5554", "mpc5516"}) {
    device = d;
    const std::string image = expected_flash();
    const fs::path flash = dir / "flash.bin";
    ::setenv("ZDB_SIM_FLASH", flash.c_str(), 1);
    std::string lpt, lpt_upload;
    struct wire {
      const char* name;
      std::vector<std::string> params;
      std::string port_keys;
    } in_process[] = {
        {"parallel cable", {"LPT1"}, ""},
        {"USB cable (libusb)", {"USB1"}, ""},
        {"USB cable (D2XX)", {"INTERFACE=USBTETHERBOX", "PORT=USB1"}, "D2XX_LIBRARY=" + d2xx_library + "\n"},
        {"programmer on USB", {"INTERFACE=VORTEXAMAX", "PORT=USB1"}, ""},
    };
    auto check = [&](const std::string& name, int code, const fs::path& flash_file) {
      EXPECT_EQ(code, 0) << d << " " << name << "\n" << out() << err();
      if (lpt.empty()) {
        lpt = comparable(out()), lpt_upload = slurp(dir / "ur.s19");
        ASSERT_NE(lpt.find("Programmed."), std::string::npos) << lpt;
        ASSERT_EQ(lpt_upload.substr(0, 8), "S1130000");
      } else {
        EXPECT_EQ(comparable(out()), lpt) << d << " " << name;
        EXPECT_NE(out().find(" detected - Flash Version "), std::string::npos) << d << " " << name;
        EXPECT_EQ(slurp(dir / "ur.s19"), lpt_upload) << d << " " << name;
      }
      EXPECT_TRUE(flash_file_becomes(flash_file, image))
          << d << " " << name << ": the flash file is not objcopy's image";
    };
    for (const wire& w : in_process) {
      fs::remove(flash);
      desktop("[PORT]\n" + w.port_keys);
      check(w.name, run(w.params, job()), flash);
    }

    // The programmer as zdbsim serves it: the board and its flash file are zdbsim's.
    const fs::path sim_flash = dir / "sim_flash.bin";
    fs::remove(sim_flash);
    ::setenv("ZDB_SIM_FLASH", sim_flash.c_str(), 1);
    {
      zdb::test::ZdbsimProcess sim({"--device", d, "--udp", "0"});
      const std::string ready = sim.line();
      ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
      desktop("[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(14) + "\n");
      check("programmer on UDP", run({"PORT=127.0.0.1"}, job()), sim_flash);
    }
    fs::remove(sim_flash);
    {
      const std::string link = (dir / "com1").string();
      zdb::test::ZdbsimProcess sim({"--device", d, "--pty", link});
      ASSERT_EQ(sim.line(), "pty " + link);
      // A pseudo-terminal keeps no line rate: pacing would only cost time.
      desktop("[PORT]\nCOM1=" + link + "\nSERIAL_PACING=0\n");
      check("programmer on a serial line", run({"PORT=COM1"}, job()), sim_flash);
    }
    ::unsetenv("ZDB_SIM_FLASH");
  }
}

// PORT=<ip> programs the unit at that address, whichever unit discovery would find first; an address
// where nothing answers ends with the port error and takes no unit.
TEST_F(E2EFlshwLinks, PortIpProgramsThatUnitAndNoOther) {
  zdb::test::ZdbsimProcess sim({"--device", "mpc5554", "--udp", "0", "--units", "3"});
  const std::string ready = sim.line();
  ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
  const uint16_t port = uint16_t(std::stoi(ready.substr(14)));
  OtherHost other;
  ASSERT_EQ(other.ask("127.0.0.1", port), 4) << "unit 1 serves another host from now on";
  const std::string job = "CM " + zdb::test::shipped_algorithm(device) + " 0\nEM\nBM\n";
  const std::string keys = "[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + std::to_string(port) + "\n";

  desktop(keys);
  EXPECT_EQ(run({"PORT=127.0.0.2"}, job), 0) << out() << err();
  EXPECT_NE(out().find("Module has been erased."), std::string::npos) << out();
  EXPECT_EQ(other.ask("127.0.0.2", port), 6) << "Flshw owns unit 2";
  EXPECT_EQ(other.ask("127.0.0.1", port), 4) << "unit 1 was never asked";
  EXPECT_NE(dsk().find("IP=127.0.0.2\n"), std::string::npos) << dsk();

  desktop(keys);
  EXPECT_EQ(run({"PORT=127.0.0.9"}, job), 32) << out() << err();
  EXPECT_NE(out().find("Error - Port is not available.\n"), std::string::npos) << out();
  EXPECT_EQ(other.ask("127.0.0.3", port), 4) << "no other unit stood in";
}

// Without a port option the port and IP that CFLSHPPCZ.dsk saved are opened, and saved again; NOSCAN
// keeps the LAN unasked.
TEST_F(E2EFlshwLinks, TheSavedPortAndIpAreUsedAndKept) {
  desktop("[STARTUP]\nPORT=21\ninterface_selection=1\n");
  EXPECT_EQ(run({}, "RE\n"), 0) << out() << err();
  EXPECT_NE(out().find("BDM TETHERBOX detected"), std::string::npos) << out();
  EXPECT_NE(dsk().find("PORT=21\n"), std::string::npos) << dsk();

  zdb::test::ZdbsimProcess sim({"--device", "mpc5554", "--udp", "0", "--units", "3"});
  const std::string ready = sim.line();
  ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
  const uint16_t port = uint16_t(std::stoi(ready.substr(14)));
  OtherHost lan("127.0.0.88", port);  // where the discovery broadcast goes
  const std::string saved =
      "[STARTUP]\nPORT=61\ninterface_selection=3\nIP=127.0.0.3\n[PORT]\nUDP_LOCAL_PORT=0\n"
      "UDP_DEVICE_PORT=" +
      std::to_string(port) + "\nUDP_BROADCAST=127.0.0.88\n";
  desktop(saved);
  EXPECT_EQ(run({"NOSCAN"}, "RE\n"), 0) << out() << err();
  EXPECT_FALSE(lan.heard()) << "NOSCAN asked the LAN";
  OtherHost other;
  EXPECT_EQ(other.ask("127.0.0.3", port), 6) << "Flshw owns the saved unit";
  EXPECT_EQ(other.ask("127.0.0.1", port), 4);
  std::string upper = dsk();
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const char* kept : {"PORT=61\n", "IP=127.0.0.3\n", "INTERFACE_SELECTION=3\n"})
    EXPECT_NE(upper.find(kept), std::string::npos) << kept << "\n" << dsk();

  desktop(saved);
  EXPECT_EQ(run({}, "RE\n"), 0) << out() << err();
  EXPECT_TRUE(lan.heard()) << "without NOSCAN the LAN is asked";
}

// A programmer that stops answering mid-job (zdbsim ends once the job's first BM is under way, in a job
// of 300) ends the run with 45 at once, never after the routine time-out (here 600 s). zdbsim ends on the
// job's own progress: a host whose start takes longer than a fixed lifetime (a loaded machine) would
// find no programmer at all.
TEST_F(E2EFlshwLinks, AProgrammerThatStopsAnsweringEndsTheRunWith45) {
  std::string script = "CM " + zdb::test::shipped_algorithm(device) + " 0\n";
  for (int k = 0; k < 300; ++k) script += "BM\n";
  const std::string link = (dir / "com1").string();
  struct served {
    std::vector<std::string> sim_args;
    std::string port;
  } links[] = {{{"--udp", "0"}, "PORT=127.0.0.1"}, {{"--pty", link}, "PORT=COM1"}};
  for (const served& l : links) {
    std::vector<std::string> args{"--device", device};
    args.insert(args.end(), l.sim_args.begin(), l.sim_args.end());
    zdb::test::ZdbsimProcess sim(args);
    const std::string ready = sim.line();
    ASSERT_FALSE(ready.empty());
    const std::string udp_port = ready.rfind("udp 127.0.0.1:", 0) == 0 ? ready.substr(14) : "0";
    desktop("[SETTINGS]\nROUTINE_TIMEOUT=600\n[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + udp_port +
            "\nCOM1=" + link + "\nSERIAL_PACING=0\n");
    std::ofstream(dir / "job.cfg") << script;
    fs::remove(dir / "stdout");  // the last link's transcript would say the job is under way
    const pid_t pid = zdb::test::start_program_in(dir, "Flshw", {l.port, "job.cfg"}, {{"ZDB_SIM", device}});
    EXPECT_TRUE(zdb::test::wait_for_text(dir / "stdout", "CMD>BM", 120)) << out() << err();
    sim.stop();
    EXPECT_EQ(zdb::test::wait_for_program(pid, 120), 45) << l.port << "\n" << out() << err();
    EXPECT_NE(
        out().find(
            "\nCould not contact QVN Hardware Interface. Check Power and Connections.\nERROR 45 during script!\n"),
        std::string::npos)
        << l.port << "\n"
        << out();
  }
}

// PM and VM cost a bounded number of exchanges with the programmer for each block, on UDP and on a serial
// line alike. PM: the memory writes, the routine's registers with its start in one, and a few polls (the next
// block's first poll waits as long as the last block ran); VM: one exchange for each 2 KB, the two 1 KB
// slots its read cache fills in one transaction. Counted by zdbsim as the commands it ran from the job's
// first page program (PM) or its first read of the image (VM) on, the difference between a one-block and a 33-block
// image, so neither the job's start nor CM's speed test (taken again as often as a busy host spoils it) counts; VM runs
// on a new zdbsim over the flash PM left.
TEST_F(E2EFlshwLinks, ProgrammingCostsABoundedNumberOfExchangesPerBlock) {
  device = "mpc5554";
  constexpr size_t block = 8192, blocks = 32;
  std::string data((blocks + 1) * block, '\0');
  for (size_t k = 0; k < data.size(); ++k) data[k] = char((k * 131 + k / 7) & 0xFF);
  std::ofstream(dir / "big.bin", std::ios::binary) << data;
  std::ofstream(dir / "small.bin", std::ios::binary) << data.substr(0, block);
  for (const char* name : {"big", "small"})
    zdb::readers::test::run_tool("srec_cat " + (dir / name).string() + ".bin -binary -o " + (dir / name).string() +
                                 ".s19 -address-length=4 -obs=32");
  const std::string link = (dir / "com1").string();
  const fs::path flash = dir / "sim_flash.bin";
  ::setenv("ZDB_SIM_FLASH", flash.c_str(), 1);
  struct wire {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> params;
  } wires[] = {{"UDP", {"--device", "mpc5554", "--udp", "0"}, {"PORT=127.0.0.1"}},
               {"serial", {"--device", "mpc5554", "--pty", link}, {"PORT=COM1"}}};
  for (const wire& w : wires) {
    std::string before_mark;  // shown with a failure: what CM cost in each job
    // The commands one job made zdbsim run from the board's mark on, so CM's speed test, which a busy
    // host repeats, is not counted; the job must end with `done`.
    auto commands_of = [&](const std::string& image, const char* command, const char* done,
                           const char* mark) -> uint64_t {
      ::setenv("ZDB_SIM_OPTIONS", mark, 1);
      zdb::test::ZdbsimProcess sim(w.sim_args);
      ::unsetenv("ZDB_SIM_OPTIONS");
      const std::string ready = sim.line();
      if (ready.rfind("udp 127.0.0.1:", 0) == 0)
        desktop("[PORT]\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(14) + "\n");
      else
        desktop("[PORT]\nCOM1=" + link + "\nSERIAL_PACING=0\n");
      EXPECT_EQ(run(w.params, "CM " + zdb::test::shipped_algorithm(device) + " 0\nSS " + image + "\n" + command + "\n"),
                0)
          << w.name << ": " << out() << err();
      EXPECT_NE(out().find(done), std::string::npos) << w.name << "\n" << out();
      sim.close_input();
      std::string said, marked;
      for (std::string l = sim.line(10000, nullptr); !l.empty(); l = sim.line(10000, nullptr)) {
        if (l.rfind("commands ", 0) == 0) said = l.substr(9);
        if (l.rfind("mark after commands ", 0) == 0) marked = l.substr(20);
      }
      EXPECT_FALSE(said.empty()) << w.name;
      EXPECT_FALSE(marked.empty()) << w.name << ": the job never reached the mark";
      if (said.empty() || marked.empty()) return 0;
      before_mark += " " + marked;
      return std::stoull(said) - std::stoull(marked);
    };
    uint64_t pm[2] = {}, vm[2] = {};
    for (int k = 0; k < 2; ++k) {
      const std::string image = k == 0 ? "small.s19" : "big.s19";
      fs::remove(flash);
      // The first page program; the 256th word VM reads (CM reads under a hundred, VM's first 2 KB 512).
      pm[k] = commands_of(image, "PM", "Programmed.", "mark:1:1");
      vm[k] = commands_of(image, "VM", "Verified.", "mark:2:256");
    }
    ASSERT_GT(pm[1], pm[0]) << w.name;
    ASSERT_GT(vm[1], vm[0]) << w.name;
    const double pm_block = double(pm[1] - pm[0]) / blocks, vm_block = double(vm[1] - vm[0]) / blocks;
    // 2 writes of 4 KB, the registers with the start, the stop (status, context, r0) and a few polls more.
    EXPECT_LE(pm_block, 12.0) << w.name << "; commands before the marks:" << before_mark;
    EXPECT_GE(pm_block, 4.0) << w.name;
    // Four 2 KB reads, and room for what a busy host's lost exchanges cost.
    EXPECT_LE(vm_block, 12.0) << w.name << "; commands before the marks:" << before_mark;
    std::printf("%s: %.2f exchanges a block for PM, %.2f for VM; commands before the marks:%s\n", w.name, pm_block,
                vm_block, before_mark.c_str());
  }
}

}  // namespace
