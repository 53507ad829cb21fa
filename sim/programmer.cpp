#include "sim/programmer.h"

#include <algorithm>
#include <cstdio>

namespace zdb::sim {
namespace {

constexpr uint8_t kAck = 0xEE;
constexpr uint8_t kNexusReg = 0x7C;
constexpr unsigned kRwcs = 7, kRwa = 9, kRwd = 10;
constexpr uint32_t kRwcsAc = 0x80000000u, kRwcsRw = 0x40000000u, kRwcsErr = 0x2u;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put_text(std::vector<uint8_t>& r, const std::string& s) { r.insert(r.end(), s.begin(), s.end()); }
void put_u32(std::vector<uint8_t>& r, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) r.push_back(uint8_t(v >> s));
}
void put_word(std::vector<uint8_t>& r, uint16_t w) {
  r.push_back(uint8_t(w >> 8));
  r.push_back(uint8_t(w));
}

// The unit's JTAG shifter on the board's pins: data bit 0 TDI, 1 TCK, 7 TMS, bits 2, 4-6 high, bit 3
// (the reset line) left as it is; TDO is status bit 7, read while TCK is high.
class Pins {
 public:
  explicit Pins(Board& b) : b_(b), base_(uint8_t(0x74 | (b.read_data() & 0x08))) {}
  // The periods queued so far, in one run; bits.out(i) is period i's TDO.
  TckBits& run() {
    b_.tck_run(base_, bits);
    return bits;
  }
  // Queues a scan from Run-Test/Idle back to Run-Test/Idle after those queued before; returns the
  // period of its first shifted bit.
  size_t queue(bool ir, uint64_t value, unsigned n) {
    // Select-DR (and Select-IR), Capture, Shift; TMS rises with the last bit; Update, Run-Test/Idle.
    const unsigned head = ir ? 4 : 3;
    const size_t first = bits.n + head;
    if (n + head + 2 <= 64) {  // the whole scan in one push
      const uint64_t tms = (ir ? 0x3u : 0x1u) | (n ? uint64_t{1} << (head + n - 1) : 0) | uint64_t{1} << (head + n);
      const uint64_t tdi = n ? (n < 64 ? value & ((uint64_t{1} << n) - 1) : value) << head : 0;
      bits.push(tms, tdi, head + n + 2);
      return first;
    }
    bits.push(ir ? 0x3u : 0x1u, 0, head);
    if (n) bits.push(uint64_t{1} << (n - 1), value, n);
    bits.push(0x1u, 0, 2);
    return first;
  }
  // The queued scans and this one, in one run; returns the bits this one shifted out, first at bit 0.
  uint64_t scan(bool ir, uint64_t value, unsigned n) {
    const size_t first = queue(ir, value, n);
    run();
    uint64_t out = 0;
    for (unsigned i = 0; i < n; ++i)
      if (bits.out(first + i)) out |= uint64_t(1) << i;
    bits.clear();
    return out;
  }
  TckBits bits;

 private:
  Board& b_;
  uint8_t base_;
};

constexpr auto reversed = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned b = 0; b < 8; ++b)
      if (v & (1u << b)) t[v] = uint8_t(t[v] | 0x80 >> b);
  return t;
}();

// Nexus register access through the selected OnCE TAP (OCMD 0x7C, then command and data scans).
struct NexusPort {
  Pins pins;
  explicit NexusPort(Board& b) : pins(b) { pins.scan(true, kNexusReg, 10); }
  // Queued: the unit shifts a write's periods together with the next read's.
  void write(unsigned reg, uint32_t v) {
    pins.queue(false, (reg << 1) | 1, 8);
    pins.queue(false, v, 32);
  }
  uint32_t read(unsigned reg) {
    pins.queue(false, reg << 1, 8);
    return uint32_t(pins.scan(false, 0, 32));
  }
  ~NexusPort() {
    if (pins.bits.n) pins.run();
  }
};

}  // namespace

uint8_t programmer_crc8(const uint8_t* d, size_t n) {
  static const auto table = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      uint8_t crc = uint8_t(v);
      for (int b = 0; b < 8; ++b) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
      t[v] = crc;
    }
    return t;
  }();
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = table[crc ^ d[i]];
  return crc;
}

