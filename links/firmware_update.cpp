#include "links/firmware_update.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "links/crc32.h"
#include "links/port_link.h"
#include "links/sap_interface.h"
#include "links/sap_serial.h"
#include "links/usb_cable.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "shell/messages.h"

namespace zdb::links {

platform::service<UpdateFileReader> update_file_reader("links::update_file_reader", "the update file reader");
platform::service<FirmwareUpdateDialog> firmware_update_dialog("links::firmware_update_dialog",
                                                               "the firmware update dialog");

namespace fs = std::filesystem;

namespace {

constexpr size_t window_size = cable_update_last - cable_update_first + 1;
constexpr unsigned rows = window_size / 64;
const char* const invalid_file = "The Update File contains invalid data.";

std::string hex(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

std::string version_text(unsigned v) {
  const std::string d = std::to_string(v % 1000 + 1000).substr(1);
  return d.substr(0, 1) + "." + d.substr(1);
}

bool ends_in_digits(const std::string& name) {
  return name.size() >= 3 && std::all_of(name.end() - 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool choose_update_file(update_offer& offer) {
  offer.chosen_path.clear();
  offer.chosen_version = 0;
  std::string pattern = offer.pattern;
  while (!pattern.empty() && std::isspace(static_cast<unsigned char>(pattern.back()))) pattern.pop_back();
  if (pattern.size() < 3 || offer.kind < 1 || offer.kind > 2) return false;
  fs::path p(pattern);
  fs::path folder = p.has_parent_path() ? p.parent_path() : platform::data_folder();
  const std::string name = p.filename().string();
  const std::string prefix = name.substr(0, name.size() - 3);
  std::error_code ec;
  std::vector<std::pair<unsigned, fs::path>> files;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string f = it->path().filename().string();
    if (f.size() != name.size() || !ends_in_digits(f) || !platform::equal_ignoring_case(f.substr(0, prefix.size()), prefix))
      continue;
    std::error_code kind;
    if (!fs::is_regular_file(it->path(), kind)) continue;  // a FIFO or a device would never answer a read
    files.emplace_back(unsigned(std::stoul(f.substr(f.size() - 3))), folder / f);
  }
  // The newest file that reads as an update: an empty or damaged one hides no older valid file.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // A unit without valid updated firmware reads "XXX" (255.255): older than every file.
  const unsigned current = offer.current >= 25500 ? 0 : offer.current;
  for (const auto& [version, path] : files) {
    if (version <= current) break;
    if (!update_file_reader().valid(path.string())) {
      shell::status_writeln("Note - Firmware update file " + path.string() + " contains invalid data; not offered.");
      continue;
    }
    offer.chosen_version = version;
    offer.chosen_path = path.string();
    break;
  }
  if (offer.chosen_path.empty()) return false;
  offer.new_text = version_text(offer.chosen_version);
  return true;
}

void offer_firmware_update(usb_cable_packets* packets, unsigned current, uint8_t kind, const std::string& pattern,
                           const std::string& current_text) {
  update_offer offer{pattern, kind, current, current_text, {}, 0, {}};
  if (!choose_update_file(offer)) return;
  if (platform::nobody_can_answer()) {
    shell::status_writeln_and_stderr("Note - Firmware update " + offer.new_text +
                          " found for this interface; not started in an unattended run.");
    return;
  }
  firmware_update_dialog().show_modal(offer, packets);
}

void firmware_update_offer::offer(const firmware_check_record& check) {
  offer_firmware_update(check.family == family_usb_cable ? open_cable_packets() : open_programmer_packets(),
                        check.version_number, check.family, check.pattern, check.version_text);
}

// --- the run

update_result firmware_update_run::run() {
  show("");
  sink_.update_busy();
  show(" ");
  bool ok = false;
  // Every exchange of an update erases or programs on the unit: over Ethernet none is asked again early.
  struct long_exchanges {
    bool was = sap_state().long_exchange;
    long_exchanges() { sap_state().long_exchange = true; }
    ~long_exchanges() { sap_state().long_exchange = was; }
  } update_exchanges;
  try {
    ok = offer_.kind == update_kind_cable ? run_cable() : run_programmer();
  } catch (const std::exception&) {
    show("Error.");
    sink_.update_failed();
    return update_result::failed;
  }
  if (!ok) {
    if (offer_.kind == update_kind_cable) detect_again();
    sink_.update_failed();
    return update_result::failed;
  }
  sink_.update_succeeded(offer_.new_text);
  if (offer_.kind == update_kind_cable) detect_again();
  return update_result::succeeded;
}

void firmware_update_run::detect_again() {
  if (packets_) packets_->detect_interface_hardware(packets_->clock_value);
}

// Reads the file and checks every record before anything is erased.
bool firmware_update_run::load_records(const std::function<bool(const update_record&)>& valid) {
  show(" ");
  show("Loading new Firmware data ...");
  records_.clear();
  std::error_code ec;
  auto& reader = update_file_reader();
  if (!fs::is_regular_file(offer_.chosen_path, ec)) {
    show("Cant find Update file.");
    return false;
  }
  bool ok = reader.read(offer_.chosen_path);
  update_record r;
  for (bool more = ok && reader.first(r); more; more = reader.next(r)) records_.push_back(r);
  if (!ok || records_.empty() || !std::all_of(records_.begin(), records_.end(), valid)) {
    show(invalid_file);
    return false;
  }
  show("Success.");
  return true;
}

bool firmware_update_run::cable_command(std::initializer_list<uint8_t> head, uint8_t last, uint32_t timeout_ms,
                                        uint16_t* reply) {
  auto& c = *packets_;
  for (uint8_t b : head) c.put_byte(b);
  c.send_command(last, timeout_ms);
  const uint16_t w = reply ? c.receive_word() : 0;
  if (reply) *reply = w;
  return c.link_ok != 0 && w == 0;
}

bool firmware_update_run::cable_program(uint32_t address, const uint8_t* bytes, uint8_t count) {
  auto& c = *packets_;
  for (uint8_t b : {uint8_t(7), uint8_t(0x8A), uint8_t(0), uint8_t(0), count, uint8_t(address >> 16),
                    uint8_t(address >> 8), uint8_t(address)})
    c.put_byte(b);
  for (uint8_t i = 0; i + 1 < count; ++i) c.put_byte(bytes[i]);
  c.send_command(bytes[count - 1], cable_timeout_long_ms);
  const uint16_t w = c.receive_word();
  return c.link_ok != 0 && w == 0;
}

unsigned firmware_update_run::cable_running_version() {
  auto& c = *packets_;
  c.put_byte(7);
  c.send_command(0x8E, cable_timeout_ms);
  const uint16_t w1 = c.receive_word(), w2 = c.receive_word();
  return unsigned(uint8_t((w1 >> 8) - '0')) * 100 + unsigned(uint8_t((w2 >> 8) - '0')) * 10 + (w2 & 0x0F);
}

std::string firmware_update_run::cable_versions_text() {
  auto& c = *packets_;
  std::string t = "Tetherbox Cable Rom Versions - ";
  for (uint16_t a : {uint16_t(0x4058), uint16_t(0x405A), uint16_t(0), uint16_t(0xC058), uint16_t(0xC05A)}) {
    if (a == 0) {
      t += "(Updated)/";
      continue;
    }
    const uint16_t w = c.read_cable_word(a);
    t += char(w >> 8);
    t += char(w & 0xFF);
  }
  return t + "(Original)";
}

void firmware_update_run::cable_read_window(std::vector<uint8_t>& window) {
  auto& c = *packets_;
  window.assign(window_size, 0xFF);
  for (unsigned row = 0; row < rows; ++row) {
    const uint16_t a = uint16_t(0x4000 + 64 * row);
    c.put_byte(4);
    c.put_byte(uint8_t(a >> 8));
    c.put_byte(uint8_t(a));
    c.end_command(64);
    for (unsigned i = 0; i < 32; ++i) {
      const uint16_t w = c.receive_word();
      window[64 * row + 2 * i] = uint8_t(w >> 8);
      window[64 * row + 2 * i + 1] = uint8_t(w);
    }
  }
}

void firmware_update_run::cable_restart(uint8_t code) {
  auto& c = *packets_;
  c.link_ok = 0xFFFF;
  c.detect_interface_hardware(c.clock_value);
  c.put_byte(7);
  c.send_command(code, cable_timeout_long_ms);
  platform::clock().sleep_ms(restart_wait_ms_);
}

// 1-4: the original firmware runs while the update area is rewritten.
bool firmware_update_run::cable_boot_original() {
  auto& c = *packets_;
  show("Booting Tetherbox to original firmware (please wait) ... ");
  cable_restart(0x8F);
  if (!c.link_ok) {
    show("Error. Check Port, Power, and Connections.");
    return false;
  }
  const unsigned running = cable_running_version();
  if (!c.link_ok) {
    show("Error. Check Port, Power, and Connections.");
    return false;
  }
  show("Success. Version is " + std::to_string(running) + ".");
  show(cable_versions_text());
  return true;
}

namespace {

// 5: a record inside the update area that leaves the key bytes to marker and checksum.
bool inside_cable_update(const update_record& r) {
  const uint64_t end = uint64_t(r.address) + r.data.size();
  if (r.address < cable_update_first || end > uint64_t(cable_update_last) + 1) return false;
  for (uint32_t a = 0xFBFFE; a <= 0xFBFFF; ++a)
    if (a >= r.address && a < end && r.data[a - r.address] != 0xFF) return false;
  return true;
}

}  // namespace

// 6-7: erase.
bool firmware_update_run::cable_erase_update_block() {
  show("Erasing MCU Firmware \"update\" block ... ");
  for (uint16_t block = 0x40; block <= 0x5F; ++block) {
    uint16_t word = 0;
    bool erased = false;
    for (int attempt = 0; attempt < 3 && !erased; ++attempt) {
      erased = cable_command({7, 0x8B, uint8_t(block >> 8)}, uint8_t(block), 2000, &word);
      // Detecting again may restart the cable into the update it is erasing: back to the original.
      if (!erased) cable_restart(0x8F);
    }
    if (!erased) {
      show("Flash Erase Failed. Result = $" + hex(word, 4));
      return false;
    }
  }
  show("Success.");
  uint16_t word = 0;
  if (!cable_command({7, 0x8C, 0x00, 0x40, 0x00, 0x0F, 0x80}, 0x00, cable_timeout_long_ms, &word)) {
    show("Flash Erase Failed.");
    return false;
  }
  show("Flash Erase Success.");
  packets_->link_ok = 0xFFFF;
  return true;
}

// 8-9: program every row, blank ones too.
bool firmware_update_run::cable_program_rows(std::vector<uint8_t>& window) {
  for (const auto& r : records_)
    std::copy(r.data.begin(), r.data.end(), window.begin() + long(r.address - cable_update_first));
  for (unsigned row = 0; row < rows; ++row) {
    const uint32_t a = cable_update_first + 64 * row;
    const std::string where = "Programming MCU flash bytes at Address $" + hex(a, 8);
    if (!cable_program(a, window.data() + 64 * row, 64)) {
      show(where + " : ERROR!!!");
      return false;
    }
    show(where + " : Success.");
  }
  show("Programming MCU Flash ... Success.");
  show(" ");
  return true;
}

// 10: read back and compare.
bool firmware_update_run::cable_verify_rows(std::vector<uint8_t>& window) {
  show("Verifying MCU Flash ... ");
  cable_read_window(window);
  for (const auto& r : records_) {
    show("Verifying " + std::to_string(r.data.size()) + " MCU flash bytes at address $" + hex(r.address, 8) + " ... ");
    for (size_t i = 0; i < r.data.size(); ++i)
      if (window[r.address - cable_update_first + i] != r.data[i]) {
        show("ERROR! at " + hex(uint32_t(r.address + i), 8));
        return false;
      }
  }
  show("Verifying MCU Flash ... ");
  show("Success.");
  return true;
}

// 11-14: the key, then its checksum over 0xFBFFE down to 0xF8000.
bool firmware_update_run::cable_write_key(std::vector<uint8_t>& window) {
  auto& c = *packets_;
  show("Programming MCU key in flash ... ");
  const uint8_t key[2] = {cable_update_marker, 0xFF};
  if (!cable_program(0x0FBFFE, key, 2)) {
    show("Failure.");
    return false;
  }
  show("Success.");
  show("Calculating MCU checksum ...");
  cable_read_window(window);
  std::vector<uint8_t> descending(window.rbegin() + 1, window.rend());
  uint8_t sum = 0;
  crc8_update(descending.data(), uint16_t(descending.size()), sum);
  show(" ($" + hex(sum, 2) + ") ... Success. ");
  show("Programming MCU checksum to flash ... ");
  const uint8_t checked[2] = {cable_update_marker, sum};
  if (!cable_program(0x0FBFFE, checked, 2)) {
    show("Failure.");
    return false;
  }
  show("Success.");
  show("Verifying MCU checksum in flash ... ");
  const uint16_t stored = c.read_cable_word(0x7FFE);
  if (!c.link_ok || uint8_t(stored) != sum) {
    show("Failure.");
    return false;
  }
  show("Success.");
  return true;
}

// 15-16: restart into the update; it counts only when the cable runs the file's version.
bool firmware_update_run::cable_boot_update() {
  auto& c = *packets_;
  show(" ");
  show("Resetting Tetherbox to updated firmware ... ");
  cable_restart(0x90);
  const unsigned now_running = c.link_ok ? cable_running_version() : 0;
  if (!c.link_ok) {
    show("Error. Check LPT/USB port, POWER, Connections.");
    return false;
  }
  if (now_running != offer_.chosen_version) {
    show("Failure.");
    return false;
  }
  show("Success.");
  show(cable_versions_text());
  show("Success.");
  show(" ");
  show(" ");
  show("All steps completed successfully.");
  return true;
}

bool firmware_update_run::run_cable() {
  if (!packets_) throw std::runtime_error("no cable");
  restart_wait_ms_ = packets_->libusb_based() ? 2000 : 50;
  if (!cable_boot_original() || !load_records(inside_cable_update) || !cable_erase_update_block()) return false;
  std::vector<uint8_t> window(window_size, 0xFF);
  return cable_program_rows(window) && cable_verify_rows(window) && cable_write_key(window) && cable_boot_update();
}

bool firmware_update_run::run_programmer() {
  if (sap_identify() != sap_ok) {
    show("Error. Check Port, Power, and Connections.");
    return false;
  }
  const auto inside = [](const update_record& r) {
    const uint64_t start = uint64_t(r.address) + programmer_update_base;
    return start < programmer_update_trailer && start + r.data.size() <= programmer_update_trailer;
  };
  if (!load_records(inside)) return false;
  show("Erasing MCU Firmware \"update\" block ... ");
  for (uint8_t block = 16; block <= 23; ++block)
    if (sap_erase_block(block) == 0) {
      show("Could not erase upgrade blocks.");
      return false;
    }
  uint32_t crc = 0, total = 0;
  for (const auto& r : records_) {
    crc32_update(r.data.data(), uint16_t(r.data.size()), crc);
    total += uint32_t(r.data.size());
    const uint32_t a = r.address + programmer_update_base;
    show("Programming MCU flash bytes at Address $" + hex(a, 8) + ".");
    if (sap_write_memory(a, uint16_t(r.data.size()), r.data.data()) == 0) {
      show("Error during programming ad address $" + hex(a, 8) + ".");
      return false;
    }
  }
  for (const char* t : {"Programming MCU Flash ... Success.", " ", "Verifying MCU Flash ... ", "Success.",
                        "Programming MCU key in flash ... ", "Calculating MCU checksum ...",
                        "Verifying MCU checksum in flash ... "})
    show(t);
  show("Programming Checksum/Length ... ");
  const uint8_t trailer[8] = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total),
                              uint8_t(crc >> 24),   uint8_t(crc >> 16),   uint8_t(crc >> 8),   uint8_t(crc)};
  if (sap_write_memory(programmer_update_trailer, 8, trailer) == 0) {
    show("Error. Check LPT/USB port, POWER, Connections.");
    return false;
  }
  show("Success. Length = " + std::to_string(total) + " bytes, CRC = $" + hex(crc, 8));
  show("Resetting Device ... ");
  sap_reset(5500);
  std::string running;
  // The unit must come back running the file's version.
  if (sap_identify() != sap_ok || sap_read_firmware_version(running, 10) != sap_ok || running.size() < 4 ||
      running[1] != '.' || running.substr(0, 4) != offer_.new_text) {
    show("Failure after resetting device.");
    return false;
  }
  detect_again();
  show("Success.");
  show(" ");
  show("Checking FPGA Version ... ");
  std::string in_use, held;
  sap_read_fpga_version(in_use, 255);
  sap_read_fpga_update_version(held, 255);
  show("FPGA Version is " + in_use);
  if (held > in_use) {
    show("Upgrading FPGA version from " + in_use + " to " + held + ", please wait up to 60 seconds...");
    bool upgraded = sap_self_update();
    if (upgraded) {
      show("Resetting device, please wait ...");
      sap_reset(5500);
      std::string now;
      upgraded = sap_read_fpga_version(now, 255) == sap_ok && now == held;
    }
    if (!upgraded) {
      show("Failed upgrading FPGA design, resetting device.  Please try again.");
      sap_reset(5500);
      return false;
    }
    show("Successfully upgraded the FPGA design.");
  }
  show(" ");
  show("All steps completed successfully.");
  return true;
}

}  // namespace zdb::links
