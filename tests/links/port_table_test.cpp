// The port table: the list texts, the registry lists, the ranges' caps and opening ports.
#include <gtest/gtest.h>

#include "idle_cable.h"

#include <filesystem>
#include <fstream>

#include "links/port_driver.h"
#include "links/port_link.h"
#include "links/port_release.h"
#include "links/port_table.h"
#include "links/virtual_ip_list.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/port_backend.h"
#include "shell/desktop_file.h"

using namespace zdb;
using namespace zdb::links;

namespace {

// Each test starts with no registry file and a fresh port table and link. The system parallel
// ports come from the `parports` member, so a test sets them by assigning that vector before
// enumerating.
class PortTable : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_registry();
    reset_port_table();
    reset_port_link();
    // The lambda captures `this`, so whatever `parports` holds when a source call happens is what
    // the table sees.
    set_parport_source([this] { return parports; });
  }
  // The port is closed before the source is cleared and the table reset. The registry is cleared
  // again so stored virtual ports and IPs don't reach the next test.
  void TearDown() override {
    close_port();
    set_parport_source(nullptr);
    reset_port_table();
    reset_qvdrv_state();
    clear_registry();
  }
  // Both the INI cache and the settings file go, so earlier entries are gone from memory as well
  // as from disk.
  static void clear_registry() {
    platform::reset_ini_cache();
    std::filesystem::remove(shell::settings_file_path(registry_file_name));
  }
  // System parallel ports handed to the port table by the source installed in SetUp. It stays
  // empty unless a test fills it.
  std::vector<parport_device> parports;
};

TEST_F(PortTable, TextsOfEveryRange) {
  struct Case {
    int port;
    uint32_t value;
    const char* text;
  };
  // The port numbers mark the ranges: 1–3 LPT, 11–16 PCI (12 is card 2), 21 and 101–119 USB, 41–44
  // COM and 61 Ethernet. A value of 0 gives the "Not Detected" form, and for 0x10278 the text
  // shows only four hex digits.
  const Case cases[] = {
      {1, 0x378, "LPT1 : Parallel Port 1 (Address $0378)"},
      {2, 0x10278, "LPT2 : Parallel Port 2 (Address $0278)"},
      {3, 0, "LPT3 : Parallel Port 3 (Not Detected)"},
      {12, 0xE0001000, "PCI2 : Fulgurite Card 2 (Address $E0001000)"},
      {16, 0, "PCI6 : Fulgurite Card 6 (Not Detected)"},
      {21, 0, "USB1 : Not Detected."},
      {42, 256, "COM2 : Serial Port 2"},
      {44, 0, "COM4 : Serial Port 4 (Not Detected)"},
      {61, 0, "Ethernet Device : Not Detected."},
      {101, 0, "USB1 : Not Detected."},
      {119, 0, "USB19 : Not Detected."},
      {120, 0, "Port120 is Invalid."},
  };
  // Streaming the port number into the message makes a failing case name itself.
  for (const Case& c : cases) EXPECT_EQ(format_port_description(c.port, c.value), c.text) << c.port;
  EXPECT_EQ(port_description(120), "Port120 is Invalid.");
  EXPECT_EQ(port_address_text(41, 256), "1");
  // The entry has spaces around it, but the description for port 61 shows the IP trimmed, once the
  // value is nonzero.
  add_ethernet_entry(" 10.1.2.3 ");
  EXPECT_EQ(format_port_description(61, 256), "10.1.2.3  :  User Specified");
}

// With selection 0 and no parallel port present, the list still starts with LPT1, followed by the
// six PCI lines.
TEST_F(PortTable, ListsLpt1AlwaysAndSixPciLines) {
  port_table().interface_selection = 0;
  enumerate_ports();
  const auto& list = port_table().port_list;
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], "LPT1 : Parallel Port 1 (Not Detected)");
  EXPECT_EQ(list[6], "PCI6 : Fulgurite Card 6 (Not Detected)");
  // List index 1 is PCI port 11. A port not in the list gives -1, and index -1 maps back to port
  // 0, the current_port that other tests see when nothing is selected.
  EXPECT_EQ(port_list_index(11), 1);
  EXPECT_EQ(port_at_list_index(1), 11);
  EXPECT_EQ(port_list_index(2), -1);
  EXPECT_EQ(port_at_list_index(-1), 0);
  // Selection 2 lists COM1–COM4 without the "Not Detected" suffix. fill_port_list rebuilds the
  // list from the new selection.
  port_table().interface_selection = 2;
  fill_port_list();
  EXPECT_EQ(port_table().port_list, (std::vector<std::string>{"COM1 : Serial Port 1", "COM2 : Serial Port 2",
                                                              "COM3 : Serial Port 3", "COM4 : Serial Port 4"}));
}

