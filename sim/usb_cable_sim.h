#pragma once
// The simulated USB debug cable: a device of its own that runs the cable's packet commands against a
// simulated board's pins, as the parallel cable's wires would. Board time advances by what each
// packet takes on the wire (TCK edges at the set rate plus a cost per packet), never by host time.
// Two faces: a byte stream with a receive queue (the D2XX skin) and 256-byte bulk transfers behind
// platform::UsbBulk (the libusb skin).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb_bulk.h"
#include "sim/board.h"
#include "sim/programmer.h"

namespace zdb::sim {

struct SimCableFaults {
  int64_t drop_ack_at = -1;     // packet number (0-based) whose acknowledge is left out
  int64_t wrong_ack_at = -1;    // packet number answered with 0xEF instead of 0xEE
  int64_t short_reply_at = -1;  // packet number whose last reply byte is left out
  uint64_t reply_delay_us = 0;  // every reply arrives this much later
  bool unplugged = false;       // nothing answers; transfers fail like a detach
  bool erased = false;          // the firmware area reads 0xFFFF
  // The first frames packet that shifts this 32-bit value (two 16-bit TDI frames, low half first) is
  // answered without its acknowledge / with every reply bit inverted; -1: never. Each fires once.
  int64_t drop_ack_on_value = -1;
  int64_t corrupt_reply_on_value = -1;
  // Firmware update faults. The power goes at the n-th (1-based) update command 7, code (0x8A-0x90):
  // that command is cut short (an erase leaves half its block, a program half its bytes) and nothing
  // answers until power_on().
  uint8_t power_cut_code = 0;
  uint32_t power_cut_nth = 0;
  int erase_failures = 0;             // the next n erases fail without erasing...
  uint16_t erase_failure_word = 0x0103;  // ...answering this reply word
};

struct SimCableCounters {
  uint64_t packets = 0;
  uint64_t frames = 0;
  uint64_t releases = 0;  // 7, 0x90 seen
  uint64_t resyncs = 0;   // 7, 0xFF seen
  std::array<uint32_t, 256> update_commands{};  // 7, code: how many of each
  uint64_t erases = 0, programs = 0;
};

class SimUsbCable {
 public:
  static constexpr uint64_t packet_cost_ns = 125'000;  // one USB microframe of turnaround per packet
  // Addresses in the cable's view: the update area 0x4000-0x7FFF is flash 0xF8000-0xFBFFF; the
  // original firmware at 0xC000-0xFFFF is never erased. Both carry the version at +0x58.
  static constexpr uint16_t update_area = 0x4000, original_area = 0xC000;
  static constexpr uint8_t update_marker = 0xA5;  // the boot code's validity byte at 0x7FFE
  // The original firmware is `version`; the update area holds a valid image of `update_version`
  // (empty: erased).
  explicit SimUsbCable(std::shared_ptr<Board> board, std::string version = "312", std::string update_version = "312");

  // Runs one packet's payload (the bytes after the 4-byte header); the reply bytes are appended.
  void execute(const uint8_t* payload, size_t n, std::vector<uint8_t>& reply);
  // TCK half period for the clock value of 7, 10.
  uint64_t tck_half_period_ns() const { return 50ull * (clock_value_ + 1); }

  Board& board() { return *board_; }
  std::shared_ptr<Board> board_ptr() { return board_; }
  SimCableFaults faults;
  SimCableCounters counters;
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0xFF);  // the cable's own flash
  uint8_t clock_value() const { return clock_value_; }
  // The boot code's CRC-8 (polynomial 0x07, start 0) over 0x7FFE down to 0x4000, and its check.
  uint8_t update_area_crc() const;
  bool update_area_valid() const;
  bool running_update() const { return running_update_; }
  // Power back: the boot code starts the update when it is valid, else the original.
  void power_on();
  bool powered() const { return powered_; }
  // The version text (three digits) of the firmware running now.
  std::string running_version() const;

