#pragma once
// The simulated stand-alone programmer: a unit that runs the programmer's command set (groups 1, 2
// and the group-15 cable commands) against a simulated board's debug pins, with its UDP face
// (ACK/NAK/DATA, owner, take-over, retransmissions answered from the cached reply, discovery) and its
// serial face (CRC-8 checked frames, an inter-byte time-out). Written from the wire protocol; see
// sim/README.md for the choices the protocol leaves open.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"

namespace zdb::sim {

struct ProgrammerIdentity {
  std::string identity = "QVN,VORTEXA-PRO,SIM00001";
  std::string firmware = "6.05";
  std::string fpga = "1.02";
  std::string fpga_update = "1.02";
  std::string query = "QVN simulated programmer";
  std::string name = "Vortexa Pro";
  std::string revision = "Rev. C";
  uint8_t mac[6] = {0x00, 0x50, 0xC2, 0x5A, 0x00, 0x01};
  uint32_t type_number = 1;
  uint32_t hours_base_s = 3725;  // the lifetime counter's start
};

// Firmware update faults. The power goes at the n-th (1-based) group-2 command `power_cut_command`
// (0x05 erase, 0x07 write, 0x03 restart, 0x1F logic upgrade): that command is cut short (a write keeps
// half its bytes) and the unit answers nothing until power_on().
struct ProgrammerFaults {
  uint8_t power_cut_command = 0;
  uint32_t power_cut_nth = 0;
  int erase_failures = 0;  // the next n erases answer 0
  bool logic_upgrade_fails = false;
};

struct ProgrammerCounters {
  std::array<uint32_t, 256> group2_commands{};  // how many of each
  uint64_t erases = 0, writes = 0, installs = 0;
  uint32_t installed_length = 0, installed_crc = 0;  // the trailer of the last image installed
  uint64_t commands = 0;  // commands run (a retransmission answered from the cache is not one)
  uint64_t restarts = 0;
  uint64_t frames_shifted = 0;  // JTAG frames of command 105
  uint64_t bad_frames = 0;      // serial frames dropped (CRC, length, time-out)
  uint64_t cached_replies = 0;  // UDP retransmissions answered from the cache
};

class ProgrammerUnit {
 public:
  static constexpr uint32_t memory_base = 0xF0000000u;
  // Blocks 0-15 of 36 KB hold the boot code and the running image; 16-31 are 64 KB, 16-23 the
  // update area with its length and CRC-32 trailer in the last eight bytes.
  static constexpr uint32_t memory_size = 0x190000u;
  static constexpr uint32_t update_base = 0xF0090000u, update_trailer = 0xF010FFF8u;
  static constexpr uint32_t image_version_offset = 0x20;  // "d.dd" in an image
  static uint32_t block_offset(unsigned block) { return block < 16 ? block * 0x9000u : 0x90000u + (block - 16) * 0x10000u; }
  static uint32_t block_length(unsigned block) { return block < 16 ? 0x9000u : 0x10000u; }

  ProgrammerUnit(std::shared_ptr<Board> board, unsigned index);

  // Runs one command; false when the command sends no reply (0x03 restarts the unit).
  bool execute(uint8_t group, const uint8_t* stream, size_t n, std::vector<uint8_t>& reply);
  // The discovery reply text of this unit.
  std::string discovery_text() const;
  // A commanded restart: the boot code installs a valid update and a finished logic upgrade.
  void restart();
  // Power back after a cut: the image in use runs, nothing is installed.
  void power_on();
  bool powered() const { return powered_; }
  // The boot code's check of the update area's trailer (its own CRC-32, reflected 0xEDB88320, start 0).
  bool update_valid() const;

  Board& board() { return *board_; }
  std::shared_ptr<Board> board_ptr() { return board_; }
  ProgrammerIdentity identity;
  ProgrammerCounters counters;
  ProgrammerFaults faults;
  std::vector<uint8_t> memory;  // the unit's own flash
  unsigned index() const { return index_; }
  uint64_t restart_generation() const { return generation_; }

 private:
  bool group1(uint8_t cmd, std::vector<uint8_t>& reply);
  bool group2(uint8_t cmd, const uint8_t* args, size_t n, std::vector<uint8_t>& reply);
  void group15(uint8_t cmd, const uint8_t* args, size_t n, std::vector<uint8_t>& reply);
  void shift_frames(const uint8_t* args, size_t n, std::vector<uint8_t>& reply);
  void nexus_block_write(const uint8_t* args, size_t n, std::vector<uint8_t>& reply);

  std::shared_ptr<Board> board_;
  unsigned index_;
  uint64_t generation_ = 0;
  uint8_t clock_value_ = 0;
  bool update_done_ = false;
  bool powered_ = true;
};

// The UDP face of one unit: answers datagrams from ip (the source address).
class ProgrammerUdpFace {
 public:
  explicit ProgrammerUdpFace(ProgrammerUnit& unit) : unit_(unit) {}
  // Appends the datagrams to send back to the sender.
  void receive(const std::string& ip, const uint8_t* d, size_t n, std::vector<std::vector<uint8_t>>& out);
  const std::string& owner() const { return owner_; }

 private:
  ProgrammerUnit& unit_;
  std::string owner_;
  uint16_t cached_block_ = 0;
  bool cached_ = false;
  bool cached_has_data_ = false;
  std::vector<uint8_t> cached_data_;
  uint64_t generation_ = 0;
};

// The serial face: frames are length, group, stream, CRC-8; a bad frame is dropped silently, and a partial
// frame is thrown away once the line has stayed quiet longer than the inter-byte time-out. The line runs at
// line_baud, 10 bits a byte: quiet starts when the last byte seen has been sent, not when it was read.
class ProgrammerSerialFace {
 public:
  static constexpr size_t max_frame = 8192 + 8;
  explicit ProgrammerSerialFace(ProgrammerUnit& unit, uint64_t inter_byte_timeout_us = 50'000,
                                uint32_t line_baud = 115200)
      : unit_(unit), gap_us_(inter_byte_timeout_us), baud_(line_baud ? line_baud : 115200) {}
  // Bytes that had come by now_us (when they were read); reply frames are appended to out.
  void receive(const uint8_t* d, size_t n, uint64_t now_us, std::vector<uint8_t>& out);
  // Nothing had come between the last byte and now_us. Only quiet the receiver saw counts towards the
  // time-out: a byte found waiting may have come at any time since the last look.
  void line_quiet(uint64_t now_us);
  // How long from now_us the time-out has still to run on a partial frame (0: none pending, or run out).
  uint64_t quiet_left_us(uint64_t now_us) const;
  size_t pending() const { return frame_.size(); }
  uint64_t bytes_in() const { return bytes_in_; }
  uint64_t bytes_out() const { return bytes_out_; }

 private:
  void complete(std::vector<uint8_t>& out);
  ProgrammerUnit& unit_;
  uint64_t gap_us_;
  uint32_t baud_;
  uint64_t last_us_ = 0;  // when the last byte seen is off the wire
  uint64_t bytes_in_ = 0, bytes_out_ = 0;
  std::vector<uint8_t> frame_;
};

// CRC-8 of the serial frames (polynomial 0x07, start 0), from a table the unit builds itself.
uint8_t programmer_crc8(const uint8_t* d, size_t n);

}  // namespace zdb::sim
