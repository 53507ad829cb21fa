// libFuzzer harness: what a stand-alone programmer sends back, over UDP (discovery replies, ACK, NAK and
// DATA datagrams for the block in flight or another, from the unit or another sender) and over a serial
// line (length-prefixed replies, short, long, cut off), built from the input, through the programmer
// link's discovery, open, identity, status, MAC and counter reads, and the exchanges that act: memory
// writes, block erases, a reset, and the debugger's port, JTAG and command packets through the unit.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/byte_source.h"
#include "links/jtag_frames.h"
#include "links/sap_discovery.h"
#include "links/sap_ethernet.h"
#include "links/sap_interface.h"
#include "links/sap_serial.h"
#include "links/usb_cable.h"
#include "shell/command_services.h"
#include "shell/startup.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"

namespace {

using namespace zdb;

constexpr const char* unit_ip = "127.0.0.2";

std::string discovery_text(fuzz::byte_source& in) {
  std::string t = in.rarely(8) ? in.text(12, "QVN,0123") : "QVN";
  const unsigned fields = in.below(14);
  for (unsigned i = 0; i < fields; ++i)
    t += "," + (in.flag() ? std::to_string(in.u32() >> in.below(32)) : in.text(20, "ABCxyz 0123456789:-,"));
  return t;
}

// The next reply of the unit, made when the link waits for one, so that it may name the block in flight.
class unit_endpoint final : public platform::UdpEndpoint {
 public:
  fuzz::byte_source* in = nullptr;
  unsigned left = 0;
  uint16_t local_port() const override { return 4369; }
  bool send_to(const std::string&, uint16_t, const uint8_t*, size_t) override { return true; }
  void set_broadcast(bool) override {}
  platform::UdpReceive receive(uint8_t* buffer, size_t capacity, uint64_t deadline_us, size_t& length,
                               platform::UdpSource& from) override {
    auto& clock = platform::clock();
    if (left == 0 || in->rarely(10)) {
      const uint64_t now = clock.now_us();
      if (deadline_us > now) clock.pass_us(deadline_us - now);
      return platform::UdpReceive::TimedOut;
    }
    --left;
    if (in->rarely(32)) return in->flag() ? platform::UdpReceive::Failed : platform::UdpReceive::Oversize;
    from.ip = in->rarely(8) ? "127.0.0.9" : unit_ip;
    from.port = 8738;
    std::vector<uint8_t> d;
    const uint16_t op = in->pick<uint16_t>({links::udp_op_data, links::udp_op_ack, links::udp_op_data,
                                            links::udp_op_nak, links::udp_op_take_over, 9});
    const uint16_t block = in->rarely(6) ? in->u16() : links::ethernet_state().block_number;
    d = {uint8_t(op >> 8), uint8_t(op), uint8_t(block >> 8), uint8_t(block), in->u8(), in->u8()};
    if (in->flag()) {
      const std::string t = discovery_text(*in);
      d.insert(d.end(), t.begin(), t.end());
    } else {
      const auto b = in->bytes(in->rarely(16) ? 1600 : 40);
      d.insert(d.end(), b.begin(), b.end());
    }
    if (in->rarely(12)) d.resize(in->below(uint32_t(d.size()) + 1));
    if (d.size() > capacity) return platform::UdpReceive::Oversize;
    length = d.size();
    std::copy(d.begin(), d.end(), buffer);
    return platform::UdpReceive::Datagram;
  }
};

class unit_stack final : public platform::UdpStack {
 public:
  fuzz::byte_source* in = nullptr;
  unsigned replies = 0;
  std::unique_ptr<platform::UdpEndpoint> open(const std::string&, uint16_t, bool, std::string&) override {
    auto e = std::make_unique<unit_endpoint>();
    e->in = in;
    e->left = replies;
    return e;
  }
};

// A serial line whose input holds the unit's replies, queued after each frame the host writes.
class unit_line final : public platform::SerialDevice {
 public:
  fuzz::byte_source* in = nullptr;
  std::deque<uint8_t> input;
  unsigned replies = 0;
  bool configure(const platform::SerialSettings&) override { return true; }
  uint32_t baud() const override { return 115200; }
  bool write(const uint8_t*, size_t) override {
    if (replies == 0) return true;
    --replies;
    std::vector<uint8_t> body;
    if (in->flag()) {
      const std::string t = discovery_text(*in);
      body.assign(t.begin(), t.end());
    } else {
      body = in->bytes(in->rarely(16) ? 600 : 40);
    }
    uint32_t n = uint32_t(body.size());
    if (in->rarely(10)) n = in->u16();  // a length that does not fit what follows
    if (n < 256 && n != 0 && !in->rarely(8)) {
      input.push_back(uint8_t(n));
    } else {
      input.push_back(0), input.push_back(uint8_t(n >> 8)), input.push_back(uint8_t(n));
    }
    size_t keep = body.size();
    if (in->rarely(10)) keep = in->below(uint32_t(keep) + 1);  // cut off
    input.insert(input.end(), body.begin(), body.begin() + long(keep));
    return true;
  }
  size_t read(uint8_t* data, size_t capacity) override {
    size_t n = 0;
    while (n < capacity && !input.empty()) data[n++] = input.front(), input.pop_front();
    return n;
  }
  size_t input_waiting() override { return input.size(); }
  size_t output_waiting() override { return 0; }
  void flush_input() override { input.clear(); }
  void flush_output() override {}
  bool set_rts(bool) override { return true; }
  bool set_dtr(bool) override { return true; }
  bool modem_lines(bool& rts, bool& dtr) override { return rts = dtr = false, true; }
  int line_errors() override { return 0; }
  bool wait_input(uint64_t deadline_us) override {
    if (!input.empty()) return true;
    auto& clock = platform::clock();
    const uint64_t now = clock.now_us();
    if (deadline_us > now) clock.pass_us(deadline_us - now);
    return false;
  }
  bool drain(uint64_t) override { return true; }
};

class line_stack final : public platform::SerialStack {
 public:
  fuzz::byte_source* in = nullptr;
  unsigned replies = 0;
  std::unique_ptr<platform::SerialDevice> open(const std::string&, std::string&) override {
    auto line = std::make_unique<unit_line>();
    line->in = in;
    line->replies = replies;
    return line;
  }
};

void read_everything() {
  std::string text;
  links::sap_read_identity(text, 255);
  links::sap_read_firmware_version(text, 255);
  links::sap_read_time_counter_a(text, 10);
  links::sap_query_text(text, 60);
  links::sap_read_mac_text(text);
  links::sap_read_status(1);
  links::sap_check_success();
  links::sap_reply_u32();
  links::sap_reply_byte();
  links::sap_reply_text();
}

// What acts on the unit and the board behind it, each exchange meeting whatever the unit sends back.
void act_on_the_unit(fuzz::byte_source& in) {
  const std::vector<uint8_t> bytes = in.bytes(in.rarely(8) ? 1200 : 64);
  links::sap_write_memory(in.u32(), uint16_t(bytes.size()), bytes.data());
  links::sap_erase_block(in.u8());
  links::sap_check_success();
  links::usb_cable_packets* p = links::open_programmer_packets();
  p->detect_interface_hardware(in.u16());
  for (unsigned i = in.below(8); i > 0; --i) {
    switch (in.below(6)) {
      case 0: p->read_port(uint16_t(p->port_base + in.below(3))); break;
      case 1: p->write_port(uint16_t(p->port_base + in.below(3)), in.u8()); break;
      case 2: {
        const std::vector<uint8_t> command = in.bytes(24);
        p->put_bytes(command.data(), command.size());
        p->end_command(in.u8());
        p->receive_status();
        p->receive_word();
        break;
      }
      case 3: p->read_cable_word(in.u16()); break;
      case 4: links::shift_once_frame(in.u16(), in.u16(), uint8_t(1 + in.below(16))); break;
      default: links::shift_once_frame_capture(in.u16(), in.u16(), uint8_t(1 + in.below(16))); break;
    }
  }
  links::close_programmer_packets();
  if (in.rarely(8)) links::sap_reset(in.below(50));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static links::no_cable_recovery no_recovery;  // a failed link only stays failed
  links::cable_recovery.install(no_recovery);
  static links::no_firmware_offer no_offer;
  links::firmware_offer.install(no_offer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::FakeClock clock;
  platform::set_clock(&clock);
  shell::install_text_layer_alone();  // no window: the lines reach the log
  fuzz::byte_source in(data, size);
  links::reset_sap_state();
  links::reset_ethernet_state();
  links::reset_serial_state();
  links::sap_set_all_timeouts(int32_t(in.below(3000)));
  if (in.flag()) {
    unit_stack stack;
    stack.in = &in;
    stack.replies = in.below(40);
    platform::set_udp_stack(&stack);
    links::ethernet_start_with(0, 8738, "127.255.255.255");
    links::sap_discover();
    if (links::sap_open_ip(unit_ip, 8738) == links::sap_ok) {
      read_everything();
      act_on_the_unit(in);
    }
    links::sap_close();
    links::ethernet_stop();
    platform::set_udp_stack(nullptr);
  } else {
    line_stack stack;
    stack.in = &in;
    stack.replies = in.below(16);
    platform::set_serial_stack(&stack);
    if (links::sap_open_serial(1) == links::sap_ok) {
      links::set_serial_line_paced(in.rarely(4));
      read_everything();
      act_on_the_unit(in);
    }
    links::sap_close();
    platform::set_serial_stack(nullptr);
  }
  links::reset_sap_state();
  return 0;
}