ProgrammerUnit::ProgrammerUnit(std::shared_ptr<Board> board, unsigned index) : board_(std::move(board)), index_(index) {
  memory.assign(memory_size, 0xFF);
  identity.identity = "QVN,VORTEXA-PRO,SIM" + std::to_string(10000 + index);
  identity.mac[5] = uint8_t(index);
}

void ProgrammerUnit::restart() {
  ++counters.restarts;
  ++generation_;
  clock_value_ = 0;
  if (update_valid()) {
    const uint8_t* v = memory.data() + (update_base - memory_base) + image_version_offset;
    identity.firmware.assign(reinterpret_cast<const char*>(v), 4);
    counters.installed_length = be32(memory.data() + (update_trailer - memory_base));
    counters.installed_crc = be32(memory.data() + (update_trailer - memory_base) + 4);
    const uint32_t from = block_offset(16), to = block_offset(24);
    std::fill(memory.begin() + from, memory.begin() + to, 0xFF);  // installed once
    ++counters.installs;
  }
  if (update_done_) identity.fpga = identity.fpga_update;
  update_done_ = false;
}

void ProgrammerUnit::power_on() {
  powered_ = true;
  ++generation_;
  clock_value_ = 0;
  update_done_ = false;
}

bool ProgrammerUnit::update_valid() const {
  const uint8_t* t = memory.data() + (update_trailer - memory_base);
  const uint32_t length = be32(t), crc = be32(t + 4);
  if (length == 0 || length > update_trailer - update_base) return false;
  uint32_t c = 0;
  for (uint32_t i = 0; i < length; ++i) {
    c ^= memory[update_base - memory_base + i];
    for (int b = 0; b < 8; ++b) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c == crc;
}

std::string ProgrammerUnit::discovery_text() const {
  // QVN, type, two descriptions, two values, short description, then name, revision, MAC, counters,
  // extra and query text, and a tail.
  const uint64_t up = board_->now_ns() / 1'000'000'000u;
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", identity.mac[0], identity.mac[1], identity.mac[2],
                identity.mac[3], identity.mac[4], identity.mac[5]);
  return "QVN," + std::to_string(identity.type_number) + ",Vortexa Pro " + std::to_string(index_) +
         ",Simulated programmer,1,0,VPRO," + identity.name + "," + identity.revision + "," + mac + "," +
         std::to_string(identity.hours_base_s + up) + "," + std::to_string(up) + ",sim," + identity.query + ",end";
}

bool ProgrammerUnit::execute(uint8_t group, const uint8_t* stream, size_t n, std::vector<uint8_t>& reply) {
  reply.clear();
  if (!powered_) return false;
  ++counters.commands;
  if (n == 0) return true;  // nothing to run: an empty reply
  const uint8_t cmd = stream[0];
  switch (group) {
    case 1: return group1(cmd, reply);
    case 2: return group2(cmd, stream + 1, n - 1, reply);
    case 15: group15(cmd, stream + 1, n - 1, reply); return true;
    default: return true;
  }
}

bool ProgrammerUnit::group1(uint8_t cmd, std::vector<uint8_t>& reply) {
  const uint64_t up = board_->now_ns() / 1'000'000'000u;
  switch (cmd) {
    case 0x0B: put_text(reply, identity.identity); break;
    case 0x1D: put_text(reply, identity.firmware); break;
    case 0x1F: put_text(reply, identity.fpga); break;
    case 0x24: put_text(reply, identity.fpga_update); break;
    case 0x10: put_u32(reply, uint32_t(identity.hours_base_s + up)); break;
    case 0x11: put_u32(reply, uint32_t(up)); break;
    case 0x1E: put_text(reply, identity.query); break;
    case 0x0A: reply.assign(identity.mac, identity.mac + 6); break;
    case 0x20: put_text(reply, discovery_text()); break;
    default: break;
  }
  return true;
}

