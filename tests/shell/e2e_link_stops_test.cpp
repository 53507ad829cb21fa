// Breakpoint stops over every link the debugger drives (parallel cable, USB cable through libusb and
// through the D2XX library, the programmer on USB, UDP and a serial line), on both devices: each stop's
// PC and LR are where gdb-multiarch stops the same program under qemu-ppc with the same breakpoints,
// whether the breakpoint is an address compare or a word in the code, and a step from each stop moves
// on from where the core stands.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/zdbsim_process.h"

namespace fs = std::filesystem;
using zdb::test::slurp;

namespace {

struct stop {
  uint32_t pc = 0, lr = 0;
  bool operator==(const stop&) const = default;
};
std::ostream& operator<<(std::ostream& o, const stop& s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "{pc %08X lr %08X}", s.pc, s.lr);
  return o << buf;
}

// A sort between two sums: calls into short functions, loops, and a return value built from all.
const char* const sort_program = R"(static int data[12] = {9, 3, 7, 1, 8, 2, 6, 4, 5, 0, 11, 10};
__attribute__((noinline)) static int sum(const int *a, int n) { int s = 0; for (int i = 0; i < n; ++i) s += a[i]; return s; }
__attribute__((noinline)) static void shellsort(int *a, int n) {
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i) {
      int t = a[i], j = i;
      for (; j >= gap && a[j - gap] > t; j -= gap) a[j] = a[j - gap];
      a[j] = t;
    }
}
int main(void) {
  int s = sum(data, 12);
  shellsort(data, 12);
  s += sum(data, 12);
  return s + data[0] * 100 + data[11];
}
)";

struct link_kind {
  const char* name;
  int port, selection;
  bool d2xx = false;
  const char* served = nullptr;  // zdbsim's option for the programmer it serves
};

const link_kind links[] = {
    {"parallel cable", 1, 0},
    {"USB cable (libusb)", 21, 1},
    {"USB cable (D2XX)", 21, 1, true},
    {"programmer on USB", 101, 4},
    {"programmer on UDP", 61, 3, false, "--udp"},
    {"programmer on a serial line", 41, 2, false, "--pty"},
};