 private:
  void shift(const uint8_t* a, size_t n, std::vector<uint8_t>& reply);
  void update_command(const uint8_t* p, size_t n, std::vector<uint8_t>& reply);
  std::shared_ptr<Board> board_;
  bool running_update_ = false;
  bool powered_ = true;
  uint8_t clock_value_ = 0;
  uint64_t edges_ = 0;
  std::vector<uint32_t> shifted_values_;  // of this packet's frames: each 16-bit TDI pair
};

// The byte-stream face: write a whole packet, read the reply bytes as they become due on board time.
class SimCableStream {
 public:
  explicit SimCableStream(SimUsbCable& cable) : cable_(cable) {}
  bool write(const uint8_t* packet, size_t n);  // false for a malformed packet or an unplugged cable
  size_t available();
  size_t read(uint8_t* dst, size_t n);
  void purge() { queue_.clear(), head_ = 0; }

 private:
  SimUsbCable& cable_;
  std::vector<uint8_t> queue_;  // bytes from head_ on are still to be read
  size_t head_ = 0;
  uint64_t due_ns_ = 0;
};

// One device behind the in-process USB seam.
struct SimUsbDevice {
  uint32_t handle = 0;
  std::string identity;               // empty: the device does not answer the identity query
  std::shared_ptr<SimUsbCable> cable;  // nullptr: anything but a cable
  // A stand-alone programmer unit: each frame's payload is the group byte and one command stream.
  std::shared_ptr<ProgrammerUnit> programmer;
  bool refuse_access = false;
  bool unplugged() const { return (cable && cable->faults.unplugged) || unit_unplugged; }
  bool unit_unplugged = false;
};

// platform::UsbBulk on simulated devices: 256-byte transfers on pipe 0x02 make frames, replies come
// back on 0x81; a read with nothing to give waits its time-out on board time.
class SimUsbBulk : public platform::UsbBulk {
 public:
  std::vector<SimUsbDevice> devices;
  std::shared_ptr<Board> clock_board;  // the board whose time a waiting read passes
  uint64_t inits = 0, exits = 0, opens = 0;
  bool fail_next_read = false;
  uint64_t late_reply_ms = 0;  // a programmer reply arrives this much after its frame (board time)
  bool cut_next_reply = false;  // the next reply loses its last byte (a programmer's final 0xEE)
  std::vector<size_t> frame_payloads;  // payload length of every frame received (tests)
  // In a program: opening a device makes its board's time the program's clock, as the parallel cable does.
  bool installs_clock = false;

  uint32_t init() override;
  void exit() override { ++exits; close(); }
  std::vector<platform::usb_device_id> list(uint16_t vendor) override;
  uint32_t open(uint32_t handle) override;
  uint32_t clear_halt(uint8_t) override { return open_ ? platform::usb_ok : platform::usb_no_device; }
  uint32_t bulk(uint8_t endpoint, uint8_t* data, size_t size, size_t& transferred, uint32_t timeout_ms) override;
  void close() override;

 private:
  void frame_done();
  // The board's flash file is taken up when the open device is first used for more than its identity
  // (the port list asks every device who it is); false when it cannot be.
  bool hold_flash();
  SimUsbDevice* open_ = nullptr;
  bool flash_held_ = false;
  std::vector<uint8_t> out_, in_;
  size_t in_pos_ = 0;
  uint64_t in_due_ns_ = 0;
};

// The in-process USB seam for $ZDB_SIM: one cable "QVN,USB-TB-PPCNEXUS,SIM00001" and one programmer
// unit "QVN,1,SIMU0001" on that board.
SimUsbBulk* sim_usb_bulk(const std::string& device);
// The same seam as a program uses it (the board's time becomes the program's clock at each open).
SimUsbBulk* sim_program_usb_bulk(const std::string& device);

}  // namespace zdb::sim