bool ProgrammerUnit::group2(uint8_t cmd, const uint8_t* a, size_t n, std::vector<uint8_t>& reply) {
  const bool cut = ++counters.group2_commands[cmd] == faults.power_cut_nth && cmd == faults.power_cut_command;
  if (cut) {
    if (cmd == 0x07 && n >= 6) {  // half the bytes reach the flash
      const uint32_t addr = be32(a), len = uint32_t(a[4]) << 8 | a[5];
      for (uint32_t i = 0; i < len / 2 && n >= 6 + size_t(len) && addr >= memory_base &&
                           uint64_t(addr) + len <= uint64_t(memory_base) + memory_size;
           ++i)
        memory[addr - memory_base + i] &= a[6 + i];
    }
    powered_ = false;
    return false;
  }
  switch (cmd) {
    case 0x1D:
      clock_value_ = n >= 1 ? a[0] : 0;
      reply.push_back(1);
      return true;
    case 0x05: {
      bool ok = n == 1 && a[0] < 32;
      if (ok && faults.erase_failures > 0) {
        --faults.erase_failures;
        ok = false;
      } else if (ok) {
        std::fill_n(memory.begin() + block_offset(a[0]), block_length(a[0]), 0xFF);
        ++counters.erases;
      }
      reply.push_back(ok ? 1 : 0);
      return true;
    }
    case 0x07: {
      // address, length, data; flash only clears bits.
      bool ok = n >= 6;
      const uint32_t addr = ok ? be32(a) : 0, len = ok ? uint32_t(a[4]) << 8 | a[5] : 0;
      ok = ok && n == 6 + size_t(len) && addr >= memory_base &&
           uint64_t(addr) + len <= uint64_t(memory_base) + memory_size;
      if (ok) {
        for (uint32_t i = 0; i < len; ++i) memory[addr - memory_base + i] &= a[6 + i];
        ++counters.writes;
      }
      reply.push_back(ok ? 1 : 0);
      return true;
    }
    case 0x1F:
      update_done_ = !faults.logic_upgrade_fails;  // in use from the next restart
      put_text(reply, "Update started");
      return true;
    case 0x20:
      put_text(reply, update_done_ ? "Update completed successfully"
                                   : faults.logic_upgrade_fails ? "Update failed" : "No update");
      return true;
    case 0x03: restart(); return false;
    default: return true;
  }
}

void ProgrammerUnit::group15(uint8_t cmd, const uint8_t* a, size_t n, std::vector<uint8_t>& reply) {
  switch (cmd) {
    case 100: put_word(reply, board_->read_status()); break;
    case 101:
      if (n != 1) return;
      board_->write_data(a[0]);
      break;
    case 102:
      if (n != 1) return;
      board_->write_control(a[0]);
      break;
    case 105: shift_frames(a, n, reply); return;
    case 110:
      if (n != 1) return;
      clock_value_ = a[0];
      break;
    case 132: nexus_block_write(a, n, reply); return;
    default: return;  // unknown: no acknowledge
  }
  reply.push_back(kAck);
}

// Frames: count (2 bytes), then per frame the bit count and TDI high, TMS high, TDI low, TMS low, each
// byte sent most significant bit first. The low pair goes first (up to 8 bits), then the high pair's
// remaining bits; TDO is collected most significant bit first into one byte per pair used.
void ProgrammerUnit::shift_frames(const uint8_t* a, size_t n, std::vector<uint8_t>& reply) {
  if (n < 2) return;
  const size_t frames = size_t(a[0]) << 8 | a[1];
  // The host closes the command with one filler byte after the frames.
  if (n != 2 + frames * 5 && n != 3 + frames * 5) return;
  // Every frame's periods in one run, then each frame's TDO from its share.
  Pins pins(*board_);
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* e = a + 2 + f * 5;
    const unsigned bits = std::min<unsigned>(e[0], 16);
    // Each lane's first bit is its byte's most significant one.
    const uint64_t tdi = reversed[e[3]] | unsigned(reversed[e[1]]) << 8, tms = reversed[e[4]] | unsigned(reversed[e[2]]) << 8;
    if (bits) pins.bits.push(tms, tdi, bits);
  }
  const TckBits& out = pins.run();
  size_t at = 0;
  reply.reserve(reply.size() + 2 * frames + 1);
  for (size_t f = 0; f < frames; ++f) {
    const unsigned bits = std::min<unsigned>(a[2 + f * 5], 16);
    // The frame's TDO bits, the first at bit 0; each byte of the reply holds its share first bit highest.
    const size_t w = at / 64;
    const unsigned sh = unsigned(at % 64);
    uint64_t x = bits ? out.tdo[w] >> sh : 0;
    if (sh + bits > 64) x |= out.tdo[w + 1] << (64 - sh);
    at += bits;
    const unsigned first = std::min(bits, 8u), second = bits - first;
    const uint8_t got0 = uint8_t(reversed[x & ((1u << first) - 1)] >> (8 - first));
    const uint8_t got1 = second ? uint8_t(reversed[(x >> 8) & ((1u << second) - 1)] >> (8 - second)) : 0;
    if (bits <= 8) {
      reply.push_back(0);
      reply.push_back(got0);
    } else {
      reply.push_back(got0);
      reply.push_back(got1);
    }
    ++counters.frames_shifted;
  }
  reply.push_back(kAck);
}