struct E2ELinkStops : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = zdb::test::fresh_program_folder("zls"); }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the script in the debugger over the link; the log.
  std::string debugger(const link_kind& l, const std::string& device, const std::string& lines) {
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    std::unique_ptr<zdb::test::ZdbsimProcess> sim;
    std::string section;
    if (l.served) {
      const std::string pty = (dir / "com1").string();
      sim = std::make_unique<zdb::test::ZdbsimProcess>(
          std::vector<std::string>{"--device", device, l.served, std::string(l.served) == "--udp" ? "0" : pty});
      const std::string ready = sim->line();
      if (ready.rfind("udp 127.0.0.1:", 0) == 0)
        section =
            "IP=127.0.0.1\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(14) + "\nUDP_BROADCAST=127.255.255.255\n";
      else
        section = "COM1=" + pty + "\nSERIAL_PACING=0\n";
    }
    std::ofstream(dir / "home" / "PPsetup.dsk")
        << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\nUNATTENDED_RUN_LIMIT=20\n[STARTUP]\nPORT="
        << l.port << "\ninterface_selection=" << l.selection
        << "\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\n"
        << section;
    std::ofstream(dir / "t.mac") << "logfile run.log\nreset\n" << lines << "quit\n";
    std::map<std::string, std::string> env{{"ZDB_SIM", device}};
    if (l.d2xx) env["ZDB_D2XX"] = std::string(ZDB_BINARY_DIR) + "/bin/libzdbsim_d2xx.so";
    const pid_t pid = zdb::test::start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, env, "zdb");
    EXPECT_EQ(zdb::test::wait_for_program(pid, 120), 0) << l.name << " " << device << "\n" << slurp(dir / "zdb.err");
    return slurp(dir / "home" / "run.log");
  }

  // PC and LR of every CPU window snapshot in the log, in order.
  static std::vector<stop> registers(const std::string& log) {
    std::vector<stop> stops;
    const std::regex row(R"(\*(?:Z1)?PC ([0-9A-F]{8}) )"), lr(R"((?:Z1)?LR ([0-9A-F]{8}) )");
    for (size_t at = log.find("*CPU - SNAPSHOT"); at != std::string::npos; at = log.find("*CPU - SNAPSHOT", at + 1)) {
      const std::string shot = log.substr(at, 1500);
      std::smatch m, n;
      if (!std::regex_search(shot, m, row) || !std::regex_search(shot, n, lr)) break;
      stops.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(n[1], nullptr, 16))});
    }
    return stops;
  }

  // gdb-multiarch on the ELF under qemu-ppc: after the setup, each action's stop PC and LR.
  std::vector<stop> gdb(const fs::path& elf, const std::vector<std::string>& setup,
                        const std::vector<std::string>& actions) {
    const std::string sock = (dir / "qemu.sock").string();
    const pid_t qemu = ::fork();
    if (qemu == 0) {
      ::execlp("qemu-ppc", "qemu-ppc", "-g", sock.c_str(), elf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string cmd =
        "timeout -k 5 60 gdb-multiarch -batch -nx -iex 'set width 0' -iex 'set confirm off' "
        "-iex 'set debuginfod enabled off' -ex 'target remote " +
        sock + "'";
    for (const std::string& s : setup) cmd += " -ex '" + s + "'";
    for (const std::string& a : actions) cmd += " -ex '" + a + "' -ex 'echo @@' -ex 'p/x $pc' -ex 'p/x $lr'";
    const std::string out = zdb::test::outside_tool(cmd + " -ex kill " + elf.string());
    ::kill(qemu, SIGKILL);
    ::waitpid(qemu, nullptr, 0);
    std::vector<stop> stops;
    const std::regex row(R"(@@\$\d+ = 0x([0-9a-f]+)\s+\$\d+ = 0x([0-9a-f]+))");
    for (std::sregex_iterator i(out.begin(), out.end(), row), end; i != end; ++i)
      stops.push_back({uint32_t(std::stoul((*i)[1], nullptr, 16)), uint32_t(std::stoul((*i)[2], nullptr, 16))});
    EXPECT_EQ(stops.size(), actions.size()) << "qemu-ppc and gdb-multiarch are needed\n" << out;
    return stops;
  }
};

std::string hex8(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// Seven breakpoints at the first instructions of each function and at their returns, set in two orders
// so that each address is once an address compare and once a word in the code; then a step from the
// last stop and GOTIL to a function entry reached after earlier calls.
TEST_F(E2ELinkStops, EveryLinkStopsWhereGdbStopsOnBothDevices) {
  std::ofstream(dir / "sort.c") << sort_program;
  const fs::path elf = dir / "sort.elf";
  zdb::test::outside_tool("sh " + std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/sim/build.sh " +
                          (dir / "sort.c").string() + " " + elf.string() + " -O1");
  const uint32_t sum = zdb::test::nm_address(elf, "sum"), sort = zdb::test::nm_address(elf, "shellsort"),
                 main_at = zdb::test::nm_address(elf, "main");
  ASSERT_TRUE(sum && sort && main_at);
  const std::vector<uint32_t> at = {sort, sort + 4, sort + 8, sum, sum + 4, main_at + 4, main_at + 8};
  std::vector<std::string> breaks;
  for (uint32_t a : at) breaks.push_back("break *0x" + hex8(a));
  // Nine breakpoint stops, a step from the last, and the run on to the trap.
  std::vector<std::string> actions(9, "continue");
  actions.push_back("stepi");
  actions.push_back("continue");
  const auto want = gdb(elf, breaks, actions);
  ASSERT_EQ(want.size(), actions.size());
  ASSERT_EQ(want.back().pc, zdb::test::nm_address(elf, "_stop")) << "the last run ends at the trap";
  const auto gotil = gdb(elf, {"tbreak *0x" + hex8(sum), "continue", "tbreak *0x" + hex8(sort)}, {"continue", "stepi"});

  std::string forward, backward;
  for (size_t k = 0; k < at.size(); ++k) {
    forward += "br " + hex8(at[k]) + "\n";
    backward += "br " + hex8(at[at.size() - 1 - k]) + "\n";
  }
  std::string go;
  for (int k = 0; k < 9; ++k) go += "go\nsnapshot\n";
  go += "step\nsnapshot\ngo\nsnapshot\n";
  const std::string gotil_lines =
      "nobr\nreset\nload sort.elf\ngotil " + hex8(sum) + "\ngotil " + hex8(sort) + "\nsnapshot\nstep\nsnapshot\n";

  for (const char* device : {"mpc5554", "mpc5516"})
    for (const link_kind& l : links) {
      SCOPED_TRACE(std::string(device) + " over the " + l.name);
      for (const std::string* order : {&forward, &backward}) {
        const std::string log = debugger(l, device, "load sort.elf\n" + *order + go + gotil_lines);
        const auto seen = registers(log);
        ASSERT_EQ(seen.size(), want.size() + 2) << log;
        EXPECT_EQ(std::vector<stop>(seen.begin(), seen.begin() + long(want.size())), want) << log;
        EXPECT_EQ(std::vector<stop>(seen.end() - 2, seen.end()), gotil) << log;
        EXPECT_EQ(log.find("Unable to go into background mode."), std::string::npos) << log;
      }
    }
}

}  // namespace
