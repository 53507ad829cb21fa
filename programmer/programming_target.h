#pragma once
// The seam to the port, the cable and the core a script programs; the program's wiring installs it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/service.h"

namespace zdb::programmer {

// What the target set-up needs of run control and register access; the program's wiring installs it.
class ProgrammingTarget {
 public:
  virtual ~ProgrammingTarget() = default;
  // Opens the port the command line chose; false when it has no base address.
  virtual bool open_port(uint16_t port, int32_t interface_selection) = 0;
  virtual void write_port_register(int reg, uint8_t value) = 0;  // 0 data, 2 control
  virtual bool initialise_target_for_programming() = 0;
  virtual bool write_gpr(int n, uint32_t value) = 0;
  virtual bool read_gpr(int n, uint32_t& value) = 0;
  // Several registers (number, value), in one exchange where the target can; false when any write failed.
  virtual bool write_gprs(std::span<const std::pair<int, uint32_t>> values) {
    bool ok = true;
    for (const auto& [n, v] : values) ok = write_gpr(n, v) && ok;
    return ok;
  }
  virtual bool write_msr(uint32_t value) = 0;
  // Lets the core run from its current PC.
  virtual bool resume() = 0;
  // Writes the registers and lets the core run, in one exchange where the target can; false when a
  // write or the start failed (in one exchange the core may then be running).
  virtual bool start_with_gprs(std::span<const std::pair<int, uint32_t>> values) {
    return write_gprs(values) && resume();
  }
  // Memory and the calls of the algorithm's routines.
  virtual bool write_block(uint32_t address, const uint8_t* data, size_t n) = 0;
  virtual bool read_block(uint32_t address, uint8_t* data, size_t n) = 0;
  virtual bool write_long(uint32_t address, uint32_t value) = 0;
  virtual bool write_word(uint32_t address, uint16_t value) = 0;
  virtual bool write_byte(uint32_t address, uint8_t value) = 0;
  virtual bool write_spr(uint32_t n, uint32_t value) = 0;
  virtual void set_pc(uint32_t pc) = 0;
  virtual bool halt() = 0;
  // Where the core is while a routine runs: stopped in debug mode (its context saved), still
  // running, in checkstop or reset (it never stops by itself), or not reachable.
  enum class core_state { running, stopped, lost, failed };
  virtual core_state poll() = 0;
  // Reads n bytes with accesses of width bytes (4, 2, 1); failed[k] marks each byte that did not read.
  virtual void read_block_flags(uint32_t address, uint8_t* data, bool* failed, size_t n, int width) = 0;
  // Before the command line: the port table (scan_network: look for programmers on the LAN) and the
  // connection settings the desktop file keeps.
  struct saved_connection {
    uint16_t port = 1;
    int32_t interface_selection = 0;
    std::string ip;
    uint16_t io_delay_cnt = 0;
    int32_t interface_delay = 0;
    uint16_t reset_delay = 0;
  };
  virtual saved_connection prepare_ports(bool scan_network) = 0;
  // The Ethernet port of the programmer at ip, entered in the port table when it is not listed.
  virtual uint16_t ethernet_port(const std::string& ip) = 0;
  // The run is over: the link lets go of the cable or programmer.
  virtual void close_port() = 0;
  // The device identified on the port (ppc::device_5554 ...), 0 while none is.
  virtual uint8_t device_type() { return 0; }
};
extern platform::service<ProgrammingTarget> programming_target;
// No port, cable or core: nothing opens, no memory answers, the core is never in debug mode, the
// saved settings stay.
class no_programming_target final : public ProgrammingTarget {
 public:
  bool open_port(uint16_t, int32_t) override { return false; }
  void write_port_register(int, uint8_t) override {}
  bool initialise_target_for_programming() override { return false; }
  bool write_gpr(int, uint32_t) override { return false; }
  bool read_gpr(int, uint32_t&) override { return false; }
  bool write_msr(uint32_t) override { return false; }
  bool resume() override { return false; }
  bool write_block(uint32_t, const uint8_t*, size_t) override { return false; }
  bool read_block(uint32_t, uint8_t*, size_t) override { return false; }
  bool write_long(uint32_t, uint32_t) override { return false; }
  bool write_word(uint32_t, uint16_t) override { return false; }
  bool write_byte(uint32_t, uint8_t) override { return false; }
  bool write_spr(uint32_t, uint32_t) override { return false; }
  void set_pc(uint32_t) override {}
  bool halt() override { return false; }
  core_state poll() override { return core_state::failed; }
  void read_block_flags(uint32_t, uint8_t*, bool* failed, size_t n, int) override { std::fill_n(failed, n, true); }
  saved_connection prepare_ports(bool) override;
  uint16_t ethernet_port(const std::string&) override { return 61; }
  void close_port() override {}
};

}  // namespace zdb::programmer