// Address (4), count (4), data: written through Nexus from the selected OnCE TAP (left in
// Run-Test/Idle). Reply: status word (0 done, 1 Nexus error, 2 malformed), bytes written (two words),
// the last RWCS (two words).
void ProgrammerUnit::nexus_block_write(const uint8_t* a, size_t n, std::vector<uint8_t>& reply) {
  uint16_t status = 0;
  uint32_t written = 0, rwcs = 0;
  const uint32_t addr = n >= 8 ? be32(a) : 0, count = n >= 8 ? be32(a + 4) : 0;
  if (n < 8 || n != 8 + size_t(count)) {
    status = 2;
  } else if (count > 0) {
    NexusPort nx(*board_);
    const uint8_t* d = a + 8;
    auto transfer = [&](uint32_t at, unsigned size, uint32_t words) {
      nx.write(kRwa, at);
      nx.write(kRwcs, kRwcsAc | kRwcsRw | (size == 4 ? 2u : size == 2 ? 1u : 0u) << 27 | words << 2);
      const uint32_t start = written;
      for (uint32_t w = 0; w < words; ++w) {
        uint32_t v = 0;
        for (unsigned k = 0; k < size; ++k) v |= uint32_t(d[start + w * size + k]) << (8 * k);
        nx.write(kRwd, v);
      }
      rwcs = nx.read(kRwcs);
      // CNT stops at the access that failed: what went before it was written.
      const uint32_t left = (rwcs & kRwcsErr) ? (rwcs >> 2) & 0x3FFF : 0;
      written = start + (words - std::min(left, words)) * size;
      return !(rwcs & kRwcsErr);
    };
    bool ok = true;
    while (ok && written < count && ((addr + written) & 3)) ok = transfer(addr + written, 1, 1);
    while (ok && count - written >= 4)
      ok = transfer(addr + written, 4, std::min<uint32_t>((count - written) / 4, 0x3FFF));
    while (ok && written < count) ok = transfer(addr + written, 1, 1);
    status = ok ? 0 : 1;
  }
  put_word(reply, status);
  put_word(reply, uint16_t(written >> 16));
  put_word(reply, uint16_t(written));
  put_word(reply, uint16_t(rwcs >> 16));
  put_word(reply, uint16_t(rwcs));
  reply.push_back(kAck);
}

void ProgrammerUdpFace::receive(const std::string& ip, const uint8_t* d, size_t n,
                                std::vector<std::vector<uint8_t>>& out) {
  if (n < 5 || !unit_.powered()) return;
  const uint16_t op = uint16_t(d[0] << 8 | d[1]);
  const uint16_t block = uint16_t(d[2] << 8 | d[3]);
  const uint8_t group = d[4];
  auto answer = [&](uint16_t opcode, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> r{uint8_t(opcode >> 8), uint8_t(opcode), uint8_t(block >> 8), uint8_t(block)};
    r.insert(r.end(), tail.begin(), tail.end());
    out.push_back(std::move(r));
  };
  if (op == 3 && group == 1 && n >= 12 && d[5] == 0x20 && std::equal(d + 6, d + 12, "Server")) {
    std::vector<uint8_t> tail{1, 0x20};
    put_text(tail, unit_.discovery_text());
    answer(3, tail);
    return;
  }
  if (op != 3 && op != 7) return;
  if (generation_ != unit_.restart_generation()) {  // a restarted unit forgot its owner and its cache
    generation_ = unit_.restart_generation();
    owner_.clear();
    cached_ = false;
  }
  if (op == 7 || owner_.empty()) {
    if (owner_ != ip) cached_ = false;
    owner_ = ip;
  } else if (owner_ != ip) {
    answer(6, {});
    return;
  }
  if (cached_ && block == cached_block_) {
    ++unit_.counters.cached_replies;
    answer(4, {});
    if (cached_has_data_) answer(3, cached_data_);
    return;
  }
  answer(4, {});
  std::vector<uint8_t> reply;
  const bool has_reply = unit_.execute(group, d + 5, n - 5, reply);
  const uint64_t gen = unit_.restart_generation();
  std::vector<uint8_t> data{group, n > 5 ? d[5] : uint8_t(0)};
  data.insert(data.end(), reply.begin(), reply.end());
  if (has_reply) answer(3, data);
  if (gen != generation_) return;  // the command restarted the unit: nothing is kept
  cached_ = true;
  cached_block_ = block;
  cached_has_data_ = has_reply;
  cached_data_ = std::move(data);
}

