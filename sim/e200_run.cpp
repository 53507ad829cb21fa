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

bool iac_hit(const E200Debug& d, uint32_t pc) {
  if (!(d.dbcr0 & (kDbcr0Edm | kDbcr0Idm))) return false;
  for (unsigned k = 0; k < 4; ++k)
    if ((d.dbcr0 & (kDbcr0Iac1 >> k)) && ((d.iac[k] ^ pc) & ~1u) == 0) return true;
  return false;
}

void set_iac_bits(E200Debug& d, uint32_t pc) {
  for (unsigned k = 0; k < 4; ++k)
    if ((d.dbcr0 & (kDbcr0Iac1 >> k)) && ((d.iac[k] ^ pc) & ~1u) == 0) d.dbsr |= kDbsrIac1 >> k;
}

} // namespace

RunResult e200_run(E200Core& core, E200Env& env, uint64_t budget) {
  RunResult res;
  if (core.checkstop) return res;
  CoreState& s = core.state;
  E200Debug& dbg = core.debug;
  const bool iac_armed = (dbg.dbcr0 & 0x00F00000u) && (dbg.dbcr0 & (kDbcr0Edm | kDbcr0Idm));
  const bool edm = (dbg.dbcr0 & kDbcr0Edm) != 0;
  const bool trap_stops = edm || ((dbg.dbcr0 & kDbcr0Idm) && (dbg.dbcr0 & kDbcr0Trap));
  auto checkstop = [&](ExecStatus st, MemFault f) {
    core.checkstop = true;
    core.last_status = st;
    core.last_fault = f;
    res.reason = StopReason::Checkstop;
  };
  while (res.executed < budget) {
    const uint32_t pc = s.pc;
    if (iac_armed && iac_hit(dbg, pc)) {
      set_iac_bits(dbg, pc);
      res.reason = StopReason::Iac;
      break;
    }
    const bool vle = core.vle_only || env.page_vle(pc);
    uint32_t insn;
    MemFault f;
    if (vle) {
      f = env.fetch(pc, 2, insn);
      if (f == MemFault::None) {
        insn <<= 16;
        if (e200_vle_length(uint16_t(insn >> 16)) == 4) {
          uint32_t lo;
          f = env.fetch(pc + 2, 2, lo);
          insn |= lo;
        }
      }
    } else {
      f = (pc & 3) ? MemFault::Alignment : env.fetch(pc, 4, insn);
    }
    if (f != MemFault::None) {
      checkstop(ExecStatus::MemFault, f);
      break;
    }
    ExecResult r = e200_execute(s, insn, vle, env);
    if (r.status == ExecStatus::Ok) {
      s.pc = r.next_pc;
      if (r.branch_taken) core.fifo.push(r.next_pc);
      ++res.executed;
      continue;
    }
    if (r.status == ExecStatus::Breakpoint && edm) {
      res.reason = StopReason::Breakpoint;
      break;
    }
    if (r.status == ExecStatus::Trap) {
      if (trap_stops) {
        dbg.dbsr |= kDbsrTrap;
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
    // Without external debug mode the breakpoint word is just an illegal instruction.
    checkstop(r.status == ExecStatus::Breakpoint ? ExecStatus::Illegal : r.status, r.fault);
    break;
  }
  core.executed += res.executed;
  return res;
}

} // namespace zdb::sim
