// The USB cable's packet library, the libusb link's frames and lists, and the simulated cable.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "tests/common/test_wiring.h"
#include "links/cable_frames.h"
#include "links/frame_transport.h"
#include "links/ftdi_binding.h"
#include "links/jtag_frames.h"
#include "links/port_link.h"
#include "links/port_release.h"
#include "links/port_table.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "links/usb_link.h"
#include "platform/usb_bulk.h"
#include "shell/app_state.h"
#include "shell/messages.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"
#include "tests/links/cable_stream_io.h"
#include "tests/links/sap_fixture.h"

using namespace zdb;

namespace {

// Wires a simulated board to a simulated cable through StreamIo, with the packet library on top.
// Members are built in declaration order, each from an earlier one, so board must stay first.
// SetUp installs the board-driven clock and the output window and resets the wire and libusb
// state. TearDown undoes all of these so no test's state reaches the next.
class UsbCable : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock(&clock);
    shell::reset_output_state();
    shell::command_output.install(window);
    links::reset_wire(1);
    links::reset_wdusb();
  }
  void TearDown() override {
    links::reset_wire(1);
    platform::set_usb_bulk(nullptr);  // a test's own seam may be gone already
    links::reset_wdusb();
    platform::set_clock(nullptr);
    zdb::shell::command_output.install(zdb::test::no_window());
  }
  std::vector<std::string> lines() { return shell::output_state.output.lines(); }

  std::shared_ptr<sim::Board> board = sim::Board::create("mpc5554");
  sim::SimBoardClock clock{board};
  sim::SimUsbCable cable{board};
  saptest::StreamIo io{cable};
  links::usb_cable_packets packets{links::family_usb_cable, &io};
  saptest::NullWindow window;
};

TEST_F(UsbCable, FramesGoInPacketsOfTwoHundredAndEachReplyComesBack) {
  links::set_cable_link(&packets);
  for (size_t count : {size_t(450), size_t(400)}) {
    // Counters are zeroed for each count. 450 frames need packets of 200, 200 and 50, so 3, and
    // 400 need exactly 2.
    cable.counters = {};
    std::vector<links::interface_queue_entry> frames(count, {.bit_count = 5, .data = 0x1F, .tms_bits = 0x01});
    EXPECT_TRUE(links::UsbCableFrames().shift_frames(frames));
    EXPECT_EQ(cable.counters.packets, count == 450 ? 3u : 2u);
    EXPECT_EQ(cable.counters.frames, count);
    EXPECT_NE(packets.link_ok, 0);
  }
}

