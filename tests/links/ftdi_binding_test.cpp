// The D2XX binding against a table of fake entry points.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/test_wiring.h"
#include "links/ftdi_binding.h"
#include "links/port_link.h"
#include "links/port_table.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/usb_bulk.h"
#include "sim/usb_cable_sim.h"
#include "shell/messages.h"
#include "tests/links/sap_fixture.h"

using namespace zdb;

namespace {

struct fake_device {
  std::string serial, description;
};
struct fake_library {
  std::vector<fake_device> devices;
  std::vector<std::string> calls;
  std::string opened_with;
  uint32_t open_flags = 0;
} g_lib;

using links::d2xx::handle;
using links::d2xx::status;
int g_handle;

status f_list(void* a1, void* a2, uint32_t flags) {
  if (flags == links::d2xx::list_number_only) {
    *static_cast<uint32_t*>(a1) = uint32_t(g_lib.devices.size());
    return 0;
  }
  const auto& d = g_lib.devices.at(reinterpret_cast<uintptr_t>(a1));
  std::strcpy(static_cast<char*>(a2), ((flags & 3) == 1 ? d.serial : d.description).c_str());
  return 0;
}
status f_open_ex(void* arg, uint32_t flags, handle* h) {
  g_lib.opened_with = static_cast<const char*>(arg);
  g_lib.open_flags = flags;
  *h = &g_handle;
  return 0;
}
status f_timeouts(handle, uint32_t r, uint32_t w) {
  g_lib.calls.push_back("timeouts " + std::to_string(r) + "/" + std::to_string(w));
  return 0;
}
status f_latency(handle, uint8_t ms) {
  g_lib.calls.push_back("latency " + std::to_string(ms));
  return 0;
}
status f_reset(handle) {
  g_lib.calls.push_back("reset");
  return 0;
}
status f_purge(handle, uint32_t m) {
  g_lib.calls.push_back("purge " + std::to_string(m));
  return 0;
}
status f_ua_read(handle, uint8_t*, uint32_t n, uint32_t* got) {
  g_lib.calls.push_back("ua_read " + std::to_string(n));
  *got = n;
  return 0;
}
status f_close(handle) {
  g_lib.calls.push_back("close");
  return 0;
}
status f_any() { return 0; }

void* lookup_all(const char* name, const char* missing = nullptr) {
  if (missing && std::strcmp(name, missing) == 0) return nullptr;
  static const std::map<std::string, void*> table = {
      {"FT_ListDevices", reinterpret_cast<void*>(f_list)},   {"FT_OpenEx", reinterpret_cast<void*>(f_open_ex)},
      {"FT_SetTimeouts", reinterpret_cast<void*>(f_timeouts)}, {"FT_SetLatencyTimer", reinterpret_cast<void*>(f_latency)},
      {"FT_ResetDevice", reinterpret_cast<void*>(f_reset)},  {"FT_Purge", reinterpret_cast<void*>(f_purge)},
      {"FT_EE_UARead", reinterpret_cast<void*>(f_ua_read)},  {"FT_Close", reinterpret_cast<void*>(f_close)}};
  const auto it = table.find(name);
  return it != table.end() ? it->second : reinterpret_cast<void*>(f_any);
}

class FtdiBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::reset_output_state();
    shell::command_output.install(window);
    links::reset_ftdi();
    g_lib = {};
  }
  void TearDown() override {
    links::reset_ftdi();
    zdb::shell::command_output.install(zdb::test::no_window());
  }
  saptest::NullWindow window;
};

TEST_F(FtdiBinding, ListsOnlyTheProductLinesCablesAndAtMostNineteen) {
  ASSERT_TRUE(links::ftdi_bind([](const char* n) { return lookup_all(n); }));
  g_lib.devices = {{"qv4A1", "qvn powerpc jtag cable"},
                   {"QV4B2", "Some Other Adapter"},
                   {"FT001", "QVN PowerPC JTAG"},
                   {"QV4C3", "QVN PowerPC JTAG"}};
  links::ftdi_list_devices();
  ASSERT_EQ(links::ftdi_cable_count(), 2u);
  EXPECT_EQ(links::ftdi_state().serials[0], "qv4A1");
  EXPECT_EQ(links::ftdi_state().serials[1], "QV4C3");
  g_lib.devices.assign(25, {"QV4", "QVN PowerPC JTAG"});
  links::ftdi_list_devices();
  EXPECT_EQ(links::ftdi_cable_count(), 19u);
}

