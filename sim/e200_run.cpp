#include "sim/e200_run.h"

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
      if (r.branch_taken) p.fifo.push(r.next_pc);
      ++res.executed;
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