// A reply that reaches the host a few bytes at a time (as a USB cable's packets arrive) reads the same
// as one that is there at once: the OnCE status and IDCODE scans of both shifts agree, bit for bit.
TEST_F(UsbCable, AReplyThatArrivesAFewBytesAtATimeReadsAsOneThatIsThereAtOnce) {
  // Lets the stream out two bytes per availability check, never more than the underlying stream
  // holds. The reader must therefore poll many times to assemble one reply.
  struct TrickleIo : saptest::StreamIo {
    using StreamIo::StreamIo;
    size_t released = 0;
    size_t available() override {  // each look lets two more bytes through
      released = std::min(released + 2, StreamIo::available());
      return released;
    }
    // Reads no more than was released and subtracts what it took, so the next check starts from
    // the leftover plus two.
    size_t read(uint8_t* d, size_t n) override {
      const size_t k = StreamIo::read(d, std::min(n, released));
      released -= k;
      return k;
    }
  };
  // Runs the same frame list over the given link and returns each frame's data after the shift,
  // which now holds the bits captured from the board.
  const auto shift = [](links::usb_cable_packets& link) {
    links::set_cable_link(&link);
    // Test-Logic-Reset, then the IDCODE scan: 32 bits captured in two frames, then 300 more frames.
    std::vector<links::interface_queue_entry> frames = {{.bit_count = 6, .data = 0, .tms_bits = 0x1F},
                                                        {.bit_count = 4, .data = 0, .tms_bits = 0x02},
                                                        {.bit_count = 16, .data = 0, .tms_bits = 0},
                                                        {.bit_count = 16, .data = 0, .tms_bits = 0x8000}};
    for (int k = 0; k < 300; ++k) frames.push_back({.bit_count = 9, .data = uint16_t(k), .tms_bits = 0});
    EXPECT_TRUE(links::UsbCableFrames().shift_frames(frames));
    std::vector<uint16_t> out;
    for (const auto& e : frames) out.push_back(e.data);
    return out;
  };
  const auto whole = shift(packets);
  // A second board and cable of the same model, so the trickled shift starts from the same fresh
  // state as the first.
  std::shared_ptr<sim::Board> twin_board = sim::Board::create("mpc5554");
  sim::SimUsbCable twin_cable{twin_board};
  TrickleIo trickle{twin_cable};
  links::usb_cable_packets trickled{links::family_usb_cable, &trickle};
  const auto dribbled = shift(trickled);
  EXPECT_EQ(dribbled, whole);
  EXPECT_NE(trickled.link_ok, 0);
  // Frames 2 and 3 captured the 32-bit IDCODE, low half first. Joined as frame 3 << 16 | frame 2,
  // they must equal the board's ID.
  EXPECT_EQ(uint32_t(whole[3]) << 16 | whole[2], twin_board->device().jtag_id) << "the IDCODE came back";
}

// A packet the cable did not answer whole ends the shift: the batches after it are never sent, even
// when the recovery brings the link back, and the recovery runs once, after the shift.
TEST_F(UsbCable, AFailedBatchEndsTheShiftBeforeTheRecoveryRuns) {
  links::set_cable_link(&packets);
  int recoveries = 0;
  uint64_t packets_at_recovery = 0;
  struct counting_recovery final : links::cable_recovery_service {
    std::function<void()> on_recover;
    void recover_link() override { on_recover(); }
  } recovery;
  // The recovery records how many packets had gone out when it ran and sets link_ok back. This
  // shows the shift still does not resume after it.
  recovery.on_recover = [&] {
    ++recoveries;
    packets_at_recovery = cable.counters.packets;
    packets.link_ok = 0xFFFF;  // the port opened again
  };
  links::cable_recovery.install(recovery);
  struct Fault {
    const char* name;
    int64_t sim::SimCableFaults::*at;
  };
  // Each fault is a pointer to one SimCableFaults field. Setting it to 1 breaks the second packet,
  // so of the three packets 450 frames need, only two go out, and recovery sees two.
  for (const Fault f : {Fault{"no acknowledge", &sim::SimCableFaults::drop_ack_at},
                        Fault{"wrong acknowledge", &sim::SimCableFaults::wrong_ack_at},
                        Fault{"short reply", &sim::SimCableFaults::short_reply_at}}) {
    cable.faults = {};
    cable.counters = {};
    recoveries = 0;
    cable.faults.*f.at = 1;
    std::vector<links::interface_queue_entry> frames(450, {.bit_count = 5, .data = 0x1F, .tms_bits = 0x01});
    EXPECT_FALSE(links::UsbCableFrames().shift_frames(frames)) << f.name;
    EXPECT_EQ(cable.counters.packets, 2u) << f.name;
    EXPECT_EQ(recoveries, 1) << f.name;
    EXPECT_EQ(packets_at_recovery, 2u) << f.name;
  }
}