TEST_F(FtdiBinding, OpensBySerialCutTo49WithTimeoutsLatencyAndPurgesInOrder) {
  ASSERT_TRUE(links::ftdi_bind([](const char* n) { return lookup_all(n); }));
  const std::string long_serial = "QV4" + std::string(60, '7');
  g_lib.devices = {{long_serial, "QVN PowerPC JTAG"}};
  EXPECT_FALSE(links::ftdi_open_device(0));
  EXPECT_FALSE(links::ftdi_open_device(2));
  ASSERT_TRUE(links::ftdi_open_device(1));
  EXPECT_EQ(g_lib.opened_with, long_serial.substr(0, 49));
  EXPECT_EQ(g_lib.open_flags, 1u);
  links::ftdi_purge();
  EXPECT_EQ(g_lib.calls, (std::vector<std::string>{"timeouts 3000/3000", "latency 1", "reset", "purge 1", "purge 2",
                                                  "ua_read 1"}));
}

TEST_F(FtdiBinding, AMissingNameIsReportedAndLeavesNoCableAndEveryWrapperAnswersSeven) {
  EXPECT_FALSE(links::ftdi_bind([](const char* n) { return lookup_all(n, "FT_SetLatencyTimer"); }));
  EXPECT_EQ(shell::output_state.output.lines().back(), "FT_SetLatencyTimer not found in QVN USB-FTDI DLL.");
  g_lib.devices = {{"QV4X", "QVN PowerPC JTAG"}};
  EXPECT_EQ(links::ftdi_cable_count(), 0u);
  EXPECT_FALSE(links::ftdi_open_device(1));
  uint8_t b[4];
  EXPECT_EQ(links::ftdi_read(b, 4), 0u);
  EXPECT_EQ(links::ftdi_last_status(), 7u);
  EXPECT_EQ(links::ftdi_write(b, 4), 0u);
  EXPECT_EQ(links::ftdi_queue_status(), 0u);
  EXPECT_EQ(links::ftdi_last_status(), 7u);
}

TEST_F(FtdiBinding, AnAbsentLibraryGivesOneNoticeWhenCablesAreListed) {
  setenv("ZDB_D2XX", "/nonexistent/libnothing.so", 1);
  EXPECT_FALSE(links::ftdi_load());
  EXPECT_TRUE(shell::output_state.output.lines().empty());  // loading alone says nothing
  links::ftdi_list_devices();
  links::ftdi_list_devices();
  const auto lines = shell::output_state.output.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Notice - USB cable library /nonexistent/libnothing.so not loaded (", 0), 0u);
  unsetenv("ZDB_D2XX");
}

TEST_F(FtdiBinding, TheSimulatedLibraryListsOneCableAndAnswersItsPackets) {
  setenv("ZDB_D2XX", ZDB_BINARY_DIR "/bin/libzdbsim_d2xx.so", 1);
  setenv("ZDB_SIM", "mpc5554", 1);
  ASSERT_TRUE(links::ftdi_load()) << links::ftdi_state().load_error;
  ASSERT_EQ(links::ftdi_cable_count(), 1u);
  EXPECT_EQ(links::ftdi_state().descriptions[0], "QVN PowerPC JTAG Cable");
  ASSERT_TRUE(links::ftdi_open_device(1));
  links::ftdi_cable_io io;
  links::usb_cable_packets cable{links::family_usb_cable, &io};
  EXPECT_TRUE(cable.detect_interface_hardware(0));
  EXPECT_EQ(shell::output_state.output.lines().back(), "BDM TETHERBOX detected - Flash Version 3.12");
  unsetenv("ZDB_D2XX");
  unsetenv("ZDB_SIM");
}

}  // namespace

namespace {

TEST_F(FtdiBinding, FifteenD2xxAndTenLibusbCablesFillPorts21To39) {
  ASSERT_TRUE(links::ftdi_bind([](const char* n) { return lookup_all(n); }));
  for (int i = 0; i < 15; ++i) g_lib.devices.push_back({"QV4" + std::to_string(100 + i), "QVN PowerPC JTAG"});
  sim::SimUsbBulk seam;
  for (uint32_t i = 0; i < 10; ++i)
    seam.devices.push_back({0x0300 + i, "QVN,USB-TB-PPCNEXUS,L" + std::to_string(10 + i), nullptr, nullptr});
  platform::set_usb_bulk(&seam);
  links::reset_port_table();
  links::set_parport_source([] { return std::vector<links::parport_device>{}; });
  links::enumerate_ports();
  const auto& t = links::port_table();
  EXPECT_EQ(t.usb_cable_count, 19);
  for (int p = 21; p <= 39; ++p) EXPECT_EQ(t.port_address[p], 256u) << p;
  EXPECT_EQ(t.port_address[40], 0u);
  EXPECT_EQ(links::port_description(21), "USB1 : QVN PowerPC JTAG (QV4100)");
  EXPECT_EQ(links::port_description(35), "USB15 : QVN PowerPC JTAG (QV4114)");
  EXPECT_EQ(links::port_description(36), "USB16 : USB-TB-PPCNEXUS (L10)");  // then four of the ten
  EXPECT_EQ(links::port_description(39), "USB19 : USB-TB-PPCNEXUS (L13)");
  links::port_table().interface_selection = 1;
  links::fill_port_list();
  EXPECT_EQ(t.port_list.size(), 19u);
  links::set_parport_source(nullptr);
  links::reset_port_table();
  links::reset_wdusb();
  platform::set_usb_bulk(nullptr);
}

}  // namespace

