// The cable's pins and the JTAG TAP: one IEEE 1149.1 state machine whose instruction and data
// paths belong to the JTAGC or, after an ACCESS_AUX_TAP instruction, to one or both OnCE TAPs.
#include "sim/board.h"

#include <algorithm>

namespace zdb::sim {
namespace {

constexpr uint8_t kIdcode = 0x01, kBypass = 0x1F, kAuxCore1 = 0x11, kAuxCore2 = 0x19, kAuxChain = 0x1C;
constexpr uint8_t kJtagcCapture = 0x01; // IEEE: the two bits nearest TDO capture 01

// Next state for TMS = 0 and TMS = 1.
constexpr TapState kNext[16][2] = {
    {TapState::RunTestIdle, TapState::TestLogicReset}, // TestLogicReset
    {TapState::RunTestIdle, TapState::SelectDR},       // RunTestIdle
    {TapState::CaptureDR, TapState::SelectIR},         // SelectDR
    {TapState::ShiftDR, TapState::Exit1DR},            // CaptureDR
    {TapState::ShiftDR, TapState::Exit1DR},            // ShiftDR
    {TapState::PauseDR, TapState::UpdateDR},           // Exit1DR
    {TapState::PauseDR, TapState::Exit2DR},            // PauseDR
    {TapState::ShiftDR, TapState::UpdateDR},           // Exit2DR
    {TapState::RunTestIdle, TapState::SelectDR},       // UpdateDR
    {TapState::CaptureIR, TapState::TestLogicReset},   // SelectIR
    {TapState::ShiftIR, TapState::Exit1IR},            // CaptureIR
    {TapState::ShiftIR, TapState::Exit1IR},            // ShiftIR
    {TapState::PauseIR, TapState::UpdateIR},           // Exit1IR
    {TapState::PauseIR, TapState::Exit2IR},            // PauseIR
    {TapState::ShiftIR, TapState::UpdateIR},           // Exit2IR
    {TapState::RunTestIdle, TapState::SelectDR},       // UpdateIR
};

}  // namespace

bool ShiftReg::shift(bool in) {
  bool out = w[0] & 1;
  if (len <= 64) {
    w[0] >>= 1;
    if (in) w[0] |= uint64_t{1} << (len - 1);
    return out;
  }
  unsigned words = (len + 63) / 64;
  for (unsigned i = 0; i + 1 < words; ++i) w[i] = (w[i] >> 1) | (w[i + 1] << 63);
  w[words - 1] >>= 1;
  if (in) w[(len - 1) / 64] |= uint64_t{1} << ((len - 1) % 64);
  return out;
}

uint64_t ShiftReg::shift_bits(uint64_t in, unsigned c) {
  const uint64_t mask = c >= 64 ? ~uint64_t{0} : (uint64_t{1} << c) - 1;
  const uint64_t out = w[0] & mask;
  if (len <= 64) {
    w[0] = c >= 64 ? 0 : w[0] >> c;
  } else if (c >= 64) {
    const unsigned words = (len + 63) / 64;
    for (unsigned i = 0; i + 1 < words; ++i) w[i] = w[i + 1];
    w[words - 1] = 0;
  } else {
    const unsigned words = (len + 63) / 64;
    for (unsigned i = 0; i + 1 < words; ++i) w[i] = (w[i] >> c) | (w[i + 1] << (64 - c));
    w[words - 1] >>= c;
  }
  set(len - c, c, in);
  return out;
}

// A field of up to 64 bits at bit `pos`: at most two words.
void ShiftReg::set(unsigned pos, unsigned bits, uint64_t value) {
  if (!bits) return;
  const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  value &= mask;
  const unsigned i = pos / 64, sh = pos % 64;
  w[i] = (w[i] & ~(mask << sh)) | (value << sh);
  if (sh && sh + bits > 64) {
    const uint64_t high = (uint64_t{1} << (sh + bits - 64)) - 1;
    w[i + 1] = (w[i + 1] & ~high) | (value >> (64 - sh));
  }
}

uint64_t ShiftReg::get(unsigned pos, unsigned bits) const {
  if (!bits) return 0;
  const unsigned i = pos / 64, sh = pos % 64;
  uint64_t v = w[i] >> sh;
  if (sh && sh + bits > 64) v |= w[i + 1] << (64 - sh);
  return bits >= 64 ? v : v & ((uint64_t{1} << bits) - 1);
}

// --- pins

void Board::write_data(uint8_t v) {
  ++counters.port_writes;
  advance(config_.port_access_ns);
  if (pin_log_enabled) pin_log.push_back({now_ns_, 0, v});
  uint8_t old = data_;
  data_ = v;
  if (!powered_) return;
  if ((old ^ v) & 0x08) set_reset_pin(!(v & 0x08));
  if (!((old ^ v) & 0x02)) return;
  // The cable gates TCK with bit 4: its periodic pulse drops bit 4 before it toggles TCK.
  if (!(old & v & 0x10) || faults.link_dead) {
    ++counters.ignored_edges;
    return;
  }
  if (v & 0x02) clock_rising(v & 0x80, v & 0x01);
  else clock_falling();
}

uint8_t Board::read_status() {
  ++counters.port_reads;
  advance(config_.port_access_ns);
  bool tdo;
  if (faults.tdo_stuck >= 0) tdo = faults.tdo_stuck != 0;
  else if (faults.link_dead) tdo = true;
  else if (!powered_) tdo = false;
  else tdo = tdo_;
  uint8_t s = tdo ? 0x80 : 0x00;
  if (powered_) s |= 0x10;
  if (powered_ && reset_active()) s |= 0x40;
  if (pin_log_enabled) pin_log.push_back({now_ns_, 1, s});
  return s;
}

bool Board::tck_cycle(uint8_t v) {
  v = uint8_t(v & ~0x02);
  // The four accesses one by one when anything on the way watches or alters a pin: the log, a fault,
  // no power, a reset line that moves, TCK left high or gated off.
  if (pin_log_enabled || !powered_ || faults.link_dead || faults.tdo_stuck >= 0 || ((data_ ^ v) & 0x08) ||
      (data_ & 0x02) || !(v & 0x10)) {
    write_data(v);
    write_data(uint8_t(v | 0x02));
    const bool tdo = read_status() & 0x80;
    write_data(v);
    return tdo;
  }
  const uint64_t t = config_.port_access_ns;
  counters.port_writes += 3;
  ++counters.port_reads;
  advance(t);
  data_ = v;
  advance(t);
  data_ = uint8_t(v | 0x02);
  clock_rising(v & 0x80, v & 0x01);
  advance(t);
  const bool tdo = tdo_;
  advance(t);
  data_ = v;
  clock_falling();
  return tdo;
}

namespace {
// Bits [pos, pos + c) of a bit array (c <= 64).
uint64_t get_bits(const uint64_t* a, size_t pos, unsigned c) {
  const size_t i = pos / 64;
  const unsigned sh = unsigned(pos % 64);
  uint64_t v = a[i] >> sh;
  if (sh && sh + c > 64) v |= a[i + 1] << (64 - sh);
  return c >= 64 ? v : v & ((uint64_t{1} << c) - 1);
}
void put_bits(uint64_t* a, size_t pos, unsigned c, uint64_t v) {
  const size_t i = pos / 64;
  const unsigned sh = unsigned(pos % 64);
  a[i] |= v << sh;
  if (sh && sh + c > 64) a[i + 1] |= v >> (64 - sh);
}
// The first set bit at or after pos, or n.
size_t next_set(const uint64_t* a, size_t pos, size_t n) {
  while (pos < n) {
    const uint64_t w = a[pos / 64] >> (pos % 64);
    if (w) return std::min(n, pos + size_t(__builtin_ctzll(w)));
    pos = (pos / 64 + 1) * 64;
  }
  return n;
}
}  // namespace

// A state whose entry reads or changes a core, its OnCE or memory (Capture and Update read the OSR and
// OnCE registers, write them, start GO and Nexus accesses; Test-Logic-Reset clears OCMD and OCR).
static bool touches_cores(TapState s) {
  return s == TapState::CaptureIR || s == TapState::UpdateIR || s == TapState::CaptureDR || s == TapState::UpdateDR ||
         s == TapState::TestLogicReset;
}

void Board::tck_run(uint8_t v, const uint64_t* tms, const uint64_t* tdi, size_t n, uint64_t* tdo) {
  v = uint8_t(v & ~0x83);
  std::fill_n(tdo, (n + 63) / 64, 0);
  const uint64_t t = config_.port_access_ns;
  // While a core runs, the time of the periods is owed and passes in one go just before an edge that
  // enters a state looking at the cores (and at the end): the TAP sees each core as it stands after
  // all the time before that edge, as period by period, and the core runs in fewer, longer calls (the
  // run loop's slices still cut them). Shifting and moving between the other states neither reads nor
  // changes a core, and a running core does not touch the TAP.
  // The pins stay quiet and time only accumulates until a period clocked one by one, an edge that looks
  // at the cores or the owed time passing says otherwise: both are asked again only then.
  bool quiet = quiet_period(v), free = time_only();
  uint64_t owed = 0;
  auto settle = [&] {
    if (owed) {
      const uint64_t o = owed;
      owed = 0;
      advance(o);
      free = time_only();
    }
  };
  size_t i = 0;
  while (i < n) {
    const bool tms_i = (tms[i / 64] >> (i % 64)) & 1, tdi_i = (tdi[i / 64] >> (i % 64)) & 1;
    const uint8_t vi = uint8_t(v | (tms_i ? 0x80 : 0) | (tdi_i ? 0x01 : 0));
    if (!quiet) {
      settle();
      if (tck_cycle(vi)) tdo[i / 64] |= uint64_t{1} << (i % 64);
      quiet = quiet_period(v);
      free = time_only();
      ++i;
      continue;
    }
    const bool idle = free && !owed;
    const bool shifting = (tap_ == TapState::ShiftDR || tap_ == TapState::ShiftIR) && sr_.len > 0;
    if (shifting && !tms_i) {
      // Periods that stay in the shift state: each reads the TDO the one before left (the first, the
      // line as it stands), and nothing but the register and the time moves.
      const size_t end = next_set(tms, i, n), k = end - i;
      const bool first = tdo_;
      size_t j = i;
      while (j < end) {
        const unsigned c = unsigned(std::min<size_t>({end - j, sr_.len, 64}));
        put_bits(tdo, j, c, sr_.shift_bits(get_bits(tdi, j, c), c));
        j += c;
      }
      tdo[i / 64] = (tdo[i / 64] & ~(uint64_t{1} << (i % 64))) | (uint64_t{first} << (i % 64));
      tdo_ = sr_.lsb();
      if (tap_ == TapState::ShiftDR) dr_shifts_ += unsigned(k);
      counters.tck_edges += k;
      counters.port_writes += 3 * k;
      counters.port_reads += k;
      if (idle)
        pass_idle(4 * t * k);
      else
        owed += 4 * t * k;
      data_ = uint8_t(v | (((tdi[(end - 1) / 64] >> ((end - 1) % 64)) & 1) ? 0x01 : 0));
      i = end;
      continue;
    }
    // One period. The time before the rising edge only accumulates while nothing runs; what the edge
    // starts decides the rest (a GO may let a core run: its time is then owed as above). TDO moves only
    // at a falling edge or a shift, so the core's time may pass after the read.
    counters.port_writes += 3;
    ++counters.port_reads;
    const TapState next = kNext[static_cast<int>(tap_)][tms_i ? 1 : 0];
    const bool touches = touches_cores(next);
    if (idle && !touches) {
      // What clock_rising and clock_falling do on the way between the other states, in place: the
      // last bit of a shift (TMS high), Select, Exit, Pause and the way back to Run-Test/Idle.
      if (tdo_) tdo[i / 64] |= uint64_t{1} << (i % 64);
      ++counters.tck_edges;
      if (tap_ == TapState::ShiftDR || tap_ == TapState::ShiftIR) {
        sr_.shift(tdi_i);
        if (tap_ == TapState::ShiftDR) ++dr_shifts_;
      }
      tap_ = next;
      if (next == TapState::PauseDR) dr_paused_ = true;
      pass_idle(4 * t);
      data_ = vi;
      tdo_ = (next == TapState::ShiftDR || next == TapState::ShiftIR) ? sr_.lsb() : true;
      ++i;
      continue;
    }
    if (idle) {
      pass_idle(2 * t);
    } else {
      owed += 2 * t;
      if (touches) settle();
    }
    data_ = uint8_t(vi | 0x02);
    clock_rising(tms_i, tdi_i);
    if (tdo_) tdo[i / 64] |= uint64_t{1} << (i % 64);
    free = time_only();
    if (idle && free)
      pass_idle(2 * t);
    else
      owed += 2 * t;
    data_ = vi;
    clock_falling();
    ++i;
  }
  settle();
}

void Board::write_control(uint8_t v) {
  ++counters.port_writes;
  advance(config_.port_access_ns);
  if (pin_log_enabled) pin_log.push_back({now_ns_, 2, v});
  control_ = v;
}

// --- TAP

void Board::clock_rising(bool tms, bool tdi) {
  ++counters.tck_edges;
  if (tap_ == TapState::ShiftDR || tap_ == TapState::ShiftIR) {
    sr_.shift(tdi);
    if (tap_ == TapState::ShiftDR) ++dr_shifts_;
  }
  enter_state(kNext[static_cast<int>(tap_)][tms ? 1 : 0]);
}

void Board::clock_falling() {
  // TDO is driven only in the shift states; the line is pulled high otherwise.
  tdo_ = (tap_ == TapState::ShiftDR || tap_ == TapState::ShiftIR) ? sr_.lsb() : true;
}

void Board::enter_state(TapState s) {
  tap_ = s;
  switch (s) {
  case TapState::TestLogicReset: test_logic_reset(); break;
  case TapState::CaptureIR: capture_ir(); break;
  case TapState::UpdateIR: update_ir(); break;
  case TapState::CaptureDR:
    dr_shifts_ = 0;
    dr_paused_ = false;
    capture_dr();
    break;
  case TapState::PauseDR: dr_paused_ = true; break;
  case TapState::UpdateDR: update_dr(); break;
  default: break;
  }
}

void Board::test_logic_reset() {
  owner_ = TapOwner::Jtagc;
  jtagc_ir_ = kIdcode;
  for (auto& c : cores_) {
    c.once.ocmd = once_reg::OcmdReset;
    c.once.ocr = 0;
    c.nexus.data_phase = false;
  }
}

Board::TapCores Board::tap_cores() {
  switch (owner_) {
  case TapOwner::Core1: return {{&cores_[0], nullptr}, 1};
  case TapOwner::Core2: return {{&cores_[1], nullptr}, 1};
  case TapOwner::Chain: return {{&cores_[1], &cores_[0]}, 2}; // core 2 sits at the TDO end
  default: return {};
  }
}

void Board::capture_ir() {
  if (owner_ == TapOwner::Jtagc) {
    sr_.clear(5);
    sr_.set(0, 5, kJtagcCapture);
    return;
  }
  auto cores = tap_cores();
  sr_.clear(10 * static_cast<unsigned>(cores.size()));
  for (size_t i = 0; i < cores.size(); ++i) sr_.set(10 * static_cast<unsigned>(i), 10, osr(*cores[i]));
}

void Board::update_ir() {
  ++counters.ir_scans;
  if (owner_ != TapOwner::Jtagc) {
    auto cores = tap_cores();
    for (size_t i = 0; i < cores.size(); ++i)
      once_command(*cores[i], static_cast<uint16_t>(sr_.get(10 * static_cast<unsigned>(i), 10)));
    return;
  }
  jtagc_ir_ = static_cast<uint8_t>(sr_.get(0, 5));
  bool dual = cores_.size() > 1;
  if (jtagc_ir_ == kAuxCore1) owner_ = TapOwner::Core1;
  else if (dual && jtagc_ir_ == kAuxCore2) owner_ = TapOwner::Core2;
  else if (dual && jtagc_ir_ == kAuxChain) owner_ = TapOwner::Chain;
}

void Board::capture_dr() {
  if (owner_ == TapOwner::Jtagc) {
    if (jtagc_ir_ == kIdcode) {
      sr_.clear(32);
      sr_.set(0, 32, device_.jtag_id);
    } else {
      sr_.clear(1); // BYPASS and every instruction not modelled
    }
    return;
  }
  auto cores = tap_cores();
  unsigned lens[2] = {}, len = 0;
  for (size_t i = 0; i < cores.size(); ++i) len += lens[i] = once_dr_length(*cores[i]);
  sr_.clear(len);
  unsigned pos = 0;
  for (size_t i = 0; i < cores.size(); ++i) {
    once_capture(*cores[i], pos);
    pos += lens[i];
  }
}

void Board::update_dr() {
  ++counters.dr_scans;
  if (owner_ == TapOwner::Jtagc) return;
  auto cores = tap_cores();
  // Hand-back rule: the JTAGC follows TMS too; a DR path that passes Pause-DR without a single shift
  // (Capture, Exit1, Pause, Exit2, Update) gives the port back to it. The OnCE registers see no update.
  if (dr_shifts_ == 0 && dr_paused_) {
    owner_ = TapOwner::Jtagc;
    jtagc_ir_ = kBypass;
    return;
  }
  unsigned pos = 0;
  for (Core* c : cores) {
    unsigned len = once_dr_length(*c);
    once_update(*c, pos);
    pos += len;
  }
}

}  // namespace zdb::sim