TEST_F(UsbCable, RegistersAreEmulatedWithShadowsAndOnePacketPerStatusRead) {
  // The data and control registers are answered from shadows without any packet. Writing data
  // sends one packet and updates its shadow, while every status read costs a packet of its own.
  EXPECT_EQ(packets.read_port(0x378), 0xFF);
  EXPECT_EQ(packets.read_port(0x37A), 0xFF);
  EXPECT_EQ(io.writes, 0u);
  packets.write_port(0x378, 0x5A);
  EXPECT_EQ(io.writes, 1u);
  EXPECT_EQ(board->read_data(), 0x5A);
  EXPECT_EQ(packets.read_port(0x378), 0x5A);
  EXPECT_EQ(io.writes, 1u);
  const uint8_t status = packets.read_port(0x379);
  EXPECT_EQ(io.writes, 2u);
  EXPECT_EQ(status, board->read_status());
  packets.read_port(0x40);  // 64 and below are never touched
  packets.write_port(0x40, 1);
  EXPECT_EQ(io.writes, 2u);
}

TEST_F(UsbCable, DetectionReportsTheVersionAndReleasesOnlyWhenTheCheckByteMatches) {
  // The first detection releases the cable once, and the clock argument 3 reaches the cable. Once
  // a byte of the update area changes, its checksum no longer matches and no further release
  // happens.
  EXPECT_TRUE(packets.detect_interface_hardware(3));
  EXPECT_EQ(lines().back(), "BDM TETHERBOX detected - Flash Version 3.12");
  EXPECT_EQ(cable.counters.releases, 1u);
  EXPECT_EQ(cable.clock_value(), 3);
  cable.memory[0x4100] ^= 0x01;  // the update area no longer matches its checksum
  EXPECT_TRUE(packets.detect_interface_hardware(3));
  EXPECT_EQ(cable.counters.releases, 1u);
  // An erased cable still detects, with its version shown as X's. An unplugged one fails with the
  // contact message.
  cable.faults.erased = true;
  EXPECT_TRUE(packets.detect_interface_hardware(3));
  EXPECT_EQ(packets.version.text, "XXX");
  EXPECT_EQ(lines().back(), "QVN Interface detected - Flash Version X.XX");
  cable.faults.unplugged = true;
  EXPECT_FALSE(packets.detect_interface_hardware(3));
  EXPECT_EQ(lines().back(), "Could not contact QVN Hardware Interface. Check Power and Connections.");
}

TEST_F(UsbCable, TheFirmwareCheckIsOfferedOnceWithTheCablesPattern) {
  struct recording_offer : links::firmware_offer_service {
    std::vector<links::firmware_check_record> offers;
    void offer(const links::firmware_check_record& check) override { offers.push_back(check); }
  } offer;
  links::firmware_offer.install(offer);
  // With the check pending and no program folder, two detections make one offer, whose number 312
  // comes from the text 3.12.
  links::firmware_check_pending() = true;
  shell::app_state.program_folder.clear();
  packets.detect_interface_hardware(0);
  packets.detect_interface_hardware(0);
  ASSERT_EQ(offer.offers.size(), 1u);
  EXPECT_EQ(offer.offers[0].version_number, 312u);
  EXPECT_EQ(offer.offers[0].family, links::family_usb_cable);
  EXPECT_EQ(offer.offers[0].pattern, "USBTBPPCJTAG_ENS.???");
  EXPECT_EQ(offer.offers[0].version_text, "3.12");
}

TEST_F(UsbCable, AMissingAcknowledgeFailsAtTheTimeoutPlusFiftyMillisecondsAndDropsWhatFollows) {
  packets.write_port(0x378, 0xFC);  // an earlier 0xEE arrived
  // Drops the acknowledge of the very next packet, the one end_command sends.
  cable.faults.drop_ack_at = int64_t(cable.counters.packets);
  const uint64_t t0 = board->now_ns();
  packets.end_command(0x7);
  // Whole milliseconds of board time spent, which must be the time-out plus 50 ms, with 2 ms of
  // slack.
  const uint64_t waited_ms = (board->now_ns() - t0) / 1'000'000;
  EXPECT_EQ(packets.link_ok, 0);
  EXPECT_GE(waited_ms, links::cable_timeout_ms + 50);
  EXPECT_LE(waited_ms, links::cable_timeout_ms + 52);
  // Once failed, the link sends nothing more. A register write adds no packet, a word reads as 0
  // and the link check fails.
  const auto sent = io.writes;
  packets.write_port(0x378, 1);
  EXPECT_EQ(io.writes, sent);
  EXPECT_EQ(packets.receive_word(), 0);
  EXPECT_FALSE(packets.check_link());
}