namespace {

// The library runs code as it loads: the port scan leaves it alone until the USB cables are wanted, and
// a file that another user could have written is refused before it is opened.
TEST_F(FtdiBinding, TheLibraryLoadsOnlyForTheCablesAndOnlyFromAFileNobodyElseWrote) {
  setenv("ZDB_D2XX", ZDB_BINARY_DIR "/bin/libzdbsim_d2xx.so", 1);
  setenv("ZDB_SIM", "mpc5554", 1);
  links::reset_port_table();
  links::set_parport_source([] { return std::vector<links::parport_device>{}; });
  links::enumerate_ports();  // parallel ports and PCI cards are shown
  EXPECT_FALSE(links::ftdi_state().load_attempted);
  links::port_table().interface_selection = 1;  // shown, not yet chosen
  links::fill_port_list();
  EXPECT_FALSE(links::ftdi_state().load_attempted);
  links::load_usb_cable_library();  // the dialog's choice of the USB cables, or opening one
  EXPECT_TRUE(links::ftdi_state().loaded) << links::ftdi_state().load_error;
  EXPECT_EQ(links::port_table().usb_cable_count, 1);

  const std::filesystem::path dir = std::filesystem::path(ZDB_BINARY_DIR) / "ftdi_unsafe";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    const char* reason;
  };
  std::vector<Case> cases = {{"group.so", 0775, ::geteuid(), "writable by group or others"},
                             {"world.so", 0757, ::geteuid(), "writable by group or others"}};
  if (::geteuid() == 0) cases.push_back({"stranger.so", 0755, 4242, "owned by another user"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path lib = dir / c.name;
    std::filesystem::copy_file(ZDB_BINARY_DIR "/bin/libzdbsim_d2xx.so", lib);
    ASSERT_EQ(::chmod(lib.c_str(), c.mode), 0);
    if (c.owner != ::geteuid()) {
      ASSERT_EQ(::chown(lib.c_str(), c.owner, c.owner), 0);
    }
    links::reset_ftdi();
    setenv("ZDB_D2XX", lib.c_str(), 1);
    EXPECT_FALSE(links::ftdi_load());
    EXPECT_EQ(links::ftdi_state().library, nullptr);
    const auto lines = shell::output_state.output.lines();
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), "USB cable library " + lib.string() + " refused: " + c.reason + ".");
    }
  }
  // The folders on the library's real path count as well: a safe file in a folder others may change, or
  // reached through a link from a safe folder, is refused naming that folder; a sticky folder (as /tmp)
  // keeps what is ours in it ours.
  struct FolderCase {
    const char* folder;
    mode_t mode;
    uid_t owner;
    const char* reason;  // nullptr: loaded
  };
  std::vector<FolderCase> folders = {{"open", 0777, ::geteuid(), "writable by group or others"},
                                     {"group", 0775, ::geteuid(), "writable by group or others"},
                                     {"sticky", 01777, ::geteuid(), nullptr}};
  if (::geteuid() == 0) folders.push_back({"stranger", 0755, 4242, "owned by another user"});
  for (const FolderCase& c : folders) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(c.folder) + (through_link ? " through a link" : ""));
      const std::filesystem::path folder = dir / c.folder, lib = folder / "lib.so", link = dir / "link.so";
      std::filesystem::remove_all(folder);
      std::filesystem::remove(link);
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(ZDB_BINARY_DIR "/bin/libzdbsim_d2xx.so", lib);
      ASSERT_EQ(::chmod(lib.c_str(), 0755), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
      if (c.owner != ::geteuid()) {
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
      }
      if (through_link) std::filesystem::create_symlink(lib, link);
      const std::filesystem::path named = through_link ? link : lib;
      links::reset_ftdi();
      shell::output_state.output.clear();
      setenv("ZDB_D2XX", named.c_str(), 1);
      EXPECT_EQ(links::ftdi_load(), c.reason == nullptr) << links::ftdi_state().load_error;
      if (c.reason) {
        EXPECT_EQ(links::ftdi_state().library, nullptr);
        const auto lines = shell::output_state.output.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "USB cable library " + named.string() + " refused: folder " + folder.string() + " " +
                                    c.reason + ".");
      }
      links::reset_ftdi();
    }
  }
  std::filesystem::remove_all(dir);
  links::set_parport_source(nullptr);
  links::reset_port_table();
  unsetenv("ZDB_D2XX");
  unsetenv("ZDB_SIM");
}

}  // namespace
