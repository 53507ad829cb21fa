#include "sim/usb_cable_sim.h"

#include "sim/flash_file.h"

#include <algorithm>
#include <map>

#include "sim/sim_cable.h"

namespace zdb::sim {
namespace {

constexpr uint8_t ack = 0xEE;
constexpr size_t transfer = 256;

void put_word(std::vector<uint8_t>& r, uint16_t w) {
  r.push_back(uint8_t(w >> 8));
  r.push_back(uint8_t(w));
}

// The boot code's CRC-8: polynomial 0x07, start 0, bit by bit.
uint8_t crc8_step(uint8_t crc, uint8_t b) {
  crc ^= b;
  for (int i = 0; i < 8; ++i) crc = uint8_t(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  return crc;
}

}  // namespace

SimUsbCable::SimUsbCable(std::shared_ptr<Board> board, std::string version, std::string update_version)
    : board_(std::move(board)) {
  faults.drop_ack_on_value = board_->config().cable_drop_on_value;
  faults.corrupt_reply_on_value = board_->config().cable_corrupt_on_value;
  // Each image: a programmed word at its start, the version at +0x58 ("3", ".", "1", "2" for 3.12),
  // the marker and the CRC-8 in its last two bytes.
  const auto image = [&](uint16_t base, std::string v) {
    v.resize(3, '0');
    memory[base] = 0x12;
    memory[base + 1] = 0x34;
    memory[base + 0x58] = uint8_t(v[0]);
    memory[base + 0x59] = '.';
    memory[base + 0x5A] = uint8_t(v[1]);
    memory[base + 0x5B] = uint8_t(v[2]);
    memory[base + 0x3FFE] = update_marker;
    uint8_t crc = 0;
    for (int a = base + 0x3FFE; a >= base; --a) crc = crc8_step(crc, memory[size_t(a)]);
    memory[base + 0x3FFF] = crc;
  };
  image(original_area, version);
  if (!update_version.empty()) image(update_area, update_version);
  power_on();
}

uint8_t SimUsbCable::update_area_crc() const {
  uint8_t crc = 0;
  for (int a = update_area + 0x3FFE; a >= update_area; --a) crc = crc8_step(crc, memory[size_t(a)]);
  return crc;
}

bool SimUsbCable::update_area_valid() const {
  return memory[update_area + 0x3FFE] == update_marker && memory[update_area + 0x3FFF] == update_area_crc();
}

void SimUsbCable::power_on() {
  powered_ = true;
  running_update_ = update_area_valid();
}

std::string SimUsbCable::running_version() const {
  const uint16_t base = running_update_ ? update_area : original_area;
  return {char(memory[base + 0x58]), char(memory[base + 0x5A]), char(memory[base + 0x5B])};
}

// Each frame: bit count, TDI high, TDI low, TMS high, TMS low; bits go out least significant first.
// The reply word holds the captured TDO bits, the first one at bit 16 - count, as a parallel shifter
// leaves them.
void SimUsbCable::shift(const uint8_t* a, size_t n, std::vector<uint8_t>& reply) {
  if (n < 2) return;
  const size_t frames = size_t(a[0]) << 8 | a[1];
  // The host's packet ends with one filler byte after the frames.
  if (n < 2 + frames * 5 || n > 3 + frames * 5) return;
  reply.push_back(ack);
  Board& b = *board_;
  const uint8_t base = uint8_t(0x74 | (b.read_data() & 0x08));
  uint16_t previous_tdi = 0;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* e = a + 2 + f * 5;
    const unsigned bits = std::min<unsigned>(e[0], 16);
    const uint16_t tdi = uint16_t(e[1] << 8 | e[2]), tms = uint16_t(e[3] << 8 | e[4]);
    if (f > 0 && bits == 16 && a[2 + (f - 1) * 5] == 16) shifted_values_.push_back(uint32_t(tdi) << 16 | previous_tdi);
    previous_tdi = tdi;
    uint16_t got = 0;
    if (bits) {
      const uint64_t tms_bits = tms, tdi_bits = tdi;
      uint64_t tdo = 0;
      b.tck_run(base, &tms_bits, &tdi_bits, bits, &tdo);
      got = uint16_t(tdo << (16 - bits));
      edges_ += bits;
    }
    b.write_data(base);
    put_word(reply, got);
    ++counters.frames;
  }
}

void SimUsbCable::execute(const uint8_t* p, size_t n, std::vector<uint8_t>& reply) {
  if (faults.unplugged || !powered_ || n == 0) return;
  const size_t first = reply.size();
  const uint64_t start = board_->now_ns();
  const uint64_t saved_access = board_->config().port_access_ns;
  board_->config().port_access_ns = 0;  // the cable's own pin timing is the TCK rate below
  edges_ = 0;
  shifted_values_.clear();
  const auto mem_word = [&](uint16_t a) {
    if (faults.erased && (a & 0x3FFF) >= 0x3FFE) return uint16_t(0xFFFF);
    return uint16_t(memory[a] << 8 | memory[uint16_t(a + 1)]);
  };
  if (p[0] == 7 && n >= 2) {
    switch (p[1]) {
      case 0:
        reply.push_back(ack);
        put_word(reply, board_->read_status());
        break;
      case 1:
        if (n >= 3) board_->write_data(p[2]), reply.push_back(ack);
        break;
      case 2:
        if (n >= 3) board_->write_control(p[2]), reply.push_back(ack);
        break;
      case 5: shift(p + 2, n - 2, reply); break;
      case 10:
        if (n >= 3) clock_value_ = p[2], reply.push_back(ack);
        break;
      case 0x8A:
      case 0x8B:
      case 0x8C:
      case 0x8E:
      case 0x8F:
      case 0x90: update_command(p, n, reply); break;
      case 0x95:
        reply.push_back(ack);
        put_word(reply, update_area_crc());
        break;
      case 0xFF: ++counters.resyncs, reply.push_back(ack); break;
      default: break;  // unknown commands are not answered
    }
  } else if (p[0] == 4 && n == 4 && p[3] >= 2 && p[3] <= 128 && p[3] % 2 == 0) {
    const uint16_t a = uint16_t(p[1] << 8 | p[2]);
    reply.push_back(ack);
    for (unsigned i = 0; i < p[3]; i += 2) put_word(reply, mem_word(uint16_t(a + i)));
  }
  board_->config().port_access_ns = saved_access;
  const uint64_t cost = packet_cost_ns + edges_ * 2 * tck_half_period_ns() + faults.reply_delay_us * 1000;
  const uint64_t end = start + cost;
  if (board_->now_ns() < end) board_->advance(end - board_->now_ns());
  const auto k = int64_t(counters.packets++);
  if (reply.size() > first) {
    if (k == faults.wrong_ack_at) reply[first] = 0xEF;
    if (k == faults.short_reply_at) reply.pop_back();
    if (k == faults.drop_ack_at) reply.erase(reply.begin() + long(first));
    const auto shifted = [&](int64_t& value) {
      const bool hit = value >= 0 && std::find(shifted_values_.begin(), shifted_values_.end(), uint32_t(value)) !=
                                         shifted_values_.end();
      if (hit) value = -1;
      return hit;
    };
    if (shifted(faults.corrupt_reply_on_value))
      for (size_t i = first + 1; i < reply.size(); ++i) reply[i] = uint8_t(~reply[i]);
    if (shifted(faults.drop_ack_on_value)) reply.erase(reply.begin() + long(first));
  }
}

// The boot code's update commands. Erase and program work only while the original firmware runs
// (the update area is not the code running); programming only clears bits.
void SimUsbCable::update_command(const uint8_t* p, size_t n, std::vector<uint8_t>& reply) {
  const uint8_t code = p[1];
  if (code == 0x8E) {
    if (n != 2) return;
    const std::string v = running_version();
    reply.push_back(ack);
    put_word(reply, uint16_t(uint8_t(v[0]) << 8));
    put_word(reply, uint16_t(uint8_t(v[1]) << 8 | uint8_t(v[2])));
    return;
  }
  const bool cut = ++counters.update_commands[code] == faults.power_cut_nth && code == faults.power_cut_code;
  const auto status = [&](uint16_t w) {
    reply.push_back(ack);
    put_word(reply, w);
  };
  switch (code) {
    case 0x8F:
    case 0x90:
      if (n != 2) return;
      if (cut) break;
      running_update_ = code == 0x90 && update_area_valid();
      if (code == 0x90) ++counters.releases;
      reply.push_back(ack);
      return;
    case 0x8B: {
      if (n != 4) return;
      const unsigned block = unsigned(p[2]) << 8 | p[3];
      if (block < 0x40 || block > 0x5F) return status(1);
      if (running_update_) return status(2);
      if (faults.erase_failures > 0 && !cut) {
        --faults.erase_failures;
        return status(faults.erase_failure_word);
      }
      const size_t at = update_area + (block - 0x40) * 512;
      std::fill_n(memory.begin() + long(at), cut ? 256 : 512, 0xFF);
      ++counters.erases;
      if (cut) break;
      return status(0);
    }
    case 0x8C: {
      static constexpr uint8_t args[6] = {0x00, 0x40, 0x00, 0x0F, 0x80, 0x00};
      if (n != 8 || !std::equal(args, args + 6, p + 2)) return;
      if (cut) break;
      // The erase is confirmed only on a blank area.
      const bool blank = std::all_of(memory.begin() + update_area, memory.begin() + update_area + 0x4000,
                                     [](uint8_t b) { return b == 0xFF; });
      return status(blank ? 0 : 3);
    }
    case 0x8A: {
      if (n < 9 || p[2] != 0 || p[3] != 0 || n != 8 + size_t(p[4])) return;
      const uint32_t a = uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
      const size_t count = p[4];
      if (a < 0xF8000 || a + count > 0xFC000) return status(1);
      if (running_update_) return status(2);
      const size_t done = cut ? count / 2 : count;
      for (size_t i = 0; i < done; ++i) memory[update_area + (a - 0xF8000) + i] &= p[8 + i];
      ++counters.programs;
      if (cut) break;
      return status(0);
    }
    default: return;
  }
  powered_ = false;  // the cut: no reply, nothing more until power_on()
}

// --- byte stream

bool SimCableStream::write(const uint8_t* packet, size_t n) {
  if (cable_.faults.unplugged || n < 4 || packet[0] != 0xAA || packet[1] != 0x55) return false;
  const size_t len = size_t(packet[2]) << 8 | packet[3];
  if (len != n - 4) return false;
  std::vector<uint8_t> reply;
  cable_.execute(packet + 4, len, reply);
  if (head_ == queue_.size()) purge();
  queue_.insert(queue_.end(), reply.begin(), reply.end());
  due_ns_ = cable_.board().now_ns();
  return true;
}

size_t SimCableStream::available() { return cable_.board().now_ns() >= due_ns_ ? queue_.size() - head_ : 0; }

size_t SimCableStream::read(uint8_t* dst, size_t n) {
  const size_t k = std::min(n, available());
  std::copy_n(queue_.begin() + long(head_), k, dst);
  head_ += k;
  if (head_ == queue_.size()) purge();
  return k;
}

// --- the in-process libusb device

uint32_t SimUsbBulk::init() {
  ++inits;
  return platform::usb_ok;
}

std::vector<platform::usb_device_id> SimUsbBulk::list(uint16_t vendor) {
  std::vector<platform::usb_device_id> out;
  if (vendor != 0x1357) return out;
  for (const auto& d : devices)
    if (!d.unplugged()) out.push_back({d.handle, 0x1357, 0x0100});
  return out;
}

uint32_t SimUsbBulk::open(uint32_t handle) {
  close();
  for (auto& d : devices) {
    if (d.handle != handle || d.unplugged()) continue;
    if (d.refuse_access) return platform::usb_no_access;
    ++opens;
    open_ = &d;
    return platform::usb_ok;
  }
  return platform::usb_no_device;
}

bool SimUsbBulk::hold_flash() {
  if (flash_held_ || !clock_board) return true;
  flash_held_ = flash_file_opened(*clock_board);
  return flash_held_;
}

void SimUsbBulk::close() {
  if (open_ && clock_board && flash_held_) flash_file_closed(*clock_board);
  flash_held_ = false;
  open_ = nullptr;
  out_.clear();
  in_.clear();
}

void SimUsbBulk::frame_done() {
  const size_t len = std::min<size_t>(size_t(out_[2]) << 8 | out_[3], 1276);
  const uint8_t* payload = out_.data() + 4;
  frame_payloads.push_back(len);
  std::vector<uint8_t> reply;
  in_due_ns_ = 0;
  const bool identity_query = len == 2 && payload[0] == 1 && payload[1] == 11;
  // A flash file that cannot be read leaves the device answering nothing but who it is.
  if (!identity_query && !hold_flash()) return;
  if (!identity_query && installs_clock && (open_->programmer || open_->cable)) {
    // In use, not just asked who it is: from now on the program waits on this board's time.
    use_board_clock(open_->cable ? open_->cable->board_ptr() : open_->programmer->board_ptr());
  }
  if (identity_query) {
    if (open_->identity.empty()) return;
    reply.assign(open_->identity.begin(), open_->identity.end());
    if (reply.size() > 252) reply.resize(252);
  } else if (open_->programmer) {
    // 0x03 restarts the unit and sends nothing back.
    if (!open_->programmer->execute(payload[0], payload + 1, len - 1, reply)) return;
    if (late_reply_ms) in_due_ns_ = open_->programmer->board().now_ns() + late_reply_ms * 1'000'000;
  } else if (open_->cable) {
    open_->cable->execute(payload, len, reply);
    if (reply.empty()) return;
  } else {
    return;
  }
  if (cut_next_reply && !reply.empty()) reply.pop_back();
  cut_next_reply = false;
  const bool long_frame = reply.size() > 252;
  in_.assign(long_frame ? 1280 : 256, 0);
  in_[0] = long_frame ? 0x88 : 0x99;
  in_[1] = long_frame ? 0xA5 : 0x66;
  in_[2] = uint8_t(reply.size() >> 8);
  in_[3] = uint8_t(reply.size());
  std::copy(reply.begin(), reply.end(), in_.begin() + 4);
  in_pos_ = 0;
}

uint32_t SimUsbBulk::bulk(uint8_t endpoint, uint8_t* data, size_t size, size_t& transferred, uint32_t timeout_ms) {
  transferred = 0;
  if (!open_ || open_->unplugged()) return platform::usb_no_device;
  if (endpoint == 0x02) {
    out_.insert(out_.end(), data, data + size);
    transferred = size;
    if (out_.size() >= transfer) {
      const bool long_frame = out_[0] == 0xBB && out_[1] == 0x66;
      const bool short_frame = out_[0] == 0xAA && out_[1] == 0x55;
      if (!long_frame && !short_frame) out_.clear();
      else if (short_frame || out_.size() >= 5 * transfer) {
        frame_done();
        out_.clear();
      }
    }
    return platform::usb_ok;
  }
  if (endpoint != 0x81) return platform::usb_no_device;
  auto board = open_->cable ? open_->cable->board_ptr() : open_->programmer ? open_->programmer->board_ptr() : clock_board;
  // Where board time passes the core may run, from the flash as the file holds it.
  if (in_pos_ < in_.size() && in_due_ns_ && board) {
    if (!hold_flash()) return platform::usb_no_device;
    // A late reply: it is there once its time has come, else the read waits its time-out for nothing.
    const uint64_t now = board->now_ns(), limit = now + uint64_t(timeout_ms) * 1'000'000;
    if (in_due_ns_ > limit) {
      board->advance(limit - now);
      return platform::usb_timeout;
    }
    if (in_due_ns_ > now) board->advance(in_due_ns_ - now);
    in_due_ns_ = 0;
  }
  if (fail_next_read || in_pos_ >= in_.size()) {
    fail_next_read = false;
    in_.clear();
    in_pos_ = 0;
    if (board && !hold_flash()) return platform::usb_no_device;
    if (board) board->advance(uint64_t(timeout_ms) * 1'000'000);
    return platform::usb_timeout;
  }
  const size_t k = std::min(size, in_.size() - in_pos_);
  std::copy(in_.begin() + long(in_pos_), in_.begin() + long(in_pos_ + k), data);
  in_pos_ += k;
  transferred = k;
  return platform::usb_ok;
}

SimUsbBulk* sim_usb_bulk(const std::string& device) {
  static std::map<std::string, std::unique_ptr<SimUsbBulk>> seams;
  auto board = sim_board(device);
  if (!board) return nullptr;
  auto& seam = seams[device];
  if (!seam || seam->clock_board != board) {
    seam = std::make_unique<SimUsbBulk>();
    seam->clock_board = board;
    seam->devices.push_back({0x0102, "QVN,USB-TB-PPCNEXUS,SIM00001", std::make_shared<SimUsbCable>(board), nullptr});
    auto unit = std::make_shared<ProgrammerUnit>(board, 1);
    unit->identity.identity = "QVN,1,SIMU0001";
    seam->devices.push_back({0x0103, unit->identity.identity, nullptr, unit});
  }
  return seam.get();
}

SimUsbBulk* sim_program_usb_bulk(const std::string& device) {
  SimUsbBulk* seam = sim_usb_bulk(device);
  if (seam) seam->installs_clock = true;
  return seam;
}

}  // namespace zdb::sim