TEST_F(UsbCable, AWrongAcknowledgeOrAShortReplyFailsTheCommand) {
  // A wrong acknowledge on the first packet, the status read's here, clears link_ok.
  cable.faults.wrong_ack_at = 0;
  packets.read_port(0x379);
  EXPECT_EQ(packets.link_ok, 0);

  // With the link restored and faults cleared, the next reply is cut short. The command itself
  // ends well, but reading the word it should hold fails and clears link_ok.
  packets.link_ok = 0xFFFF;
  cable.faults = {};
  cable.faults.short_reply_at = int64_t(cable.counters.packets);
  packets.put_byte(7);
  packets.end_command(0);
  EXPECT_NE(packets.link_ok, 0);
  EXPECT_EQ(packets.receive_word(), 0);  // one byte of the word never came: nothing made up
  EXPECT_EQ(packets.link_ok, 0);
}

// --- the libusb link

// Records every bulk transfer; replies are scripted as whole frames.
class RecordingBulk : public platform::UsbBulk {
 public:
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> transfers;
  std::deque<std::vector<uint8_t>> replies;
  uint32_t init() override { return 0; }
  void exit() override {}
  std::vector<platform::usb_device_id> list(uint16_t) override { return {{0x0105, 0x1357, 1}}; }
  uint32_t open(uint32_t) override { return 0; }
  uint32_t clear_halt(uint8_t) override { return 0; }
  // OUT transfers on endpoint 0x02 are recorded and always succeed whole. Any other endpoint takes
  // the next scripted reply, cut to the buffer size, or times out when none are left.
  uint32_t bulk(uint8_t ep, uint8_t* data, size_t size, size_t& got, uint32_t) override {
    got = 0;
    if (ep == 0x02) {
      transfers.push_back({ep, std::vector<uint8_t>(data, data + size)});
      got = size;
      return 0;
    }
    if (replies.empty()) return platform::usb_timeout;
    auto r = replies.front();
    replies.pop_front();
    got = std::min(size, r.size());
    std::copy(r.begin(), r.begin() + long(got), data);
    return 0;
  }
  void close() override {}
};

// Builds a reply of `size` bytes (256 by default) filled with 0x33. Bytes 0 and 1 are the header
// and bytes 2 and 3 the big-endian length.
std::vector<uint8_t> reply_frame(uint8_t h0, uint8_t h1, uint16_t len, size_t size = 256) {
  std::vector<uint8_t> f(size, 0x33);
  f[0] = h0, f[1] = h1, f[2] = uint8_t(len >> 8), f[3] = uint8_t(len);
  return f;
}

