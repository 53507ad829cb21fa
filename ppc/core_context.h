#pragma once
// Per-core debug context (the state the debugger disturbs while a core is in debug mode) and every
// register accessor, each built from single instructions executed through the CPU scan chain.
// Every routine that acts on a core takes its record first and works through the TAP the port has
// selected: make that core the addressed one first (select_target_core).
#include <cstdint>
#include <span>
#include <utility>

#include "ppc/interface_queue.h"
#include "ppc/once_regs.h"
#include "ppc/target_context.h"
#include "ppc/target_types.h"

namespace zdb::ppc {

bool core_is_vle_only(const core_context_record& c);
// The PC the core takes when it is resumed; a context saved already keeps its own.
void set_resume_pc(core_context_record& c, uint32_t pc);

// True when the page at address holds VLE code for core c (core 2 of the dual-core device runs VLE only).
bool is_vle_page(core_context_record& c, uint32_t address);

// The CPU scan chain: its words into the record (the VLE flag with CTL), and read now.
void take_cpuscr(core_context_record& c, const queue_result& r);
queue_result read_cpuscr_now();
void queue_cr_write(core_context_record& c, uint32_t value);

void save_core_context(core_context_record& c);
// The event lines of a debug status read (a context save writes those of its stop).
void show_debug_events(const core_context_record& c, uint32_t dbsr);
// The part of a light save that was left on the core (R30, R31, CR, the interrupt SPRs), read now;
// nothing when it was taken. Runs before the debugger executes anything on that core, and before the
// register accessors below read or change the context's copies.
void take_scratch_registers(core_context_record& c);
// The same for the current core, queued in place ahead of an instruction about to be queued: the
// values come with the shift of whatever batch holds them.
void take_pending_scratch_in_place();
// The debugger wrote target memory at [address, address + length): every saved context whose PC it
// covers holds a stale instruction register, and its core fetches the instruction again before it runs.
void note_code_written(uint32_t address, uint64_t length);
// An instruction of the debugger's queued for the addressed core: its CPU scan chain (and R30, R31 when
// the instruction writes them) no longer hold the core's own state until the batch's restore.
void note_debugger_instruction(uint32_t ir, bool feed_forward);
// Queues the writes that put back the addressed core's own CPU scan chain (and R30, R31) after the
// debugger's instructions, when their values are known; a flush calls it before the shift (batch_end),
// and leaves it to the shift's tail when the batch itself reads that core's R30 and R31.
void queue_core_state_restore(bool batch_end = false);
// After a shift: takes what the batch read of a core's state before running instructions there (the
// rest of a light save); true when that core's restore is now due. A batch not carried read nothing.
bool take_state_read_in_flight(bool carried);
// Something the debugger did may have changed what any core fetches at its PC (an instruction of the
// user's executed on the core, a TLB entry written): every saved context fetches again.
void note_code_may_have_changed();

void queue_gpr_write(core_context_record& c, uint32_t n, uint32_t value);
void gpr_write_now(core_context_record& c, uint32_t n, uint32_t value);
uint32_t gpr_read_raw(core_context_record& c, uint32_t n);
int queue_gpr_read(core_context_record& c, uint32_t n);
void read_gprs_raw(core_context_record& c, uint32_t values[32]);
void read_all_gprs(core_context_record& c, uint32_t values[32]);
// XER, LR and CTR, and R0..R31 when gprs is given, as one chain in one exchange (a light save's rest
// read in place ahead of it), so that a window's registers cost one putting back of the core's own
// state; each verdict its own (gprs_ok for all 32), CR's the result.
bool read_register_block(core_context_record& c, uint32_t& cr, uint32_t (&sprs)[3], bool (&sprs_ok)[3], uint32_t* gprs,
                         bool& gprs_ok);
void write_gpr(core_context_record& c, uint32_t n, uint32_t value);
// Several registers (number, value) in one exchange; the walk checks every write.
void write_gprs(core_context_record& c, std::span<const std::pair<uint32_t, uint32_t>> values);
// The same writes left in the queue for the caller's flush.
void queue_gprs_write(core_context_record& c, std::span<const std::pair<uint32_t, uint32_t>> values);
uint32_t read_gpr(core_context_record& c, uint32_t n);

void queue_gpr64_write(core_context_record& c, uint32_t n, uint64_t value);
void gpr64_write_now(core_context_record& c, uint32_t n, uint32_t low, uint32_t high);
uint64_t gpr64_read_raw(core_context_record& c, uint32_t n);
void write_gpr64(core_context_record& c, uint32_t n, uint32_t low, uint32_t high);
uint64_t read_gpr64(core_context_record& c, uint32_t n);

void queue_spr_write(core_context_record& c, uint32_t n, uint32_t value);
void spr_write_now(core_context_record& c, uint32_t n, uint32_t value);
int queue_spr_read(core_context_record& c, uint32_t n); // the index whose walk gives the value
uint32_t spr_read_raw(core_context_record& c, uint32_t n);
void write_spr(core_context_record& c, uint32_t n, uint32_t value);
uint32_t read_spr(core_context_record& c, uint32_t n);

void cr_write_raw(core_context_record& c, uint32_t value);
uint32_t cr_read_raw(core_context_record& c);
void write_cr(core_context_record& c, uint32_t value);
uint32_t read_cr(core_context_record& c);

void write_msr(core_context_record& c, uint32_t value);
uint32_t read_msr(core_context_record& c);
uint32_t read_pc(core_context_record& c);

uint64_t read_fpr(core_context_record& c, uint32_t n);
void write_fpr(core_context_record& c, uint32_t n, uint64_t value);

}  // namespace zdb::ppc