// Four system parports are offered, but only three LPT slots take them. Slot 4 comes from the
// registry, and the out-of-range registry value for 5 leaves slot 5 empty.
TEST_F(PortTable, SystemPortsFillThreeSlotsThenTheRegistryAndTheUserPort) {
  parports = {{"/dev/parport0", 0x378}, {"/dev/parport1", 0x278}, {"/dev/parport2", 0x3BC}, {"/dev/parport3", 0x2BC}};
  write_virtual_lpt(4, 0xD000);
  write_virtual_lpt(5, 0x12345);  // out of range: absent
  // Since the user address matches a listed port, no slot is added for it, and lpt_count stays 4.
  port_table().port_address[0] = 0x278;  // LPTADDR equal to a listed port
  port_table().add_user_lpt = true;
  enumerate_ports();
  auto& t = port_table();
  // The third system port fills slot 3, and the fourth (0x2BC) gets no slot.
  EXPECT_EQ(t.port_address[3], 0x3BCu);
  EXPECT_EQ(t.port_address[4], 0xD000u);
  EXPECT_EQ(t.port_address[5], 0u);
  EXPECT_EQ(t.lpt_count, 4);
  EXPECT_EQ(read_virtual_lpt(5), 0u);

  // Clearing ports_enumerated makes the second enumerate_ports build the table again.
  t.port_address[0] = 0xE000;  // a new address goes to the first free slot and the registry
  t.ports_enumerated = false;
  enumerate_ports();
  EXPECT_EQ(t.port_address[5], 0xE000u);
  EXPECT_EQ(read_virtual_lpt(5), 0xE000u);
  // The address sits in slot 5, but no parport has base 0xE000, so selection fails and the current
  // port stays 0.
  EXPECT_FALSE(select_port(5));  // no device has that base
  EXPECT_EQ(t.last_error, "No parallel port device has the address $E000.");
  EXPECT_EQ(t.current_port, 0);
}

// Registry value names carry the index without zero padding. The repeated IP, with its trailing
// space, is not stored a second time.
TEST_F(PortTable, RegistryNamesAndTheEthernetCap) {
  EXPECT_EQ(virtual_ip_name(9), "virtualip9");
  EXPECT_EQ(virtual_ip_name(10), "virtualip10");
  for (int i = 1; i <= 41; ++i) store_virtual_ip("10.0.0." + std::to_string(i));
  store_virtual_ip("10.0.0.3 ");  // the same IP again
  EXPECT_EQ(virtual_ip_count(), 41);
  enumerate_ports();
  EXPECT_EQ(port_table().ethernet_count, 39);
  EXPECT_EQ(port_table().port_address[100], 0u);
  // An IP with no port, and no room for one, gives back the fallback argument 7 unchanged.
  EXPECT_EQ(find_ethernet_port("10.0.0.39", 0, false), 99);
  EXPECT_EQ(find_ethernet_port("10.0.0.40", 7, true), 7);  // no room: unchanged
  // Removing the second IP moves later entries down one slot, so slot 2 holds .3 and slot 9 holds
  // .10. The last value name is deleted from the file.
  remove_virtual_ip("10.0.0.2");
  EXPECT_EQ(read_virtual_ip(2), "10.0.0.3");
  EXPECT_EQ(read_virtual_ip(9), "10.0.0.10");
  EXPECT_EQ(virtual_ip_count(), 40);
  platform::IniFile reg(shell::settings_file_path(registry_file_name));
  EXPECT_TRUE(reg.value_exists("Ethernet IP", "virtualip40"));
  EXPECT_FALSE(reg.value_exists("Ethernet IP", "virtualip41"));
}

TEST_F(PortTable, SelectPortRefusesAbsentPortsAndKeepsTheOpenOne) {
  platform::register_parallel_port_backend("sim", [](const std::string&) { return std::make_unique<test::idle_cable>(); });
  setenv("ZDB_SIM", "MPC5554", 1);
  set_parport_source(nullptr);  // the simulated cable is the only parallel port
  // Ports 0, 120, 2, 20 and 45 are each refused without changing current_port.
  for (int p : {0, 120, 2, 20, 45}) {
    EXPECT_FALSE(select_port(p)) << p;
    EXPECT_EQ(port_table().current_port, 0) << p;
  }
  // A refused absent port leaves its description as the error, here from 45, the last port tried.
  EXPECT_EQ(port_table().last_error, "COM5 : Serial Port 5 (Not Detected)");
  // LPT1 opens on the simulated backend with base 0x378 even with no parport source.
  ASSERT_TRUE(select_port(1)) << port_table().last_error;
  EXPECT_EQ(port_link().port_base, 0x378u);
  platform::ParallelPort* open = port_link().lpt.get();
  EXPECT_TRUE(select_port(1));
  EXPECT_EQ(port_link().lpt.get(), open);  // not reopened
  unsetenv("ZDB_SIM");
  platform::reset_parallel_port_backends();
}

