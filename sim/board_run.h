#pragma once
// What makes the board's cores run programs: the run hook that drives e200_run on each running core,
// the flash controller in the peripheral space, and on the dual-core device the registers that hold
// and release core 2 (Z0): the release half-word and CRP_Z0VEC.
#include "sim/board.h"
#include "sim/flash_ctl.h"

namespace zdb::sim {

// Flash controller register block of a device.
uint32_t flash_ctl_base(const DeviceInfo& d);
// Dual-core device: the half-word at this address holds core 2 in reset while its bit 0 is set
// (as after every reset); a write with bit 0 clear starts core 2 at its boot address.
constexpr uint32_t kCore2ReleaseAddr = 0xFFF40016;
// Dual-core device: the clock, reset and power module's z0 reset vector register (CRP_Z0VEC): bits
// 31..2 the address Z0 starts at, bit 1 (Z0RST) holds Z0 in reset while set. Reset value 0xFFFFFFFE.
constexpr uint32_t kCrpZ0Vec = 0xFFFEC054;
constexpr uint32_t kZ0Rst = 0x2;
// OnCE register select of the PC FIFO.
constexpr unsigned kOncePcFifo = 0x2D;

// Called once per board by whoever wants its cores to run (sim_board(), zdbsim, tests); a board
// without it keeps running cores frozen and ignores flash stores.
void attach_run_support(Board& b);
// The run hook: runs `n` instructions of a running core and turns its stops into debug entries.
void run_board_core(Board& b, Core& c, uint64_t n);

}  // namespace zdb::sim
