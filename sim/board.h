#pragma once
// The simulated MPC55xx board: the cable's pins, the JTAG TAP with the JTAGC and the cores' OnCE
// TAPs, OnCE and Nexus read/write access, debug-mode execution, the memory map with TLB1, reset.
// Deterministic: it moves only when the cable is touched or advance() is called.
#include "sim/devices.h"
#include "sim/e200_exec.h"
#include "sim/e200_run.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace zdb::sim {

class Board;
class FlashCtl;

enum class TapState : uint8_t {
  TestLogicReset, RunTestIdle, SelectDR, CaptureDR, ShiftDR, Exit1DR, PauseDR, Exit2DR, UpdateDR,
  SelectIR, CaptureIR, ShiftIR, Exit1IR, PauseIR, Exit2IR, UpdateIR
};

// Who answers on the TAP: the chip's JTAGC, one core's OnCE TAP, or both OnCE TAPs in series.
enum class TapOwner : uint8_t { Jtagc, Core1, Core2, Chain };

enum class CoreMode : uint8_t { Running, Debug, Halted, Stopped, Checkstop, Waiting };

// OnCE register selects (OCMD bits 6..0).
namespace once_reg {
constexpr unsigned JtagId = 0x02, Cpuscr = 0x10, NoReg = 0x11, Ocr = 0x12, Iac1 = 0x20, Dac1 = 0x24,
                   Dbsr = 0x30, Dbcr0 = 0x31, Dbcr1 = 0x32, Dbcr2 = 0x33, Nexus = 0x7C, Enable = 0x7E,
                   Bypass = 0x7F;
constexpr uint16_t OcmdReset = 0x202; // read the JTAG ID: what OCMD holds after Test-Logic-Reset
}
namespace osr {
constexpr uint16_t Mclk = 0x200, Err = 0x100, Chkstop = 0x80, Reset = 0x40, Halt = 0x20, Stop = 0x10,
                   Debug = 0x08, Wait = 0x04, One = 0x01;
}
namespace ocr {
constexpr uint32_t Dr = 0x1, Fdb = 0x2, Wkup = 0x4, Dmdis = 0x8000;
}
namespace ctl {
constexpr uint32_t Vle = 0x2, Ffra = 0x400, PcofstShift = 12, PcofstMask = 0xF000;
}

// Up to 384 bits (two CPUSCRs in series); bit 0 is the TDO end.
struct ShiftReg {
  uint64_t w[6] = {};
  unsigned len = 1;
  bool shift(bool in); // returns the bit that leaves at TDO
  // c shifts at once (1 <= c <= min(len, 64)): bit j of `in` enters at the j-th; returns the c bits that
  // leave at TDO, the first at bit 0.
  uint64_t shift_bits(uint64_t in, unsigned c);
  bool lsb() const { return w[0] & 1; }
  void set(unsigned pos, unsigned bits, uint64_t value);
  uint64_t get(unsigned pos, unsigned bits) const;
  void clear(unsigned n) { len = n; for (auto& x : w) x = 0; }
};

// TMS and TDI of a run of TCK periods, and the TDO they shift out (Board::tck_run).
struct TckBits {
  std::vector<uint64_t> tms, tdi, tdo;
  size_t n = 0;
  void clear() { tms.clear(), tdi.clear(), n = 0; }
  void push(bool tms_bit, bool tdi_bit) { push(tms_bit, tdi_bit, 1); }
  // c periods (c <= 64) at once, the first at bit 0 of tms_bits and tdi_bits.
  void push(uint64_t tms_bits, uint64_t tdi_bits, unsigned c) {
    if (c < 64) {
      tms_bits &= (uint64_t{1} << c) - 1;
      tdi_bits &= (uint64_t{1} << c) - 1;
    }
    const unsigned at = n % 64;
    if (at == 0) {
      tms.push_back(tms_bits), tdi.push_back(tdi_bits);
    } else {
      tms.back() |= tms_bits << at;
      tdi.back() |= tdi_bits << at;
      if (at + c > 64) tms.push_back(tms_bits >> (64 - at)), tdi.push_back(tdi_bits >> (64 - at));
    }
    n += c;
  }
  bool out(size_t i) const { return (tdo[i / 64] >> (i % 64)) & 1; }
};

