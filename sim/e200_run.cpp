#include "sim/e200_run.h"

#include <algorithm>

namespace zdb::sim {
namespace {

constexpr uint32_t kMsrKeep = 0x00021200u; // CE, ME, DE survive a non-critical interrupt
constexpr uint32_t kEsrPtr = 0x02000000u, kEsrPpr = 0x04000000u;

void take_interrupt(CoreState& s, unsigned ivor, uint32_t return_pc, uint32_t esr) {
  s.srr0 = return_pc;
  s.srr1 = s.msr;
  s.msr &= kMsrKeep;
  s.esr = esr;
  s.pc = (s.ivpr & 0xFFFF0000u) | (s.ivor[ivor] & 0xFFF0u);
}

// DBSR bits of the enabled IACs that match pc (0 when none).
uint32_t iac_bits(uint32_t dbcr0, const uint32_t* iac, uint32_t pc) {
  uint32_t bits = 0;
  for (unsigned k = 0; k < 4; ++k)
    if ((dbcr0 & (kDbcr0Iac1 >> k)) && ((iac[k] ^ pc) & ~1u) == 0) bits |= kDbsrIac1 >> k;
  return bits;
}

// Idle loops. A pass from a loop head back to it that touched nothing but the core's own registers
// (no store, no SPR or TLB access the board owns, no load with side effects) and found the registers
// as it left them repeats exactly: memory and devices read the same, since time stands still within
// one run call. CTR may differ when only branch decrements moved it: those passes repeat too until a
// decrement would reach 0. Whole passes are then charged (instructions, CTR, PC FIFO) unexecuted.
class IdleLoop {
public:
  // A taken branch back to `head` (at or before the branch). Returns the passes to charge.
  uint64_t arrive(const CoreState& s, uint64_t executed, uint64_t budget, uint64_t load_effects) {
    const bool clean = !touched_ && load_effects == effects_ && npush_ <= kMaxPushes;
    uint64_t passes = 0;
    if (have_head_ && s.pc != head_ && executed - last_arrival_ <= kInnerBranches)
      return 0; // a second backward branch inside the loop being watched
    last_arrival_ = executed;
    if (!have_head_ || s.pc != head_) { // a new loop: its next pass is the first to watch
      have_head_ = true;
      head_ = s.pc;
      have_snap_ = false;
      backoff_ = wait_ = 0;
    } else if (!clean) {
      have_snap_ = false;
    } else if (have_snap_) {
      passes = compare(s, executed, budget);
      have_snap_ = false;
    } else if (wait_) {
      --wait_;
    } else {
      snap_ = s;
      snap_executed_ = executed;
      have_snap_ = true;
    }
    start_pass(load_effects);
    return passes;
  }

  void note(const ExecResult& r) {
    touched_ |= r.touched;
    ctr_decrements_ += r.ctr_decrements;
    if (r.branch_taken) {
      if (npush_ < kMaxPushes) pushes_[npush_] = r.next_pc;
      ++npush_;
    }
  }

  // The PC FIFO after `passes` more passes, each pushing the targets of the last one.
  void replay_pushes(PcFifo& fifo, uint64_t passes) const {
    const uint64_t total = passes * npush_last_;
    const uint64_t tail = total <= 16 ? total : 8 + total % 8; // the last 8 entries and the slot count
    for (uint64_t i = total - tail; i < total; ++i) fifo.push(pushes_last_[i % npush_last_]);
  }
  uint32_t ctr_step() const { return ctr_step_; }
  uint64_t pass_length() const { return pass_length_; }

private:
  static constexpr unsigned kMaxPushes = 16;
  // Another backward branch this soon after the head was reached belongs to the same loop.
  static constexpr uint64_t kInnerBranches = 64;

  uint64_t compare(const CoreState& s, uint64_t executed, uint64_t budget) {
    const uint32_t ctr_before = snap_.ctr;
    snap_.ctr = s.ctr;
    const bool same = snap_ == s;
    snap_.ctr = ctr_before;
    const uint32_t moved = ctr_before - s.ctr;
    if (!same || moved != ctr_decrements_) {
      // A loop that changes something: look again after a few passes, less often each time.
      backoff_ = backoff_ < 128 ? 2 * backoff_ + 1 : 255;
      wait_ = backoff_;
      return 0;
    }
    backoff_ = 0;
    pass_length_ = executed - snap_executed_;
    uint64_t passes = (budget - executed) / pass_length_;
    if (moved) {
      // The observed pass saw no decrement reach 0; the next ones may not either.
      if (uint32_t(ctr_before - 1) < moved) return 0;
      const uint64_t ctr = s.ctr ? s.ctr : uint64_t{1} << 32;
      passes = std::min(passes, (ctr - 1) / moved);
    }
    ctr_step_ = moved;
    npush_last_ = npush_;
    std::copy_n(pushes_, npush_, pushes_last_);
    return passes;
  }

