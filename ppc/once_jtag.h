#pragma once
// OnCE, JTAG and Nexus operations of the e200 debug port, built from queue entries.
#include <cstdint>
#include <initializer_list>

#include "ppc/interface_queue.h"

namespace zdb::ppc {

// OnCE command bits and registers.
enum : uint16_t {
  once_read = 0x200,
  once_go = 0x100,
  once_exit = 0x080,
  once_reg_jtag_id = 0x02,
  once_reg_cpuscr = 0x10,
  once_reg_none = 0x11,
  once_reg_ocr = 0x12,
  once_reg_dbsr = 0x30,
  once_reg_dbcr0 = 0x31,
  once_reg_nexus = 0x7C,
  once_reg_enable = 0x7E,
};

enum : uint8_t { nexus_rwcs = 7, nexus_rwa = 9, nexus_rwd = 10 };

int queue_dr_read(int width);
// Shifts a data register of width bits (16, 32, 64 or 192) now; returns its first word.
uint32_t dr_read_now(int width);
// Words in the order given, each low half first. Width 16 sends the low half of the first word.
void queue_dr_write(int width, std::initializer_list<uint32_t> words);
void dr_write_now(int width, std::initializer_list<uint32_t> words);

int queue_once_command(uint16_t command);
void once_command(uint16_t command);
void queue_once_command_chained(uint16_t command);
void queue_chip_instruction(uint8_t instruction);
void return_to_chip_tap();
int queue_status_read();
uint16_t read_once_status();
// A OnCE register access of 16 or 32 bits: selecting the register and shifting its value go in one flush.
void queue_once_write(uint16_t reg, int width, uint32_t value);
int queue_once_read(uint16_t reg, int width); // index of the read's last entry
void once_write_register(uint16_t reg, int width, uint32_t value);
uint32_t once_read_register(uint16_t reg, int width);
// 32-bit writes to both cores' OnCE registers, in order, under one selection of both TAPs (chained
// commands, each value shifted to both); the caller selects the current core's TAP again afterwards.
struct once_register_value {
  uint16_t reg;
  uint32_t value;
};
void once_write_registers_both(std::initializer_list<once_register_value> writes);
void select_core_tap(uint32_t n);

// True when the status check of this instruction must stay silent (a memory-type access).
bool is_memory_access_instruction(uint32_t ir, bool vle);
int core_access(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high, bool feed_forward, bool vle, int result_width);
// A run of instructions (fed forward only where add_fed says) whose 64-bit results (WBBR low, then high) each come out
// of the scan that starts the next one (Capture-DR loads the CPUSCR whatever the command does), the
// last one's out of one read: a result costs no scan of its own. Nothing else may execute on the core
// between add and finish.
class core_access_chain {
 public:
  explicit core_access_chain(bool vle) : vle_(vle) {}
  // Queues the instruction; returns the index to walk for the result and verdict of the one before it
  // (-1 for the first).
  int add(uint32_t ir);
  // The same with RA fed forward from WBBR (a base address set in the chain's own scan).
  int add_fed(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high);
  // Queues the read of the last result and returns its index (-1 when nothing was added).
  int finish();

 private:
  int add_scan(uint32_t ir, bool fed, uint32_t wbbr_low, uint32_t wbbr_high);
  bool vle_;
  bool open_ = false;
  uint32_t last_ir_ = 0;
};
// The same frames with nothing in them walked: the state restore queued behind a caller's batch, whose
// status and values stay the caller's. The CPU scan chain write carries no GO.
void queue_untagged_access(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high, uint32_t ctl);
void queue_untagged_cpuscr_write(std::initializer_list<uint32_t> words);
queue_result core_access_now(uint32_t ir, uint32_t wbbr_low, uint32_t wbbr_high, bool feed_forward, bool vle,
                             int result_width);

void queue_nexus_write(uint8_t reg, uint32_t value, bool select);
int queue_nexus_read(uint8_t reg, bool select);
// n reads of one Nexus register back to back (its select already made), three frames each; the index
// of each read's last frame goes to last_frames[k]. Ends in Run-Test/Idle.
void queue_nexus_reads_chained(uint8_t reg, int n, int* last_frames);
void write_nexus_register(uint8_t reg, uint32_t value);
uint32_t read_nexus_register(uint8_t reg);
int queue_rwcs_check(bool expect_done, bool force_error);
void rwcs_check_now(bool expect_done, bool force_error);

}  // namespace zdb::ppc