struct TlbEntry {
  static constexpr uint32_t kMas2Vle = 0x20; // the page holds VLE code
  uint32_t mas1 = 0, mas2 = 0, mas3 = 0;
  bool valid() const { return mas1 & 0x80000000u; }
  uint64_t size() const { return uint64_t{1024} << (2 * std::min((mas1 >> 8) & 0xF, 11u)); } // TSIZE, at most 11
  uint32_t epn() const { return mas2 & ~static_cast<uint32_t>(size() - 1); }
  uint32_t rpn() const { return mas3 & ~static_cast<uint32_t>(size() - 1); }
  bool holds(uint32_t ea) const { return ea >= epn() && uint64_t{ea} < epn() + size(); } // ea on the page
  // A valid entry of address space `as` whose TID is 0 or `pid` and whose page holds ea.
  bool hits(uint32_t ea, uint32_t as, uint32_t pid) const {
    if (!valid() || ((mas1 >> 12) & 1) != as) return false;
    uint32_t tid = (mas1 >> 16) & 0xFF;
    return (tid == 0 || tid == pid) && holds(ea);
  }
};

static_assert(sizeof(TlbEntry) == 12, "TlbEntry is compared as bytes");

struct OnceState {
  uint16_t ocmd = once_reg::OcmdReset;
  uint32_t ocr = 0;
  uint32_t dbcr0 = 0, dbcr1 = 0, dbcr2 = 0, dbsr = 0;
  uint32_t iac[4] = {}, dac[2] = {};
  uint32_t wbbr_lo = 0, wbbr_hi = 0, ir = 0, ctl = 0; // CPUSCR (MSR and PC live in the core)
  bool err = false;
  bool enabled = false; // Enable_OnCE seen
};

struct NexusState {
  uint32_t rwcs = 0, rwa = 0, rwd = 0;
  uint32_t other[128] = {};
  bool data_phase = false; // the next DR scan is the register's data
  uint8_t reg = 0;
  bool write = false;
  bool waiting = false;     // an access started while the chip was in reset: done when reset ends
};

// The last translations of a core (two on the data side, one on the instruction side), each for the
// effective addresses around it that the same TLB1 entry (or the bypass) takes to the same region with
// no earlier entry taking them: lookups there need no search, and RAM and flash are read (RAM written)
// in place. Used only inside run calls; dropped on any TLB, PID or MMUCSR0 write, and at a run call
// that finds the TLB, MMUCSR0 or the memory map changed; MSR[PR] and MSR[IS]/[DS] and PID0 are part of
// the key.
struct TlbHit {
  uint32_t lo = 0, last = 0;  // ea - lo <= last
  uint32_t msr_key = 0, pid = 0;
  uint32_t delta = 0;         // pa = ea + delta
  uint8_t* host = nullptr;    // the byte at lo, for RAM and flash
  uint8_t widths = 0;         // the region's
  bool ram = false;           // stores go in place
  bool vle = false;
  bool allowed = false;       // the access right of this side (read/execute) for the key's MSR[PR]
  bool writable = false;      // data side: the write right
  bool valid = false;
};