  void start_pass(uint64_t load_effects) {
    touched_ = 0;
    ctr_decrements_ = 0;
    npush_ = 0;
    effects_ = load_effects;
  }

  bool have_head_ = false, have_snap_ = false;
  uint32_t head_ = 0;
  CoreState snap_;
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

}  // namespace

MemFault E200Env::fetch_insn(uint32_t pc, uint32_t& insn, bool& vle) {
  vle = vle || page_vle(pc);
  if (!vle) return (pc & 3) ? MemFault::Alignment : fetch(pc, 4, insn);
  if (pc & 1) return MemFault::Alignment;
  uint32_t hi, lo;
  if (MemFault f = fetch(pc, 2, hi); f != MemFault::None) return f;
  insn = hi << 16;
  if (e200_vle_length(uint16_t(hi)) == 4) {
    if (MemFault f = fetch(pc + 2, 2, lo); f != MemFault::None) return f;
    insn |= lo;
  }
  return MemFault::None;
}

RunResult e200_run(RunPorts& p, E200Env& env, uint64_t budget) {
  RunResult res;
  CoreState& s = p.cpu;
  // Debug events stop the core in external debug mode only; internal debug mode is not modelled.
  const bool edm = (p.dbcr0 & kDbcr0Edm) != 0;
  const bool iac_armed = edm && (p.dbcr0 & kDbcr0IacAll);
  IdleLoop idle;
  while (res.executed < budget) {
    const uint32_t pc = s.pc;
    uint32_t insn;
    bool vle;
    if (p.ir_pending) {
      p.ir_pending = false;
      insn = p.ir;
      vle = p.ir_vle || p.vle_only;
    } else {
      if (iac_armed) {
        if (uint32_t bits = iac_bits(p.dbcr0, p.iac, pc)) {
          res.dbsr_bits = bits;
          res.reason = StopReason::Iac;
          break;
        }
      }
      vle = p.vle_only;
      if (MemFault f = env.fetch_insn(pc, insn, vle); f != MemFault::None) {
        res.reason = StopReason::Checkstop;
        res.status = ExecStatus::MemFault;
        res.fault = f;
        break;
      }
    }
    ExecResult r;
    if (!p.spe && (insn >> 26) == 4) r.status = ExecStatus::Illegal; // SPE opcode on a core without SPE
    else r = e200_execute(s, insn, vle, env);
    if (r.status == ExecStatus::Ok) {
      s.pc = r.next_pc;
      ++res.executed;
      if (r.branch_taken) p.fifo.push(r.next_pc);
      if (p.skip_idle) {
        idle.note(r);
        if (r.branch_taken && r.next_pc <= pc) {
          if (uint64_t passes = idle.arrive(s, res.executed, budget, env.load_effects())) {
            const uint64_t n = passes * idle.pass_length();
            res.executed += n;
            res.skipped += n;
            s.ctr -= uint32_t(passes * idle.ctr_step());
            idle.replay_pushes(p.fifo, passes);
          }
        }
      }
      continue;
    }
    // The breakpoint word is a software debug request: the core stops after it, at the next
    // instruction, with no DBSR bit.
    if (r.status == ExecStatus::Breakpoint && p.fdb) {
      s.pc = pc + (vle && e200_vle_length(uint16_t(insn >> 16)) == 2 ? 2 : 4);
      ++res.executed;
      res.reason = StopReason::Breakpoint;
      break;
    }
    if (r.status == ExecStatus::Trap) {
      if (edm && (p.dbcr0 & kDbcr0Trap)) {
        res.dbsr_bits = kDbsrTrap;
        res.reason = StopReason::Trap;
        break;
      }
      take_interrupt(s, 6, pc, kEsrPtr);
      ++res.executed;
      continue;
    }
    if (r.status == ExecStatus::Privileged) {
      take_interrupt(s, 6, pc, kEsrPpr);
      ++res.executed;
      continue;
    }
    if (r.status == ExecStatus::SystemCall) {
      take_interrupt(s, 8, pc + r.length, 0);
      ++res.executed;
      continue;
    }
    // Without OCR.FDB the breakpoint word is just an illegal instruction.
    res.reason = StopReason::Checkstop;
    res.status = r.status == ExecStatus::Breakpoint ? ExecStatus::Illegal : r.status;
    res.fault = r.fault;
    break;
  }
  return res;
}

RunResult e200_run(E200Core& core, E200Env& env, uint64_t budget) {
  if (core.checkstop) return {};
  RunPorts ports{core.state, core.debug.dbcr0, core.debug.iac, core.fifo, core.debug.fdb, core.vle_only};
  ports.skip_idle = core.skip_idle;
  RunResult r = e200_run(ports, env, budget);
  core.debug.dbsr |= r.dbsr_bits;
  if (r.reason == StopReason::Checkstop) {
    core.checkstop = true;
    core.last_status = r.status;
    core.last_fault = r.fault;
  }
  core.executed += r.executed;
  return r;
}

}  // namespace zdb::sim
