#pragma once
// Contract between the e200 instruction engine (sim/e200_exec.cpp) and the board around it
// (memory map, MMU, OnCE, flash controller). The engine executes one instruction on a CoreState
// and reaches memory and the special registers the board owns only through E200Env.
#include <cstdint>

namespace zdb::sim {

// Outcome of one memory access, as the core would see it.
enum class MemFault : uint8_t { None, BusError, TlbMiss, Alignment, Protection };

struct CoreState {
  uint32_t gpr[32] = {};
  uint32_t gpr_hi[32] = {}; // upper halves of the 64-bit SPE registers
  uint32_t pc = 0;
  uint32_t msr = 0;
  uint32_t cr = 0;
  uint32_t lr = 0;
  uint32_t ctr = 0;
  uint32_t xer = 0;
  uint64_t acc = 0;         // SPE accumulator
  uint32_t srr0 = 0, srr1 = 0, csrr0 = 0, csrr1 = 0, dsrr0 = 0, dsrr1 = 0;
  uint32_t sprg[8] = {};
  uint32_t ivpr = 0, ivor[16] = {};
  uint32_t dear = 0, esr = 0;
  uint32_t usprg0 = 0, spefscr = 0, mcsrr0 = 0, mcsrr1 = 0;
  bool reserve = false;      // lwarx/stwcx. reservation
  uint32_t reserve_addr = 0;
  bool operator==(const CoreState&) const = default;
};

// What the board provides. Addresses are effective addresses; the board translates them
// (TLB1) and routes them (flash, SRAM, peripherals, holes). Values are big-endian numbers.
class E200Env {
public:
  virtual ~E200Env() = default;
  virtual MemFault load(uint32_t ea, unsigned size, uint32_t& value) = 0;   // size 1, 2 or 4
  virtual MemFault store(uint32_t ea, unsigned size, uint32_t value) = 0;
  // SPRs the engine does not keep in CoreState (MMU, debug, timers, device SPRs such as 1012).
  // Return false when the SPR does not exist on this core.
  virtual bool read_spr(unsigned spr, uint32_t& value) = 0;
  virtual bool write_spr(unsigned spr, uint32_t value) = 0;
  virtual void tlbre() = 0; // MAS0..MAS3 select/receive an entry
  virtual void tlbwe() = 0;
  virtual bool tlbsx(uint32_t ea) = 0; // true when found (fills MAS registers)
  // Instruction fetch: the page's VLE attribute and the fetch itself (execute rights may differ
  // from data rights). Defaults: Book E pages, fetched like data.
  virtual bool page_vle(uint32_t ea) { return false; }
  virtual MemFault fetch(uint32_t ea, unsigned size, uint32_t& value) { return load(ea, size, value); }
  // The whole instruction at pc (a 16-bit VLE one in bits 31..16) and the VLE attribute of its page.
  // vle comes in true for a core that decodes only VLE. The default builds the instruction from
  // page_vle() and fetch(); a board with its own fetch path overrides it.
  virtual MemFault fetch_insn(uint32_t pc, uint32_t& insn, bool& vle);
  // Code the run loop may read in place, right after a fetch at pc succeeded: [lo, lo + last] at host,
  // while the MSR bits under msr_mask equal msr_key and *gen still equals gen_seen (the environment
  // bumps it whenever the translation may change). Memory is read live, so a write to code is seen
  // by the next fetch. The default offers none.
  struct CodeWindow {
    uint32_t lo = 0, last = 0;
    const uint8_t* host = nullptr;
    uint32_t msr_mask = 0, msr_key = 0;
    const uint64_t* gen = nullptr;
    uint64_t gen_seen = 0;
    bool vle = false;
  };
  virtual bool code_window(uint32_t pc, CodeWindow& w) { return false; }
  // Data the run loop may read (write) in place right after a load (store) at ea succeeded: aligned
  // accesses of a size in `widths` within [lo, lo + last] at host, while the MSR bits under msr_mask equal
  // msr_key and *gen still equals gen_seen. Only memory without side effects (no device registers), and
  // for writes only memory a store changes in place. The default offers none.
  struct DataWindow {
    uint32_t lo = 0, last = 0;
    uint8_t* host = nullptr;
    uint8_t widths = 0;
    uint32_t msr_mask = 0, msr_key = 0;
    const uint64_t* gen = nullptr;
    uint64_t gen_seen = 0;
  };
  virtual bool data_window(uint32_t ea, unsigned size, bool write, DataWindow& w) { return false; }
  // An environment whose loads can change what later accesses see (a device that pops a FIFO on a
  // read, for one) counts each such load: the run loop never skips a loop that made one.
  virtual uint64_t load_effects() const { return 0; }
};

enum class ExecStatus : uint8_t {
  Ok,          // executed; next_pc is the following instruction or the branch target
  Trap,        // tw/twi condition met (0x7FE00008 = tw 31,0,0)
  Breakpoint,  // the software breakpoint word (0x00000000 Book E, 0x0000 VLE)
  Illegal,     // not an instruction of this core (or not implemented here)
  Privileged,  // supervisor-only in user mode
  BadSpr,      // mfspr/mtspr of an SPR the core lacks
  MemFault,    // a load or store faulted; fault says how
  SystemCall,  // sc
};

struct ExecResult {
  ExecStatus status = ExecStatus::Ok;
  MemFault fault = MemFault::None;
  uint32_t next_pc = 0;
  unsigned length = 4;        // bytes of the executed instruction (2 for se_ forms)
  bool branch_taken = false;  // for the PC FIFO and branch tracing
  // What the instruction did beyond the registers in CoreState (the run loop's idle detection).
  uint8_t touched = 0;        // exec_touch bits
  uint8_t ctr_decrements = 0; // CTR decrements of a branch whose only use of CTR is the test for 0
};

namespace exec_touch {
constexpr uint8_t Env = 0x1; // a store, or an SPR or TLB access the board owns
constexpr uint8_t Ctr = 0x2; // CTR read or written other than by a branch's decrement-and-test
}

// Executes the instruction `insn` found at state.pc (for a 16-bit VLE instruction the halfword is in
// bits 31..16 of insn). `vle` selects the VLE decoding of the page. On any status but Ok the state
// is left exactly as it was (precise exceptions).
ExecResult e200_execute(CoreState& state, uint32_t insn, bool vle, E200Env& env);

// Length in bytes (2 or 4) of the VLE instruction whose first halfword is `hw`.
unsigned e200_vle_length(uint16_t hw);

}  // namespace zdb::sim