struct Core {
  unsigned index = 0; // 0 = core 1
  const CoreInfo* info = nullptr;
  CoreState cpu;
  CoreMode mode = CoreMode::Running;
  bool in_reset = true;       // held by the chip's reset (or, for a second core, until started)
  bool ir_pending = false;    // left debug mode: CPUSCR.IR at PC runs before the next fetch
  OnceState once;
  NexusState nexus;
  TlbEntry tlb[32];
  uint32_t mas[7] = {};       // MAS0..MAS6 (index 5 unused)
  uint32_t pid0 = 0, mmucsr0 = 0, mcsr = 0, hid0 = 0, hid1 = 0, tcr = 0, tsr = 0, dec = 0, decar = 0;
  uint32_t tbl = 0, tbu = 0, l1csr0 = 0, bucsr = 0, dbcnt = 0;
  unsigned fault_pcofst = 0;  // fault hook: PC offset reported at the next debug entry
  uint32_t fault_ctl_bits = 0; // fault hook: CTL status bits set at the next debug entry
  PcFifo pc_fifo;             // recent branch targets (OnCE 0x2D)
  IdleWatch idle;             // the run loop's idle-loop detection
  DecodeCache decoded;        // the run loop's decoded instructions
  TlbHit tlb_hit[3];          // data side 0 and 1, instruction side 2 (see TlbHit)
  TlbEntry tlb_seen[32];      // entries [0, tlb_hits_need) as the hits were made from them
  unsigned tlb_hits_need = 0; // a hit from entry e depends on entries 0..e only
  uint32_t mmucsr0_seen = 0;  // MMUCSR0 and the memory map the hits were made with
  uint64_t map_seen = ~uint64_t{0};
  unsigned tlb_hit_next = 0;  // the data-side slot to fill next
  bool tlb_hits_live = false; // set while the run loop executes
  uint64_t tlb_hit_gen = 0;   // bumped whenever the hits are dropped (the run loop's code window)
  void forget_tlb_hits() {
    ++tlb_hit_gen;
    tlb_hit[0].valid = tlb_hit[1].valid = tlb_hit[2].valid = false;
    tlb_hits_need = 0;
  }
  // A live translation of ea on one side that holds [ea, ea + size), or nullptr.
  const TlbHit* tlb_hit_for(uint32_t ea, unsigned size, bool exec) const {
    if (!tlb_hits_live) return nullptr;
    const uint32_t key = cpu.msr & (0x4000u | (exec ? 0x20u : 0x10u)); // PR and IS or DS
    for (unsigned k = exec ? 2 : 0, e = exec ? 3 : 2; k < e; ++k) {
      const TlbHit& h = tlb_hit[k];
      if (h.valid && ea - h.lo <= h.last && h.last - (ea - h.lo) >= size - 1 && h.msr_key == key && h.pid == pid0)
        return &h;
    }
    return nullptr;
  }
};

struct Counters {
  uint64_t tck_edges = 0;      // rising edges that clocked the TAP
  uint64_t ignored_edges = 0;  // TCK changes while data bit 4 was low
  uint64_t ir_scans = 0, dr_scans = 0; // completed Update-IR / Update-DR
  uint64_t once_commands = 0;
  uint64_t once_id_reads = 0;  // Capture-DR of the OnCE JTAG ID register (the link check)
  uint64_t instructions = 0, instruction_errors = 0; // debug-mode executions
  uint64_t run_instructions = 0; // executed by running cores
  uint64_t idle_instructions = 0; // of those, charged as passes of an idle loop (not executed one by one)
  uint64_t nexus_accesses = 0, nexus_errors = 0;
  uint64_t port_writes = 0, port_reads = 0;
  uint64_t resets = 0;
};

struct PinEvent {
  uint64_t time_ns;
  uint8_t reg;   // 0 data written, 1 status read, 2 control written
  uint8_t value;
};

struct Faults {
  int tdo_stuck = -1;      // 0 or 1: TDO reads this level whatever the TAP does
  bool link_dead = false;  // the target does not see TCK; TDO reads 1
};

struct BoardConfig {
  uint64_t port_access_ns = 1000;      // each cable register access takes this much board time
  uint64_t reset_extension_ns = 100000; // the chip keeps itself in reset this long after release
  uint64_t core_hz = 100000000;        // instructions per second of a running core (run hook budget)
  bool skip_idle_loops = true;         // charge an idle loop's passes without executing them (same outcome)
  // Run code through the run loop's decoded instructions and its code and data windows; off, every
  // instruction goes through the engine and every access through the board (same outcome: tests
  // compare the two).
  bool run_decoded = true;
  // Wire faults of the USB cables made on this board (SimCableFaults): the first frames packet that
  // shifts this 32-bit value is answered without its acknowledge / with its reply bits inverted. -1: never.
  int64_t cable_drop_on_value = -1;
  int64_t cable_corrupt_on_value = -1;
  // A running core's time passes in steps of at most this much, and the board time its devices see
  // moves with each: a flash operation started in one step is done in a later one, not only after the
  // whole wait (a routine polling DONE through a long wait would otherwise be charged all of it).
  uint64_t run_slice_ns = 10000;
};

// What a mapped block does on an access; off is the offset into the block. Return false for a bus error.
struct DeviceHooks {
  std::function<bool(uint32_t off, unsigned size, uint32_t& value)> read;
  std::function<bool(uint32_t off, unsigned size, uint32_t value)> write;
  bool read_effects = false; // a read can change the device (what later reads see)
};