void ProgrammerSerialFace::receive(const uint8_t* d, size_t n, uint64_t now_us, std::vector<uint8_t>& out) {
  if (!unit_.powered()) {
    frame_.clear();
    return;
  }
  if (n == 0) return;
  bytes_in_ += n;
  // A chunk read at once came down the wire one byte after the other, behind any still on it: a host
  // held up between two chunks of a long write leaves the wire quiet only once the first has gone out.
  last_us_ = std::max(last_us_, now_us) + (uint64_t(n) * 10'000'000 + baud_ - 1) / baud_;
  const size_t before = out.size();
  // Byte by byte until the frame's length is known, then up to its end at once: complete() has
  // nothing to decide in between.
  for (size_t i = 0; i < n;) {
    size_t need = 1;
    if (!frame_.empty() && (frame_[0] != 0 || frame_.size() >= 3)) {
      const size_t length = frame_[0] != 0 ? frame_[0] : size_t(frame_[1]) << 8 | frame_[2];
      need = length + 1 - frame_.size();
    }
    const size_t take = std::min(need, n - i);
    frame_.insert(frame_.end(), d + i, d + i + take);
    i += take;
    complete(out);
  }
  bytes_out_ += out.size() - before;
}

void ProgrammerSerialFace::line_quiet(uint64_t now_us) {
  if (frame_.empty() || now_us < last_us_ || now_us - last_us_ <= gap_us_) return;
  ++unit_.counters.bad_frames;  // a frame broken off: the next byte starts a new one
  frame_.clear();
}

uint64_t ProgrammerSerialFace::quiet_left_us(uint64_t now_us) const {
  if (frame_.empty()) return 0;
  const uint64_t ends = last_us_ + gap_us_ + 1;
  return ends > now_us ? ends - now_us : 0;
}

void ProgrammerSerialFace::complete(std::vector<uint8_t>& out) {
  const bool is_long = frame_[0] == 0;
  if (is_long && frame_.size() < 3) return;
  const size_t length = is_long ? size_t(frame_[1]) << 8 | frame_[2] : frame_[0];
  const size_t head = is_long ? 3 : 1;
  if (length < head + 1 || length + 1 > max_frame) {  // no room for the group byte, or too long
    ++unit_.counters.bad_frames;
    frame_.clear();
    return;
  }
  if (frame_.size() < length + 1) return;
  const uint8_t* body = frame_.data() + head;
  const size_t body_n = length - head;
  if (programmer_crc8(body, body_n) != frame_[length]) {
    ++unit_.counters.bad_frames;
    frame_.clear();
    return;
  }
  std::vector<uint8_t> reply;
  const bool has_reply = unit_.execute(body[0], body + 1, body_n - 1, reply);
  frame_.clear();
  if (!has_reply) return;
  if (!reply.empty() && reply.size() < 256) {
    out.push_back(uint8_t(reply.size()));
  } else {
    out.push_back(0);
    out.push_back(uint8_t(reply.size() >> 8));
    out.push_back(uint8_t(reply.size()));
  }
  out.insert(out.end(), reply.begin(), reply.end());
}

}  // namespace zdb::sim