// ppdev claims are exclusive: the flash programmer gets the parallel port only when it is let go.
TEST_F(PortTable, AParallelPortIsLetGoForTheProgrammerAndTakenBack) {
  // The cable counts its live instances, so the test can see when release destroys the device and
  // reacquire builds a new one.
  struct counted_cable : test::idle_cable {
    int& alive;
    explicit counted_cable(int& n) : alive(n) { ++alive; }
    ~counted_cable() override { --alive; }
  };
  // `opens` counts the factory calls. `refuse` makes the factory return null, so a reopen fails.
  int alive = 0, opens = 0;
  bool refuse = false;
  platform::register_parallel_port_backend("sim", [&](const std::string&) -> std::unique_ptr<platform::ParallelPort> {
    if (refuse) return nullptr;
    ++opens;
    return std::make_unique<counted_cable>(alive);
  });
  platform::FakeClock clock;
  platform::set_clock(&clock);
  setenv("ZDB_SIM", "MPC5554", 1);
  set_parport_source(nullptr);
  ASSERT_TRUE(select_port(1)) << port_table().last_error;
  EXPECT_EQ(alive, 1);
  release_port();
  EXPECT_TRUE(port_table().port_released);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(port_link().lpt, nullptr);
  // Reacquire builds a second device and brings back port 1 with base 0x378.
  reacquire_port();
  EXPECT_FALSE(port_table().port_released);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(port_table().current_port, 1);
  EXPECT_EQ(port_link().port_base, 0x378u);
  // A port that does not come back stays closed and says why.
  release_port();
  // With the factory refusing, reacquire still clears port_released, leaves the port closed, and
  // names the failure in last_error.
  refuse = true;
  reacquire_port();
  EXPECT_FALSE(port_table().port_released);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(port_table().port_open);
  EXPECT_NE(port_table().last_error.find("does not open"), std::string::npos) << port_table().last_error;
  unsetenv("ZDB_SIM");
  platform::set_clock(nullptr);
  platform::reset_parallel_port_backends();
}

// With no USB device present, enumeration counts none. Writing 256 into slots 21 and 101 lists the
// ports, yet selecting fails with one message for cables and another for programmers. The base and
// the current port stay 0.
TEST_F(PortTable, UsbPortsWithoutADeviceDoNotOpen) {
  auto& t = port_table();
  enumerate_ports();
  EXPECT_EQ(t.usb_cable_count, 0);
  EXPECT_EQ(t.usb_programmer_count, 0);
  t.port_address[21] = 256;  // listed, but the cable has gone
  t.port_address[101] = 256;
  EXPECT_FALSE(select_port(21));
  EXPECT_EQ(t.last_error, "USB cable 1 does not open.");
  EXPECT_FALSE(select_port(101));
  EXPECT_EQ(t.last_error, "USB device is not present.");
  EXPECT_EQ(port_link().port_base, 0u);
  EXPECT_EQ(t.current_port, 0);
}

// Builds class and proc trees under a temp directory named by process id. parport0's base-addr
// starts with 888, which is 0x378, and the second number is ignored. parport1's unreadable file
// leaves it out, and the device path is "/dev/" plus the class entry name.
TEST_F(PortTable, SystemParportsReadTheirBases) {
  const auto root = std::filesystem::temp_directory_path() / ("zdb_parport_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "class" / "parport0");
  std::filesystem::create_directories(root / "class" / "parport1");
  std::filesystem::create_directories(root / "proc" / "parport0");
  std::filesystem::create_directories(root / "proc" / "parport1");
  std::ofstream(root / "proc" / "parport0" / "base-addr") << "888\t1912\n";
  std::ofstream(root / "proc" / "parport1" / "base-addr") << "junk\n";
  const auto ports = system_parports((root / "class").string(), (root / "proc").string());
  // The tree is removed before the assertions, so a failing ASSERT doesn't leave it behind.
  std::filesystem::remove_all(root);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].device, "/dev/parport0");
  EXPECT_EQ(ports[0].base, 0x378u);
}

TEST_F(PortTable, InterfaceChoiceMasksAndParameters) {
  // Selection 9 gives the same mask as 0, and -1 gives a mask of its own.
  const std::pair<int, uint8_t> masks[] = {{-1, 7}, {0, 3}, {1, 4}, {2, 8}, {3, 16}, {4, 32}, {9, 3}};
  for (auto [choice, mask] : masks) {
    port_table().interface_selection = choice;
    EXPECT_EQ(interface_kind_mask(), mask) << choice;
  }
  // Selection 3 is the programmer family. apply_interface_settings copies bdm_speed_setting into
  // interface parameter 1 and sets the PCI clock bits in the driver state.
  port_table().interface_selection = 3;
  EXPECT_EQ(interface_family(), family_programmer);
  port_table().bdm_speed_setting = 33;
  apply_interface_settings();
  EXPECT_EQ(get_interface_parameter(1), 33);
  EXPECT_EQ(qvdrv_state().pci_clock_bits, 1u << 22);
}

}  // namespace

namespace {

// A parport device that does not open names itself and the system's reason.
TEST_F(PortTable, AParportThatDoesNotOpenSaysWhichAndWhy) {
  // The path cannot exist, so the open fails on any machine. Only the prefix is checked exactly,
  // since the reason after it is worded by the system.
  parports = {{"/nonexistent/parport9", 0x378}};
  EXPECT_FALSE(select_port(1));
  EXPECT_EQ(port_table().last_error.rfind("/nonexistent/parport9: ", 0), 0u) << port_table().last_error;
  EXPECT_GT(port_table().last_error.size(), std::string("/nonexistent/parport9: ").size());
  EXPECT_EQ(port_table().current_port, 0);
}

}  // namespace