TEST_F(UsbCable, PayloadsGoAsShortOrLongFramesAndRepliesAreBoundsChecked) {
  RecordingBulk usb;
  platform::set_usb_bulk(&usb);
  usb.replies.push_back(reply_frame(0x99, 0x66, 0));
  links::wdusb_state().owned = true;
  struct Case {
    size_t n, transfers;
    uint8_t h0;
    uint16_t len;
  } cases[] = {{252, 1, 0xAA, 252}, {253, 5, 0xBB, 253}, {2000, 5, 0xBB, 1276}};
  std::vector<uint8_t> payload(2000, 0x42);
  for (const auto& c : cases) {
    usb.transfers.clear();
    EXPECT_TRUE(links::wdusb_write_packet(payload.data(), c.n));
    ASSERT_EQ(usb.transfers.size(), c.transfers) << c.n;
    EXPECT_EQ(usb.transfers[0].second[0], c.h0);
    EXPECT_EQ(usb.transfers[0].second[2] << 8 | usb.transfers[0].second[3], c.len);
  }
  uint8_t dst[1276];
  size_t n = 99;
  usb.replies = {reply_frame(0x12, 0x34, 4)};
  // An unknown header fails and sets n to 0. A short frame announcing more than 252 bytes fails
  // too.
  EXPECT_FALSE(links::wdusb_read_packet(dst, sizeof dst, n, 100));
  EXPECT_EQ(n, 0u);
  usb.replies = {reply_frame(0x99, 0x66, 253)};  // more than the 252 bytes after the header
  EXPECT_FALSE(links::wdusb_read_packet(dst, sizeof dst, n, 100));
  usb.replies = {reply_frame(0x99, 0x66, 252)};
  EXPECT_TRUE(links::wdusb_read_packet(dst, sizeof dst, n, 100));
  EXPECT_EQ(n, 252u);
  // A long reply is its header transfer followed by four 256-byte ones, so its last byte comes
  // from the fourth.
  usb.replies = {reply_frame(0x88, 0xA5, 1276), std::vector<uint8_t>(256, 1), std::vector<uint8_t>(256, 2),
                 std::vector<uint8_t>(256, 3), std::vector<uint8_t>(256, 4)};
  EXPECT_TRUE(links::wdusb_read_packet(dst, sizeof dst, n, 100));
  EXPECT_EQ(n, 1276u);
  EXPECT_EQ(dst[1275], 4);
  usb.replies = {reply_frame(0x99, 0x66, 4, 200)};  // a short transfer
  EXPECT_FALSE(links::wdusb_read_packet(dst, sizeof dst, n, 100));
}

// Devices on the in-process seam: each test names its own.
class UsbList : public UsbCable {
 protected:
  // Adds a device with this handle and identity. It is backed by a simulated cable on the
  // fixture's board when is_cable is set, otherwise by nothing.
  void add(uint32_t handle, std::string identity, bool is_cable = false) {
    seam.devices.push_back(
        {handle, std::move(identity), is_cable ? std::make_shared<sim::SimUsbCable>(board) : nullptr, nullptr});
  }
  void SetUp() override {
    UsbCable::SetUp();
    // The seam uses the fixture board as its clock and is installed before any test enumerates.
    seam.clock_board = board;
    platform::set_usb_bulk(&seam);
  }
  sim::SimUsbBulk seam;
};

TEST_F(UsbList, DevicesAreNamedByTheirIdentitySortedAndSplit) {
  add(0x0203, "QVN,USB-TB-PPCNEXUS,ZED01", true);
  add(0x0201, "ACME,USB-TB-PPCNEXUS,ALPHA", true);
  add(0x0202, "QVN,1VORTEXA MAX,BRAVO");
  add(0x0204, "");  // silent
  add(0x0205, "QVN,OTHER,CHARLIE");
  links::wdusb_enumerate();
  const auto& wd = links::wdusb_state();
  // Each list is sorted by key. The cable whose identity starts with another word is keyed by that
  // word while still named by its third, and the OTHER model joins neither list.
  ASSERT_EQ(wd.cables.size(), 2u);
  EXPECT_EQ(wd.cables[0].name, "ALPHA");
  EXPECT_EQ(wd.cables[0].key, "ACME");
  EXPECT_EQ(wd.cables[1].key, "ZED01");
  ASSERT_EQ(wd.programmers.size(), 1u);
  EXPECT_EQ(wd.programmers[0].key, "BRAVO");
  ASSERT_EQ(wd.all.size(), 5u);
  // The silent device gets a made-up identity with its handle as eight hex digits, which also
  // becomes its key and sorts it first.
  EXPECT_EQ(wd.all[0].identity, "QVN,UNKNOWN,00000204,,,,,");  // listed, but neither cable nor programmer
  EXPECT_EQ(wd.all[0].key, "00000204");
  // Word 2 is the second comma-separated field, so the index counts from 1.
  EXPECT_EQ(links::identity_word(wd.all[1].identity, 2), "USB-TB-PPCNEXUS");
  // Enumeration opens each of the five devices once.
  EXPECT_EQ(seam.opens, 5u);

  EXPECT_TRUE(links::wdusb_open("ZED01"));
  EXPECT_FALSE(links::wdusb_open("NOBODY"));
  EXPECT_EQ(seam.inits - 2, 7u);  // the enumeration and the good open, then seven starts
}

