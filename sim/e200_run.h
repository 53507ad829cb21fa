#pragma once
// The run loop of one e200 core: fetches through E200Env, executes with e200_execute, checks the
// debug events (IAC before the instruction, software breakpoint, trap), keeps the PC FIFO and takes
// the interrupts a bare-metal program relies on. The board decides when and how long a core runs.
#include "sim/e200_exec.h"

#include <cstdint>
#include <memory>

namespace zdb::sim {

// DBCR0 and DBSR bits (Book E numbering: bit 0 = 0x80000000).
constexpr uint32_t kDbcr0Edm = 0x80000000u;  // external debug mode
constexpr uint32_t kDbcr0Idm = 0x40000000u;  // internal debug mode
constexpr uint32_t kDbcr0Trap = 0x01000000u;
constexpr uint32_t kDbcr0Iac1 = 0x00800000u; // IAC2..4 follow at >> 1, >> 2, >> 3
constexpr uint32_t kDbcr0IacAll = 0x00F00000u;
constexpr uint32_t kDbsrTrap = 0x01000000u;
constexpr uint32_t kDbsrIac1 = 0x00800000u;
constexpr uint32_t kDbsrIacAll = 0x00F00000u;

// The interrupt an instruction raised that a program handles (system call, program interrupt for a
// privileged instruction in user mode): SRR0/SRR1/ESR set and the PC at the handler, as a run takes it.
// False (nothing changed) for any other outcome.
bool e200_take_program_interrupt(CoreState& s, const ExecResult& r, uint32_t pc);

// OnCE register 0x2D: the last eight branch targets. Reads give them oldest first and wrap; reading
// starts over with the oldest after the core has run (or after rewind()).
struct PcFifo {
  uint32_t entry[8] = {};
  unsigned next = 0;     // slot the next target goes to (= the oldest entry)
  unsigned read_pos = 0; // reads done since the core last ran
  void push(uint32_t target) {
    entry[next] = target;
    next = (next + 1) & 7;
    read_pos = 0;
  }
  uint32_t read() { return entry[(next + read_pos++) & 7]; }
  void rewind() { read_pos = 0; }
};

enum class StopReason : uint8_t {
  Budget,     // ran the whole budget; the core is still running
  Breakpoint, // software breakpoint word with OCR.FDB; PC past the breakpoint (+4, VLE +2)
  Trap,       // trap with DBCR0.EDM and DBCR0.TRAP; PC at the trap; DBSR.TRAP
  Iac,        // enabled IAC matched the next instruction; PC at it, not executed; DBSR.IACn
  Checkstop,  // an instruction the core can't execute or a failed fetch or access; PC at it
};

// What the run loop keeps of a core to charge idle loops without executing them (sim/README.md
// "Idle loops"). Each call proves a loop idle afresh; between calls only the loop's head is kept.
class IdleWatch {
public:
  void begin(const CoreState& s, uint64_t load_effects, bool ir_first);
  // After each executed instruction (pc: where it was); the passes to charge now.
  uint64_t after(const CoreState& s, const ExecResult& r, uint32_t pc, uint64_t executed, uint64_t budget,
                 const E200Env& env);
  void end() { hint_ = proved_; }
  uint64_t pass_length() const { return pass_length_; }
  uint32_t ctr_step() const { return ctr_step_; }
  void replay_pushes(PcFifo& fifo, uint64_t passes) const;

private:
  static constexpr unsigned kMaxPushes = 16;
  static constexpr uint64_t kInnerBranches = 64;
  uint64_t arrive(const CoreState& s, uint64_t executed, uint64_t budget, uint64_t load_effects);
  uint64_t compare(const CoreState& s, uint64_t executed, uint64_t budget);
  void take_snapshot(const CoreState& s, uint64_t executed);
  void start_pass(uint64_t load_effects);