// An OnCE register the board does not model itself (the PC FIFO, for one): its width, what Capture-DR
// loads and what Update-DR of a write does.
struct OnceRegHook {
  unsigned width = 32;
  std::function<uint32_t(Core&)> capture;
  std::function<void(Core&, uint32_t)> update;
};

enum class RegionKind : uint8_t { Flash, Ram, Device };

struct Region {
  uint32_t base = 0;
  uint32_t size = 0;
  RegionKind kind = RegionKind::Ram;
  uint8_t widths = 7;  // bit 0 byte, bit 1 half-word, bit 2 word
  std::vector<uint8_t> bytes; // Flash and Ram
  DeviceHooks hooks;          // Device
};

// The core path's view of the board for the instruction engine.
class CoreEnv : public E200Env {
public:
  CoreEnv(Board& b, Core& c) : board_(b), core_(c) {}
  MemFault load(uint32_t ea, unsigned size, uint32_t& value) override;
  MemFault store(uint32_t ea, unsigned size, uint32_t value) override;
  bool read_spr(unsigned spr, uint32_t& value) override;
  bool write_spr(unsigned spr, uint32_t value) override;
  void tlbre() override;
  void tlbwe() override;
  bool tlbsx(uint32_t ea) override;
  MemFault fetch_insn(uint32_t pc, uint32_t& insn, bool& vle) override;
  bool code_window(uint32_t pc, CodeWindow& w) override;
  bool data_window(uint32_t ea, unsigned size, bool write, DataWindow& w) override;
  uint64_t load_effects() const override;
  bool debug_access = false; // data accesses of debug-mode execution (OCR.DMDIS applies)

private:
  Board& board_;
  Core& core_;
};

class Board {
public:
  explicit Board(const DeviceInfo& device, BoardConfig config = {});
  // nullptr for an unknown device name.
  static std::unique_ptr<Board> create(std::string_view device, BoardConfig config = {});

  const DeviceInfo& device() const { return device_; }
  BoardConfig& config() { return config_; }

  // --- the cable's registers (raw values as the host port sees them)
  void write_data(uint8_t v);
  uint8_t read_data() const { return data_; }
  uint8_t read_status();
  void write_control(uint8_t v);
  uint8_t read_control() const { return control_; }
  // One TCK period as a shifter drives it: write v (TCK low), raise TCK, read TDO, lower TCK. The same
  // pins, board time and counters as those four accesses; returns TDO.
  bool tck_cycle(uint8_t v);
  // n TCK periods as tck_cycle(v with TMS and TDI of period i) one after the other: bit i of tms and tdi
  // (bit i % 64 of word i / 64) drive period i, and the same bit of tdo receives its TDO (tdo holds
  // (n + 63) / 64 words). Pins, board time, counters and TDO come out as those calls leave them; runs of
  // Shift-DR or Shift-IR periods go through the shift register many bits at a time while time only
  // accumulates.
  void tck_run(uint8_t v, const uint64_t* tms, const uint64_t* tdi, size_t n, uint64_t* tdo);
  void tck_run(uint8_t v, TckBits& bits) {
    bits.tdo.resize(bits.tms.size());
    tck_run(v, bits.tms.data(), bits.tdi.data(), bits.n, bits.tdo.data());
  }

  // --- simulated time
  uint64_t now_ns() const { return now_ns_; }
  // Every cable access comes here: with no core running and nothing pending, time only accumulates.
  void advance(uint64_t ns) {
    if (pending_soft_reset_ || in_chip_reset_ || config_.core_hz != idle_hz_ || any_core_running()) return step(ns);
    pass_idle(ns);
  }
  // Called for each running core as time passes; SIM-side run loops execute instructions here.
  using RunHook = std::function<void(Board&, Core&, uint64_t instructions)>;
  void set_run_hook(RunHook hook);

