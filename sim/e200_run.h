#pragma once
// The run loop of one e200 core: fetches through E200Env, executes with e200_execute, checks the
// debug events (IAC before the instruction, software breakpoint, trap), keeps the PC FIFO and takes
// the interrupts a bare-metal program relies on. The board decides when and how long a core runs.
#include "sim/e200_exec.h"

#include <cstdint>

namespace zdb::sim {

// DBCR0 and DBSR bits (Book E numbering: bit 0 = 0x80000000).
constexpr uint32_t kDbcr0Edm = 0x80000000u;  // external debug mode
constexpr uint32_t kDbcr0Idm = 0x40000000u;  // internal debug mode
constexpr uint32_t kDbcr0Trap = 0x01000000u;
constexpr uint32_t kDbcr0Iac1 = 0x00800000u; // IAC2..4 follow at >> 1, >> 2, >> 3
constexpr uint32_t kDbsrTrap = 0x01000000u;
constexpr uint32_t kDbsrIac1 = 0x00800000u;

// The debug registers of one core, shared by its OnCE (0x30 DBSR, 0x31 DBCR0, 0x20.. IAC) and SPRs.
struct E200Debug {
  uint32_t dbcr0 = 0;
  uint32_t dbsr = 0;
  uint32_t iac[4] = {};
};

// OnCE register 0x2D: the last eight branch targets. Reads give them oldest first and wrap.
struct PcFifo {
  uint32_t entry[8] = {};
  unsigned next = 0;     // slot the next target goes to (= the oldest entry)
  unsigned read_pos = 0; // reads done since the last debug entry
  void push(uint32_t target) { entry[next] = target; next = (next + 1) & 7; }
  uint32_t read() { return entry[(next + read_pos++) & 7]; }
  void rewind() { read_pos = 0; }
};

enum class StopReason : uint8_t {
  Budget,     // ran the whole budget; the core is still running
  Breakpoint, // software breakpoint word with DBCR0.EDM; PC at the breakpoint
  Trap,       // trap with DBCR0.EDM (or IDM+TRAP); PC at the trap; DBSR.TRAP set
  Iac,        // enabled IAC matched the next instruction; PC at it, not executed; DBSR.IACn set
  Checkstop,  // an instruction the core can't execute or a failed access; PC at it
};

struct E200Core {
  CoreState state;
  E200Debug debug;
  PcFifo fifo;
  bool vle_only = false;        // the core decodes everything as VLE (no Book E)
  bool checkstop = false;       // stopped for good until reset
  ExecStatus last_status = ExecStatus::Ok; // what stopped it (Checkstop)
  MemFault last_fault = MemFault::None;
  uint64_t executed = 0;        // instructions retired since reset
};

struct RunResult {
  StopReason reason = StopReason::Budget;
  uint64_t executed = 0; // in this call
};

// Runs up to `budget` instructions. A checkstopped core does nothing.
RunResult e200_run(E200Core& core, E200Env& env, uint64_t budget);

} // namespace zdb::sim