  union Snapshot { // filled before use: no need to clear it on every call
    Snapshot() {}
    CoreState s;
  };
  bool hint_ = false;  // the last call proved the loop at head_ idle
  bool have_head_ = false, have_snap_ = false, proved_ = false;
  uint32_t head_ = 0;
  Snapshot snap_;
  uint64_t snap_executed_ = 0, last_arrival_ = 0;
  unsigned backoff_ = 0, wait_ = 0;
  // the pass under way
  uint8_t touched_ = 0;
  uint32_t ctr_decrements_ = 0;
  unsigned npush_ = 0;
  uint32_t pushes_[kMaxPushes] = {};
  uint64_t effects_ = 0;
  // the pass that proved idle
  uint64_t pass_length_ = 0;
  uint32_t ctr_step_ = 0;
  unsigned npush_last_ = 0;
  uint32_t pushes_last_[kMaxPushes] = {};
};

// An instruction as the run loop decoded it: an operation of its own and the fields taken out. A record
// holds for the bytes it was decoded from (word, vle) and nothing else, and every fetch compares the bytes
// memory holds now with word, so code changed by any path (stores, the debugger, flash, loads, another
// translation) is decoded afresh at its next fetch.
struct DecodedInsn {
  uint32_t raw = 0;
  uint32_t word = 0;        // the four bytes at the address as they lay in memory (host order), the key
                            // the inner loop compares: for a 16-bit VLE instruction they hold the next one too
  uint32_t imm = 0;
  uint8_t op = 0;           // 0: the engine decodes it (e200_execute)
  uint8_t d = 0, a = 0, b = 0;
  uint8_t flags = 0;
  uint8_t len = 4;          // bytes
  uint8_t vle = 0xFF;       // 0 or 1; 0xFF: empty
};

// Decoded instructions by address (a slot per half-word, wrapping): a memo of decoding, never stale.
// Copies share the slots.
class DecodeCache {
public:
  static constexpr uint32_t kSlots = 1u << 14;
  DecodedInsn* records() {
    if (!records_) records_ = std::shared_ptr<DecodedInsn[]>(new DecodedInsn[kSlots]);
    return records_.get();
  }

private:
  std::shared_ptr<DecodedInsn[]> records_;
};

// The pieces of a core the run loop works on; the board keeps them where it likes.
struct RunPorts {
  CoreState& cpu;
  uint32_t dbcr0;
  const uint32_t* iac;      // IAC1..IAC4
  PcFifo& fifo;
  bool fdb = false;         // OCR.FDB: the breakpoint word enters debug mode
  bool vle_only = false;    // the core decodes everything as VLE
  bool spe = true;          // the SPE instructions exist (not on Z0 and Z1)
  // An instruction already fetched (CPUSCR.IR after GO+EX): it runs first, at cpu.pc, and is not
  // checked against the IACs, so that leaving debug mode at an IAC address does not stop at once.
  bool ir_pending = false;
  uint32_t ir = 0;
  bool ir_vle = false;
  // Charge the passes of an idle loop without executing them (sim/README.md "Idle loops"); off, every
  // instruction executes. The outcome is the same either way.
  bool skip_idle = true;
  IdleWatch* idle = nullptr; // kept with the core between calls (nullptr: a fresh one each call)
  DecodeCache* decoded = nullptr; // kept with the core (nullptr: every instruction decoded as it runs)
};

struct RunResult {
  StopReason reason = StopReason::Budget;
  uint64_t executed = 0;      // in this call
  uint64_t skipped = 0;       // of those, charged as passes of an idle loop
  uint32_t dbsr_bits = 0;     // the DBSR bits of the debug event that stopped the core
  ExecStatus status = ExecStatus::Ok; // what checkstopped it
  MemFault fault = MemFault::None;
};

// Runs up to `budget` instructions; on a stop cpu.pc is the stop PC of the reason.
RunResult e200_run(RunPorts& ports, E200Env& env, uint64_t budget);

// A core on its own (plain environments, zdbsim without a board, tests).
struct E200Debug {
  uint32_t dbcr0 = 0;
  uint32_t dbsr = 0;
  uint32_t iac[4] = {};
  bool fdb = false; // OCR.FDB
};

struct E200Core {
  CoreState state;
  E200Debug debug;
  PcFifo fifo;
  bool vle_only = false;
  bool skip_idle = true;                   // RunPorts::skip_idle
  IdleWatch idle;
  DecodeCache decoded;
  bool checkstop = false;                  // stopped for good until reset
  ExecStatus last_status = ExecStatus::Ok; // what checkstopped it
  MemFault last_fault = MemFault::None;
  uint64_t executed = 0;                   // instructions retired since reset
};

// Records the DBSR bits and the checkstop in the core. A checkstopped core does nothing.
RunResult e200_run(E200Core& core, E200Env& env, uint64_t budget);

}  // namespace zdb::sim