  // --- cores
  unsigned core_count() const { return device_.cores; }
  Core& core(unsigned index) { return cores_[index]; }
  CoreEnv& env(unsigned index) { return *envs_[index]; }
  uint16_t osr(const Core& c) const;
  // Debug-mode entry: CPUSCR takes the state at the next instruction (c.cpu.pc). dbsr_bits are
  // recorded in DBSR (0 for a debug request).
  void enter_debug(Core& c, uint32_t dbsr_bits);
  // Executes CPUSCR.IR at CPUSCR.PC (GO); leaves debug mode afterwards when exit is set.
  void debug_go(Core& c, bool exit);
  // Starts a core held in reset (the second core of the dual-core device) at pc.
  void start_core(unsigned index, uint32_t pc);
  // Puts a started second core back into reset (its core state as after a reset) until the next start_core.
  void hold_core_in_reset(unsigned index);
  // Fetches the instruction at pc as the core would (translation, VLE attribute of the page).
  MemFault fetch(Core& c, uint32_t pc, uint32_t& insn, bool& vle);
  // Where the boot assist module starts a core: the start address of the first valid boot header in
  // the flash blocks it searches (vle receives the header's VLE flag), else the reset vector.
  uint32_t boot_start(bool* vle = nullptr) const;

  // --- memory
  // Physical bus access, big-endian values; no translation. BusError for holes and refused widths.
  MemFault bus_read(uint32_t pa, unsigned size, uint32_t& value);
  MemFault bus_write(uint32_t pa, unsigned size, uint32_t value);
  // Translation on the core path (data or instruction side). vle receives the page's VLE attribute.
  MemFault translate(Core& c, uint32_t ea, bool write, bool exec, bool debug_data, uint32_t& pa, bool* vle);
  // A run call of the core starts: its TlbHits are kept if nothing they were made with changed.
  void begin_tlb_hits(Core& c);
  // Fills one of the core's TlbHits for ea (translated to pa), in a run call.
  void keep_tlb_hit(Core& c, uint32_t ea, uint32_t pa, bool exec, uint64_t lo, uint64_t end, uint32_t msr_key,
                    uint32_t mas3, bool vle, unsigned entries_used);
  // Backdoor for tests and loaders: plain bytes, flash included; false when not all bytes are mapped.
  bool load_bytes(uint32_t pa, const uint8_t* data, size_t n);
  bool peek_bytes(uint32_t pa, uint8_t* data, size_t n) const;
  // True when every byte of [pa, pa + n) is flash or RAM (what load_bytes accepts), checked per region.
  bool memory_backed(uint32_t pa, uint64_t n) const;
  // Maps a block; later maps take precedence over earlier ones at the same addresses.
  void map(Region r);
  // Flash write hook: the flash controller decides what a store to the array does (default: ignored).
  std::function<MemFault(uint32_t pa, unsigned size, uint32_t value)> flash_store;
  std::shared_ptr<FlashCtl> flash; // the flash controller behind flash_store (sim/flash_ctl.h)
  unsigned flash_file_users = 0;   // cables open on the board while ZDB_SIM_FLASH keeps its array (sim/flash_file.h)

  // OnCE registers added from outside, by register select (0x00..0x7F).
  std::map<unsigned, OnceRegHook> once_hooks;

  // --- reset and power
  void set_reset_pin(bool held);
  bool reset_active() const { return !powered_ || in_chip_reset_; }
  // A reset the chip performs by itself (watchdog, software); rsr_cause is the SIU RSR bit.
  void async_reset(uint32_t rsr_cause);
  void set_power(bool on);
  uint32_t siu_rsr() const { return siu_rsr_; }

  // --- fault hooks
  Faults faults;
  void force_mode(unsigned core, CoreMode mode); // Halt, Stop, Checkstop, Waiting or Running