TEST_F(UsbList, TwentyCablesListNineteenAndARefusedDeviceNamesTheRule) {
  for (uint32_t i = 0; i < 20; ++i) add(0x300 + i, "QVN,USB-TB-PPCNEXUS,C" + std::to_string(100 + i), true);
  // The fourth device refuses access. With it, 19 cables are listed, the last keyed C119, and the
  // message names the rules file.
  seam.devices[3].refuse_access = true;
  links::wdusb_enumerate();
  EXPECT_EQ(links::wdusb_cable_count(), 19u);
  EXPECT_EQ(links::wdusb_state().cables.back().key, "C119");
  EXPECT_NE(lines().back().find("60-zdbppc.rules"), std::string::npos);
}

TEST_F(UsbList, AFailedReplyReadResynchronisesAndTheCommandStaysFailed) {
  add(0x0101, "QVN,USB-TB-PPCNEXUS,SIM1", true);
  auto& sim_cable = *seam.devices[0].cable;
  ASSERT_TRUE(links::wdusb_open("SIM1"));
  // wdusb_cable_io carries packets over the opened libusb cable instead of the fixture's stream.
  links::wdusb_cable_io wio;
  links::usb_cable_packets usb{links::family_usb_cable, &wio};
  EXPECT_TRUE(usb.detect_interface_hardware(0));
  EXPECT_EQ(sim_cable.counters.releases, 0u);  // the libusb cable is never sent 7, 0x90
  // One failed read fails the command, resynchronises the cable once and leaves no bytes waiting.
  seam.fail_next_read = true;
  usb.put_byte(7);
  usb.end_command(0);
  EXPECT_EQ(usb.link_ok, 0);
  EXPECT_EQ(sim_cable.counters.resyncs, 1u);
  EXPECT_EQ(wio.available(), 0u);  // the resync's 0xEE is not anybody's acknowledge
  // With the cable unplugged the next command fails too, even after link_ok is set back.
  sim_cable.faults.unplugged = true;
  usb.link_ok = 0xFFFF;
  usb.put_byte(7);
  usb.end_command(0);
  EXPECT_EQ(usb.link_ok, 0);
}

// --- the programmer form

class ScriptedProgrammer : public links::sap_usb_link_service {
 public:
  std::vector<std::vector<uint8_t>> sent;
  std::deque<std::vector<uint8_t>> replies;
  int unit_count() override { return 1; }
  bool open_unit(int) override { return true; }
  void close() override {}
  // Each payload is kept. Replies go out in script order, and an empty script gives
  // receive_failed.
  result exchange(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply, int32_t, bool) override {
    sent.push_back(payload);
    if (replies.empty()) return receive_failed;
    reply = replies.front();
    replies.pop_front();
    return ok;
  }
};

