#pragma once
// The programmer's hold on the board: opening the port, the set-up every script starts from (debug
// mode, exception vectors, the five TLB entries, pad set-up, RAM), and the register access RE needs.
#include <cstdint>

#include "programmer/programming_target.h"

namespace zdb::programmer {

// Resets the core into debug mode and sets the board up for the algorithm routines; true when
// the core is in debug mode and every step was accepted.
bool initialise_target_for_programming();

// A cable or programmer that stopped answering ends the run with error 45; nobody is asked to
// reconnect (installed as the links' recovery).
[[noreturn]] void end_run_on_lost_link();

// The real target behind the script engine: the port table, the cable and the core.
class ppc_programming_target final : public ProgrammingTarget {
 public:
  bool open_port(uint16_t port, int32_t interface_selection) override;
  void write_port_register(int reg, uint8_t value) override;
  bool initialise_target_for_programming() override;
  bool write_gpr(int n, uint32_t value) override;
  bool read_gpr(int n, uint32_t& value) override;
  bool write_gprs(std::span<const std::pair<int, uint32_t>> values) override;
  bool write_msr(uint32_t value) override;
  bool resume() override;
  bool start_with_gprs(std::span<const std::pair<int, uint32_t>> values) override;
  bool write_block(uint32_t address, const uint8_t* data, size_t n) override;
  bool read_block(uint32_t address, uint8_t* data, size_t n) override;
  bool write_long(uint32_t address, uint32_t value) override;
  bool write_word(uint32_t address, uint16_t value) override;
  bool write_byte(uint32_t address, uint8_t value) override;
  bool write_spr(uint32_t n, uint32_t value) override;
  void set_pc(uint32_t pc) override;
  bool halt() override;
  core_state poll() override;
  void read_block_flags(uint32_t address, uint8_t* data, bool* failed, size_t n, int width) override;
  saved_connection prepare_ports(bool scan_network) override;
  uint16_t ethernet_port(const std::string& ip) override;
  void close_port() override;
  uint8_t device_type() override;
};

}  // namespace zdb::programmer
