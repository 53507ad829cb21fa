#include "links/cable_frames.h"

#include <algorithm>
#include <array>

#include "links/cable_link.h"
#include "links/sap_interface.h"
#include "links/usb_link.h"

namespace zdb::links {
namespace {
constexpr size_t batch_cable = 200;
constexpr uint32_t reply_timeout_ms = 3000;
// A USB packet to the unit carries at most wdusb_max_payload bytes: 204 frames, or a block write of
// 1 KB. Over UDP and the serial line the unit takes commands of up to 8 KB and the host's reply
// buffer holds 8 KB: a command of 1,600 frames (8,004 bytes, 3,201 back) or a block write of 4 KB
// does the work of eight, and every exchange costs both processes a wake-up.
constexpr size_t batch_programmer_usb = 204, batch_programmer_wide = 1600;
constexpr uint32_t block_max_usb = 1024, block_max_wide = 4096;
static_assert(4 + 5 * batch_programmer_usb <= wdusb_max_payload && 10 + block_max_usb <= wdusb_max_payload);
static_assert(4 + 5 * batch_programmer_wide + 1 < sap_reply_capacity &&
              2 * batch_programmer_wide + 1 < sap_reply_capacity);

bool programmer_on_usb() { return sap_state().sap_link_type == sap_link_usb; }

constexpr std::array<uint8_t, 256> make_reverse_table() {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i)
      if (b & (1u << i)) t[b] |= uint8_t(1u << (7 - i));
  return t;
}
constexpr std::array<uint8_t, 256> reversed = make_reverse_table();

uint8_t reverse8(uint8_t b) { return reversed[b]; }

uint16_t decode_programmer_reply(uint8_t bit_count) {
  const uint8_t b1 = reverse8(cable_receive_status());
  const uint8_t b2 = reverse8(cable_receive_status());
  if (bit_count <= 8) return uint16_t(b2 << 8);
  const int n = bit_count > 16 ? 16 : bit_count;
  return uint16_t(((uint32_t(b2) >> (16 - n)) << (24 - n)) | (uint32_t(b1) << (16 - n)));
}

// One command per batch: 7, 5, the entry count, five bytes per entry; the reply follows per entry.
// A batch the link did not carry whole ends the shift: what follows it was built on its effect.
bool send_batches(std::span<interface_queue_entry> frames, bool programmer) {
  const size_t batch = !programmer ? batch_cable : programmer_on_usb() ? batch_programmer_usb : batch_programmer_wide;
  bool carried = true;
  {
    const cable_recovery_hold hold;
    for (size_t first = 0; carried && first < frames.size(); first += batch) {
      const auto part = frames.subspan(first, std::min(batch, frames.size() - first));
      const size_t n = part.size();
      std::array<uint8_t, 4 + 5 * std::max(batch_cable, batch_programmer_wide)> command;
      size_t at = 0;
      for (uint8_t b : {uint8_t(7), uint8_t(5), uint8_t(n >> 8), uint8_t(n & 0xFF)}) command[at++] = b;
      for (const auto& e : part) {
        command[at++] = e.bit_count;
        const uint8_t dh = uint8_t(e.data >> 8), dl = uint8_t(e.data), th = uint8_t(e.tms_bits >> 8),
                      tl = uint8_t(e.tms_bits);
        const uint8_t order[4] = {dh, programmer ? th : dl, programmer ? dl : th, tl};
        for (uint8_t b : order) command[at++] = programmer ? reverse8(b) : b;
      }
      cable_put_bytes(command.data(), at);
      cable_end_command_long(0, reply_timeout_ms);
      for (auto& e : part) {
        if (programmer) {
          e.data = decode_programmer_reply(e.bit_count);
        } else {
          const uint8_t hi = cable_receive_status();
          e.data = uint16_t(hi << 8 | cable_receive_status());
        }
      }
      carried = cable_link_alive();
    }
  }
  // The recovery may reopen the port and replace the link, so it runs once the shift has ended.
  if (!carried) cable_check_link();
  return carried;
}
}  // namespace

bool UsbCableFrames::shift_frames(std::span<interface_queue_entry> frames) { return send_batches(frames, false); }

bool ProgrammerFrames::shift_frames(std::span<interface_queue_entry> frames) { return send_batches(frames, true); }

bool ProgrammerFrames::write_block(uint32_t address, const uint8_t* bytes, uint32_t count) {
  const uint32_t block_max = programmer_on_usb() ? block_max_usb : block_max_wide;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = std::min<uint32_t>(count - done, block_max);
    const uint32_t a = address + done;
    const uint8_t head[10] = {7, 0x20, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
                              uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    cable_put_bytes(head, sizeof head);
    cable_put_bytes(bytes + done, n - 1);
    cable_end_command_long(bytes[done + n - 1], reply_timeout_ms);
    done += n;
    // A chunk that did not arrive, or whose five reply words did not, ends the block as failed.
    if (!cable_check_link()) return false;
    for (int r = 0; r < 5; ++r) cable_receive_reply();
    if (!cable_check_link()) return false;
  }
  return true;
}

}  // namespace zdb::links