TEST_F(UsbCable, TheProgrammerFormDropsTheCodeAndReadsOnlyWhatTheReplyHolds) {
  ScriptedProgrammer unit;
  links::sap_usb_link.install(unit);
  // Fresh programmer state and unit 1 opened before the programmer-form packets run with no stream
  // io.
  links::reset_sap_state();
  ASSERT_EQ(links::sap_open_usb(1), 0);
  links::usb_cable_packets prog{links::family_programmer, nullptr};
  unit.replies = {{0x12, 0x34, 0x56, 0xEE}};
  prog.put_byte(7);
  prog.put_byte(5);
  prog.end_command(9);
  ASSERT_FALSE(unit.sent.empty());
  const auto& p = unit.sent.back();
  // The payload ends with 105 and then 9, the end_command argument.
  EXPECT_EQ(std::vector<uint8_t>(p.end() - 2, p.end()), (std::vector<uint8_t>{105, 9}));
  // Reply bytes 0x12 and 0x34 read as 0x1234, high byte first. The remaining 0x56 alone is not a
  // word and clears link_ok.
  EXPECT_EQ(prog.receive_word(), 0x1234);
  EXPECT_EQ(prog.receive_word(), 0);  // one byte left: not a word, and never the dropped 0xEE
  EXPECT_EQ(prog.link_ok, 0);

  prog.link_ok = 0xFFFF;
  unit.replies = {{0x12, 0x34}};  // no final 0xEE
  prog.put_byte(7);
  prog.end_command(0);
  EXPECT_EQ(prog.link_ok, 0);
  // The fixture's TearDown leaves the programmer link alone, so the test closes and uninstalls it
  // itself.
  links::sap_close();
  links::sap_usb_link.uninstall();
  links::reset_sap_state();
}

}  // namespace

namespace {

TEST_F(UsbList, CablesAfterTheD2xxListAreTheLibusbCablesAndOpeningInstallsTheLink) {
  add(0x0101, "QVN,USB-TB-PPCNEXUS,SIM1,REV2", true);
  links::reset_ftdi();  // no D2XX library: the libusb cable is cable 1
  links::wdusb_enumerate();
  ASSERT_EQ(links::usb_cable_count(), 1u);
  // Field 1 gives the identity's third word, 2 its second and 4 its fourth. A cable number past
  // the count gives empty text and will not open.
  EXPECT_EQ(links::usb_cable_text(1, 1), "SIM1");
  EXPECT_EQ(links::usb_cable_text(1, 2), "USB-TB-PPCNEXUS");
  EXPECT_EQ(links::usb_cable_text(1, 4), "REV2");
  EXPECT_EQ(links::usb_cable_text(2, 1), "");
  EXPECT_FALSE(links::open_usb_cable(2));
  // Opening installs the cable's packets as the current cable link, and detection works through
  // them. Closing clears the link and gives up ownership.
  ASSERT_TRUE(links::open_usb_cable(1));
  ASSERT_NE(links::open_cable_packets(), nullptr);
  EXPECT_EQ(links::cable_link().link, links::open_cable_packets());
  EXPECT_TRUE(links::open_cable_packets()->detect_interface_hardware(0));
  links::close_usb_cable();
  EXPECT_EQ(links::cable_link().link, nullptr);
  EXPECT_FALSE(links::wdusb_state().owned);
}

}  // namespace