  // --- observation
  Counters counters;
  // A test's deterministic point in a flash job (ZDB_SIM_OPTIONS signal:SIG:KIND:N): the nth flash
  // erase (kind 0) or page program (1) started, or the nth debug read of the flash array (2: Nexus and debug-mode
  // reads; a running core reads flash directly), calls phase_action(SIG) once; by default it raises SIG in this
  // process. A mark (mark:KIND:N) is such a point with no signal: phase_action(0) only.
  struct PhaseSignal {
    int sig = 0, kind = -1;
    uint64_t n = 0, seen = 0;
    bool parent = false;  // signalparent: the process that started this one gets it
  } phase_signal;
  std::function<void(int sig)> phase_action;
  void note_phase(int kind);
  bool pin_log_enabled = false;
  std::vector<PinEvent> pin_log;
  TapState tap_state() const { return tap_; }
  TapOwner tap_owner() const { return owner_; }
  uint8_t jtagc_ir() const { return jtagc_ir_; }

private:
  friend class CoreEnv;
  void clock_rising(bool tms, bool tdi);
  void clock_falling();
  void enter_state(TapState s);
  void test_logic_reset();
  void capture_ir();
  void update_ir();
  void capture_dr();
  void update_dr();
  void once_capture(Core& c, unsigned pos);
  unsigned once_dr_length(const Core& c) const;
  void once_update(Core& c, unsigned pos);
  void once_command(Core& c, uint16_t cmd);
  uint32_t nexus_read_reg(Core& c, unsigned reg);
  void nexus_write_reg(Core& c, unsigned reg, uint32_t v);
  void nexus_after_read(Core& c, unsigned reg);
  void nexus_access(Core& c);
  void write_ocr(Core& c, uint32_t v);
  void prefetch(Core& c);
  void chip_reset(uint32_t rsr_cause);
  void finish_reset();
  void boot(Core& c);
  void reset_core(Core& c);
  void pass_idle(uint64_t ns) {
    now_ns_ += ns;
    idle_ns_ += ns;
  }
  void step(uint64_t ns);
  void step_slice(uint64_t ns);
  void settle_idle_time();
  bool any_core_running() const {
    for (const Core& c : cores_)
      if (!c.in_reset && c.mode == CoreMode::Running) return true;
    return false;
  }
  void build_memory_map();
  Region* region_at(uint32_t pa, unsigned size);
  const Region* region_at(uint32_t pa, unsigned size) const;
  bool siu_read(uint32_t off, unsigned size, uint32_t& v);
  bool siu_write(uint32_t off, unsigned size, uint32_t v);
  // The cores on the current OnCE path, TDI end first.
  struct TapCores {
    Core* at[2] = {};
    unsigned n = 0;
    Core** begin() { return at; }
    Core** end() { return at + n; }
    size_t size() const { return n; }
    Core* operator[](size_t i) const { return at[i]; }
  };
  TapCores tap_cores();
  // A TCK period with pins v can take the short way of tck_cycle: nothing watches or alters a pin.
  bool quiet_period(uint8_t v) const {
    return !pin_log_enabled && powered_ && !faults.link_dead && faults.tdo_stuck < 0 && !((data_ ^ v) & 0x08) &&
           !(data_ & 0x02) && (v & 0x10);
  }
  // Time passing now only accumulates.
  bool time_only() const {
    return !(pending_soft_reset_ || in_chip_reset_ || config_.core_hz != idle_hz_ || any_core_running());
  }
  uint64_t read_effects_ = 0;     // device reads that changed their device

  const DeviceInfo& device_;
  BoardConfig config_;
  std::vector<Core> cores_;
  std::vector<std::unique_ptr<CoreEnv>> envs_;
  std::vector<Region> regions_;
  // The address space cut where regions start and end, each run with the region that answers there
  // (the last mapped); sorted. region_at looks here first.
  struct Span { uint32_t lo, last; size_t region; };
  std::vector<Span> spans_;
  uint64_t map_changes_ = 0; // TlbHits point into region bytes: they go when the map changes
  void build_spans();
  std::vector<uint8_t> siu_regs_;
  uint32_t siu_rsr_ = 0;
  RunHook run_hook_;

  uint8_t data_ = 0xFF, control_ = 0;
  bool tck_ = false;
  bool tdo_ = true;
  TapState tap_ = TapState::TestLogicReset;
  TapOwner owner_ = TapOwner::Jtagc;
  uint8_t jtagc_ir_ = 1;
  ShiftReg sr_;
  unsigned dr_shifts_ = 0;    // bits shifted in the current DR scan
  bool dr_paused_ = false;    // the current DR path went through Pause-DR
  uint64_t now_ns_ = 0;
  uint64_t reset_until_ns_ = 0;
  bool reset_pin_held_ = false;
  bool in_chip_reset_ = false;
  uint32_t pending_rsr_ = 0;
  uint32_t pending_soft_reset_ = 0; // SIU SRCR request, taken at the next time step
  bool powered_ = true;
  uint64_t run_remainder_ = 0;  // of ns * core_hz: the part of an instruction still owed
  uint64_t idle_ns_ = 0;        // time passed with no core running, not yet folded into run_remainder_
  uint64_t idle_hz_ = 0;        // the core_hz idle_ns_ passed at
};

}  // namespace zdb::sim
