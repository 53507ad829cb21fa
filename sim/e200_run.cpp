#include "sim/e200_run.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// CoreState == as one block compare: every field before `reserve` is a 32- or 64-bit word, no padding.
static_assert(offsetof(CoreState, reserve) == sizeof(uint32_t) * (32 + 32 + 6) + sizeof(uint64_t) +
                                                   sizeof(uint32_t) * (6 + 8 + 1 + 16 + 2 + 4));
static_assert(sizeof(CoreState) == 448, "a new register of CoreState belongs in same_registers");
inline bool same_registers(const CoreState& a, const CoreState& b) {
  return std::memcmp(&a, &b, offsetof(CoreState, reserve)) == 0 && a.reserve == b.reserve &&
         a.reserve_addr == b.reserve_addr;
}

}  // namespace

// Idle loops. A pass from a loop head back to it that touched nothing but the core's own registers
// (no store, no SPR or TLB access the board owns, no load with side effects) and found the registers
// as it left them repeats exactly: memory and devices read the same, since time stands still within
// one run call. CTR may differ when only branch decrements moved it: those passes repeat too until a
// decrement would reach 0. Whole passes are then charged (instructions, CTR, PC FIFO) unexecuted.
// The head is the target of a backward branch, or where the last call found an idle loop.

void IdleWatch::begin(const CoreState& s, uint64_t load_effects, bool ir_first) {
  have_snap_ = proved_ = false;
  backoff_ = wait_ = 0;
  last_arrival_ = 0;
  have_head_ = hint_;
  start_pass(load_effects);
  // An instruction from CPUSCR.IR first is not what memory holds at the head: no pass starts here.
  if (have_head_ && s.pc == head_ && !ir_first) take_snapshot(s, 0);
}

inline uint64_t IdleWatch::after(const CoreState& s, const ExecResult& r, uint32_t pc, uint64_t executed,
                                 uint64_t budget, const E200Env& env) {
  touched_ |= r.touched;
  ctr_decrements_ += r.ctr_decrements;
  if (r.branch_taken) {
    if (npush_ < kMaxPushes) pushes_[npush_] = r.next_pc;
    ++npush_;
  }
  const bool backward = r.branch_taken && r.next_pc <= pc;
  if (have_head_) {
    if (s.pc == head_) return arrive(s, executed, budget, env.load_effects());
    // Another backward branch this soon after the head belongs to the same loop.
    if (!backward || executed - last_arrival_ <= kInnerBranches) return 0;
  } else if (!backward) {
    return 0;
  }
  // A new loop: its next pass is the first to watch.
  have_head_ = true;
  head_ = s.pc;
  last_arrival_ = executed;
  have_snap_ = false;
  backoff_ = wait_ = 0;
  start_pass(env.load_effects());
  return 0;
}

uint64_t IdleWatch::arrive(const CoreState& s, uint64_t executed, uint64_t budget, uint64_t load_effects) {
  const bool clean = !touched_ && load_effects == effects_ && npush_ <= kMaxPushes;
  uint64_t passes = 0;
  last_arrival_ = executed;
  if (!clean) {
    have_snap_ = false;
  } else if (have_snap_) {
    passes = compare(s, executed, budget);
    have_snap_ = false;
  } else if (wait_) {
    --wait_;
  } else {
    take_snapshot(s, executed);
  }
  start_pass(load_effects);
  return passes;
}

void IdleWatch::take_snapshot(const CoreState& s, uint64_t executed) {
  snap_.s = s;
  snap_executed_ = executed;
  have_snap_ = true;
}

uint64_t IdleWatch::compare(const CoreState& s, uint64_t executed, uint64_t budget) {
  CoreState& snap = snap_.s;
  const uint32_t ctr_before = snap.ctr;
  snap.ctr = s.ctr;
  const bool same = same_registers(snap, s);
  snap.ctr = ctr_before;
  const uint32_t moved = ctr_before - s.ctr;
  if (!same || moved != ctr_decrements_) {
    // A loop that changes something: look again after a few passes, less often each time.
    backoff_ = backoff_ < 128 ? 2 * backoff_ + 1 : 255;
    wait_ = backoff_;
    return 0;
  }
  proved_ = true;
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

// The PC FIFO after `passes` more passes, each pushing the targets of the one observed.
void IdleWatch::replay_pushes(PcFifo& fifo, uint64_t passes) const {
  const uint64_t total = passes * npush_last_;
  const uint64_t tail = std::min<uint64_t>(total, 8); // only the last 8 pushes stay
  if (npush_last_ == 1 && tail == 8) { // `b .`, a poll loop: every entry is the head
    std::fill_n(fifo.entry, 8, pushes_last_[0]);
    fifo.next = unsigned((fifo.next + total) & 7);
    fifo.read_pos = 0;
    return;
  }
  unsigned k = unsigned((total - tail) % npush_last_);
  unsigned slot = unsigned((fifo.next + total - tail) & 7);
  for (uint64_t i = 0; i < tail; ++i) {
    fifo.entry[slot] = pushes_last_[k];
    slot = (slot + 1) & 7;
    if (++k == npush_last_) k = 0;
  }
  fifo.next = unsigned((fifo.next + total) & 7);
  fifo.read_pos = 0;
}

void IdleWatch::start_pass(uint64_t load_effects) {
  touched_ = 0;
  ctr_decrements_ = 0;
  npush_ = 0;
  effects_ = load_effects;
}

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
  if (!p.idle) {
    IdleWatch fresh;
    p.idle = &fresh;
    RunResult r = e200_run(p, env, budget);
    p.idle = nullptr;
    return r;
  }
  RunResult res;
  CoreState& s = p.cpu;
  // Debug events stop the core in external debug mode only; internal debug mode is not modelled.
  const bool edm = (p.dbcr0 & kDbcr0Edm) != 0;
  const bool iac_armed = edm && (p.dbcr0 & kDbcr0IacAll);
  IdleWatch& idle = *p.idle;
  if (p.skip_idle) idle.begin(s, env.load_effects(), p.ir_pending);
  E200Env::CodeWindow win;
  bool have_win = false;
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
      const uint32_t off = pc - win.lo;
      if (have_win && off <= win.last && win.last - off >= 3 && (s.msr & win.msr_mask) == win.msr_key &&
          *win.gen == win.gen_seen && !(pc & (win.vle ? 1 : 3))) {
        const uint8_t* b = win.host + off;
        insn = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        vle = win.vle || p.vle_only;
        if (vle && e200_vle_length(uint16_t(insn >> 16)) == 2) insn &= 0xFFFF0000u;
      } else {
        vle = p.vle_only;
        if (MemFault f = env.fetch_insn(pc, insn, vle); f != MemFault::None) {
          res.reason = StopReason::Checkstop;
          res.status = ExecStatus::MemFault;
          res.fault = f;
          break;
        }
        have_win = env.code_window(pc, win);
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
        if (uint64_t passes = idle.after(s, r, pc, res.executed, budget, env)) {
          const uint64_t n = passes * idle.pass_length();
          res.executed += n;
          res.skipped += n;
          s.ctr -= uint32_t(passes * idle.ctr_step());
          idle.replay_pushes(p.fifo, passes);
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
  if (p.skip_idle) idle.end();
  return res;
}

RunResult e200_run(E200Core& core, E200Env& env, uint64_t budget) {
  if (core.checkstop) return {};
  RunPorts ports{core.state, core.debug.dbcr0, core.debug.iac, core.fifo, core.debug.fdb, core.vle_only};
  ports.skip_idle = core.skip_idle;
  ports.idle = &core.idle;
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