namespace {

class UsbPorts : public UsbList {
 protected:
  // Ports over the same seam: one libusb cable and one programmer unit on the fixture board. D2XX
  // is marked as already tried so the libusb cable is cable 1, and the parallel-port source lists
  // nothing. The port table is enumerated last, once both devices exist.
  void SetUp() override {
    UsbList::SetUp();
    add(0x0101, "QVN,USB-TB-PPCNEXUS,SIM1", true);
    unit = std::make_shared<sim::ProgrammerUnit>(board, 1);
    unit->identity.identity = "QVN,1,UNIT1";
    seam.devices.push_back({0x0102, unit->identity.identity, nullptr, unit});
    links::sap_usb_link.install(usb_programmers);
    links::reset_sap_state();
    links::reset_port_table();
    links::reset_ftdi();
    links::ftdi_state().load_attempted = true;  // no D2XX library: the libusb cable is cable 1
    links::set_parport_source([] { return std::vector<links::parport_device>{}; });
    links::enumerate_ports();
  }
  void TearDown() override {
    // The port is closed before the tables and programmer state are reset and the base fixture
    // tears down.
    links::close_port();
    links::set_parport_source(nullptr);
    links::reset_port_table();
    links::reset_sap_state();
    UsbList::TearDown();
  }
  std::shared_ptr<sim::ProgrammerUnit> unit;
  links::wdusb_programmer_link usb_programmers;
};

TEST_F(UsbPorts, ACableOpensDetectsAndIsHandedOverAndTakenBack) {
  // Port 21 is the first USB cable and 101 the first programmer unit.
  EXPECT_EQ(links::port_description(21), "USB1 : USB-TB-PPCNEXUS (SIM1)");
  EXPECT_EQ(links::port_description(101), "USB1 : Vortexa Max (UNIT1)");
  ASSERT_TRUE(links::select_port(21)) << links::port_table().last_error;
  EXPECT_EQ(lines().back(), "BDM TETHERBOX detected - Flash Version 3.12");
  // The cable's registers sit at base 256, and a write there reaches the board's data pins through
  // the cable.
  EXPECT_EQ(links::port_link().port_base, 256u);
  EXPECT_EQ(links::cable_link().link, links::open_cable_packets());
  links::write_port_register(256, 0x5A);
  EXPECT_EQ(links::read_port_register(256), 0x5A);
  EXPECT_EQ(board->read_data(), 0x5A);  // the cable set the board's pins

  // Release closes the libusb link and drops the packets. Reacquire reopens it on the same port 21
  // and detects again.
  const uint64_t exits = seam.exits, opens = seam.opens;
  links::release_port();
  EXPECT_TRUE(links::port_table().port_released);
  EXPECT_FALSE(links::wdusb_state().owned);
  EXPECT_EQ(links::open_cable_packets(), nullptr);
  EXPECT_GT(seam.exits, exits);
  links::reacquire_port();
  EXPECT_FALSE(links::port_table().port_released);
  EXPECT_TRUE(links::wdusb_state().owned);
  EXPECT_GT(seam.opens, opens);
  EXPECT_EQ(links::port_table().current_port, 21);
  EXPECT_EQ(lines().back(), "BDM TETHERBOX detected - Flash Version 3.12");
}

TEST_F(UsbPorts, AProgrammerUnitCarriesFramesInPacketsOf204AndNeedsTheFinalAcknowledge) {
  ASSERT_TRUE(links::select_port(101)) << links::port_table().last_error;
  EXPECT_EQ(lines().back(), "VORTEXA PRO detected - Flash Version 6.05");
  EXPECT_EQ(links::port_link().interface_family_code, links::family_programmer);
  // 450 frames of 8 bits go as 204 + 204 + 42.
  std::vector<links::interface_queue_entry> frames(450, links::interface_queue_entry{8, 0x00A5, 0, 0, 0});
  seam.frame_payloads.clear();
  const uint64_t shifted = unit->counters.frames_shifted;
  EXPECT_TRUE(links::frame_transport().shift_frames(frames));
  EXPECT_EQ(unit->counters.frames_shifted - shifted, 450u);
  // Group byte, command byte, count (2 bytes), five bytes per frame, the closing 0.
  EXPECT_EQ(seam.frame_payloads, (std::vector<size_t>{5 + 204 * 5, 5 + 204 * 5, 5 + 42 * 5}));
  EXPECT_TRUE(links::cable_check_link());

  seam.cut_next_reply = true;  // the reply arrives without its final 0xEE
  EXPECT_FALSE(links::frame_transport().shift_frames(std::span(frames).first(3)));
  EXPECT_FALSE(links::cable_check_link());
}

TEST_F(UsbPorts, AProgrammerReplyThatCameTooLateIsNeverTheNextCommandsReply) {
  ASSERT_TRUE(links::select_port(101));
  seam.late_reply_ms = 1500;  // past the 1,000 ms time-out
  std::string text;
  EXPECT_EQ(links::sap_read_firmware_version(text, 10), links::sap_no_communication);
  // With the delay off, the identity read must return the unit's own identity, not the late
  // firmware reply.
  seam.late_reply_ms = 0;
  EXPECT_EQ(links::sap_read_identity(text, 255), 0);
  EXPECT_EQ(text, "QVN,1,UNIT1");
}

}  // namespace
