// FLOAD hands the flash load to the real Flshw over every link kind the debugger can be connected by: the
// programmer reaches the same unit with the debugger's own link keys ([PORT] of PPsetup.dsk: the COMn
// devices, pacing, UDP ports, the D2XX library), never with keys of its own desktop that the user never
// set. The flash the board keeps is srec_cat's binary of the S19.
#include "tests/common/program_run.h"
#include "tests/common/zdbsim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace zdb::test {
namespace {

struct E2EFlashHandoff : ::testing::Test {
  fs::path dir;
  void SetUp() override { dir = fresh_program_folder("zho"); }
  void TearDown() override {
    ::unsetenv("ZDB_SIM_FLASH");
    fs::remove_all(dir);
  }
  // The debugger's desktop: connected by the port and interface given, [PORT] holding the link keys.
  void debugger_desktop(int port, int interface_selection, const std::string& port_keys) {
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    std::ofstream(dir / "home" / "PPsetup.dsk")
        << "[SCREENTYPE]\nFILENAME=PP1024.DSK\n[SETTINGS]\nINIFILEVERSION=1\n[STARTUP]\nPORT=" << port
        << "\ninterface_selection=" << interface_selection << "\nSHOWDIALOG=0\n[QVDEBUG]\nNOCONNECTIONGDLG=1\n[PORT]\n"
        << port_keys;
  }
  // FLOAD of the image with the device's default algorithm; the debugger's exit code.
  int fload(const std::map<std::string, std::string>& env) {
    std::ofstream(dir / "t.mac") << "logfile run.log\nfload " << (dir / "app.s19").string() << "\nquit\n";
    auto all = env;
    all.emplace("ZDB_SIM", "mpc5554");
    return wait_for_program(start_program(dir, "ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, all, "zdb"), 180);
  }
  std::string log() const { return slurp(dir / "home" / "run.log"); }
  std::string programmer_output() const { return slurp(dir / "zdb.err"); }
  bool flash_becomes(const fs::path& file, const std::string& image) {
    for (int k = 0; k < 300; ++k) {
      if (slurp(file) == image) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(E2EFlashHandoff, FloadProgramsTheDebuggersUnitOverEveryLinkKind) {
  const fs::path s19 = dir / "app.s19";
  outside_tool("srec_cat -generate 0 0x300 -repeat-data 0x12 0x34 0x56 0x78 0x9A 0xBC 0xDE 0xF0 0x5A -o " + s19.string() +
               " -motorola -disable=exec-start-address");
  outside_tool("srec_cat " + s19.string() + " -fill 0xFF 0 0x200000 -o " + (dir / "want.bin").string() + " -binary");
  const std::string image = slurp(dir / "want.bin");
  ASSERT_EQ(image.size(), 0x200000u);
  const std::string d2xx = std::string(ZDB_BINARY_DIR) + "/bin/libzdbsim_d2xx.so";
  auto check = [&](const std::string& name, int code, const fs::path& flash) {
    SCOPED_TRACE(name);
    EXPECT_EQ(code, 0) << log() << programmer_output();
    EXPECT_NE(log().find("Flash programming successful!\n"), std::string::npos) << log() << programmer_output();
    EXPECT_TRUE(flash_becomes(flash, image)) << "the flash is not srec_cat's image";
  };

  // The links of the debugger's own process: the boards share ZDB_SIM_FLASH with the programmer.
  struct wire {
    const char* name;
    int port, selection;
    std::string keys;
  } in_process[] = {
      {"parallel cable", 1, 0, ""},
      {"USB cable (libusb)", 21, 1, ""},
      {"USB cable (D2XX)", 21, 1, "D2XX_LIBRARY=" + d2xx + "\n"},
      {"programmer on USB", 101, 4, ""},
  };
  const fs::path flash = dir / "flash.bin";
  for (const wire& w : in_process) {
    fs::remove(flash);
    debugger_desktop(w.port, w.selection, w.keys);
    check(w.name, fload({{"ZDB_SIM_FLASH", flash.string()}}), flash);
    if (!w.keys.empty()) {
      EXPECT_EQ(programmer_output().find("Notice - USB cable library"), std::string::npos)
          << "the programmer did not load the debugger's D2XX library\n"
          << programmer_output();
    }
  }

  // The programmer as zdbsim serves it: its ports and its serial device are named in PPsetup.dsk only.
  const fs::path sim_flash = dir / "sim_flash.bin";
  {
    ::setenv("ZDB_SIM_FLASH", sim_flash.c_str(), 1);
    ZdbsimProcess sim({"--device", "mpc5554", "--udp", "0"});
    ::unsetenv("ZDB_SIM_FLASH");
    const std::string ready = sim.line();
    ASSERT_EQ(ready.rfind("udp 127.0.0.1:", 0), 0u) << ready;
    debugger_desktop(61, 3,
                     "IP=127.0.0.1\nUDP_LOCAL_PORT=0\nUDP_DEVICE_PORT=" + ready.substr(14) +
                         "\nUDP_BROADCAST=127.255.255.255\n");
    check("programmer on UDP", fload({}), sim_flash);
  }
  fs::remove(sim_flash);
  {
    const std::string link = (dir / "com1").string();
    ::setenv("ZDB_SIM_FLASH", sim_flash.c_str(), 1);
    ZdbsimProcess sim({"--device", "mpc5554", "--pty", link});
    ::unsetenv("ZDB_SIM_FLASH");
    ASSERT_EQ(sim.line(), "pty " + link);
    debugger_desktop(41, 2, "COM1=" + link + "\nSERIAL_PACING=0\n");
    check("programmer on a serial line", fload({}), sim_flash);
  }
}

// The debugger ended by SIGTERM while its FLOAD's programmer programs (the board signals it at the first
// page): it asks the programmer to stop as Ctrl-C in its terminal would and waits for it, so the
// programmer's run ends as the stop key ends it before the debugger is gone.
TEST_F(E2EFlashHandoff, ADebuggerEndedDuringFloadStopsItsProgrammerFirst) {
  const fs::path s19 = dir / "app.s19";
  outside_tool("srec_cat -generate 0 0x80000 -repeat-data 0x12 0x34 0x56 0x78 0x9A 0xBC 0xDE 0xF0 0x5A -o " +
               s19.string() + " -motorola -disable=exec-start-address");
  debugger_desktop(1, 0, "");
  const fs::path flash = dir / "flash.bin";
  const int code = fload({{"ZDB_SIM_FLASH", flash.string()}, {"ZDB_SIM_OPTIONS", "signalparent:15:1:1"}});
  EXPECT_NE(code, 0) << log() << programmer_output();
  const std::string out = programmer_output();
  EXPECT_NE(out.find("Ended by signal 15."), std::string::npos) << out;
  EXPECT_NE(out.find("Stopped by signal 2."), std::string::npos) << "the programmer was left to run\n" << out;
  EXPECT_NE(out.find("Canceled by user."), std::string::npos) << out;
  EXPECT_EQ(log().find("Flash programming successful!"), std::string::npos) << log();
}

}  // namespace
}  // namespace zdb::test
