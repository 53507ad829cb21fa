/*
 * Tests the bit-level frame shifter on a recorded parallel port, and the interface queue that
 * batches shift operations, flushes them to the port or to a cable link, and walks the captured
 * results by tag. FrameShift resets target access with a fake clock and attaches a RecordingPort
 * whose PortLog records data and control writes and supplies TDO bits. Queue reuses that fixture
 * unchanged. CableQueue also sets the interface family and installs a RecordingCable, so flushes
 * become cable commands instead of port writes. Most queue tests queue operations, flush with
 * walk_none, place captured words in iq().entries, then call check_once_status to walk them. iq()
 * is global and is reset between cases by assigning a fresh interface_queue_state.
 */
#include <gtest/gtest.h>

#include "links/sap_interface.h"
#include "shell/app_state.h"
#include "ppc/target_output.h"
#include "ppc/target_memory.h"
#include "ppc/target_operations.h"
#include "tests/ppc/target_fakes.h"

using namespace zdb;
using namespace zdb::ppc;
using testing_fakes::PortLog;
using testing_fakes::RecordingCable;
using testing_fakes::RecordingPort;

namespace {

class FrameShift : public ::testing::Test {
protected:
  void SetUp() override {
    testing_fakes::reset_target_access(clock);
    log = std::make_shared<PortLog>();
    links::attach_direct_lpt(1, std::make_unique<RecordingPort>(log));
    links::port_io().frame_pulse_counter = 1000000; // no cable pulse unless a test asks for one
  }
  void TearDown() override { platform::set_clock(nullptr); }
  platform::FakeClock clock;
  std::shared_ptr<PortLog> log;
};

// Going by the expected bytes: bit 1 (0x02) is the clock and bit 7 (0x80) carries the shifted bit,
// sent low bit first. For 0x0002 only the second bit sets 0x80 (0xF4, 0xF6); the other bits give
// 0x74/0x76. Ten writes make up the frame: idle, the first bit, then four clock pairs.
TEST_F(FrameShift, FourBitFrameWritesIdleFirstBitAndClockPairs) {
  links::shift_once_frame(0x0002, 0x0000, 4);
  const std::vector<uint8_t> expected = {0xF4, 0x74, 0x76, 0xF4, 0xF6, 0x74, 0x76, 0x74, 0x76, 0x74};
  EXPECT_EQ(log->data_writes, expected);
}

// With bit 3 already set in the port data register, the shifter carries 0x08 into every write. The
// 0x0001 arguments set bits 0 and 7 only for the first bit (0xFD, 0xFF); the second bit falls back
// to 0x7C/0x7E.
TEST_F(FrameShift, ResetLineLevelIsKeptThroughTheFrame) {
  log->data = 0x08; // reset released
  links::shift_once_frame(0x0001, 0x0001, 2);
  const std::vector<uint8_t> expected = {0xFC, 0xFD, 0xFF, 0x7C, 0x7E, 0x7C};
  EXPECT_EQ(log->data_writes, expected);
  for (uint8_t v : log->data_writes) EXPECT_TRUE(v & 0x08);
}

// Twelve captured bits end at bits 4 through 15. The first TDO bit lands at 1 << (16-12) = 0x0010
// and the last at 0x8000, giving 0x8010, with one status read per bit.
TEST_F(FrameShift, CaptureLeavesFirstBitAtSixteenMinusCount) {
  log->tdo = {true, false, false, false, false, false, false, false, false, false, false, true};
  links::shift_once_frame_capture(0, 0, 12);
  EXPECT_EQ(links::port_io().shift_result, 0x8010);
  EXPECT_EQ(log->status_reads, 12);
  links::shift_once_frame(0, 0, 4); // write-only frames leave the capture alone
  EXPECT_EQ(links::port_io().shift_result, 0x8010);
}

TEST_F(FrameShift, CablePulseOnNinthBitOnlyOnceTheCounterRunsOut) {
  links::port_io().frame_pulse_counter = 2;
  links::shift_once_frame(0, 0, 8); // counter 1: no pulse
  links::shift_once_frame(0, 0, 8); // counter 0, but too short for a pulse
  EXPECT_EQ(log->data_writes.size(), 2 * (2 + 2 * 8u));
  log->data_writes.clear();
  links::shift_once_frame(0, 0, 10);
  // idle, first bit, nine clock pairs, then the four pulse steps, then the last clock pair
  ASSERT_EQ(log->data_writes.size(), 2 + 2 * 10u + 4);
  const std::vector<uint8_t> pulse(log->data_writes.begin() + 2 + 18, log->data_writes.begin() + 2 + 22);
  EXPECT_EQ(pulse, (std::vector<uint8_t>{0x64, 0x66, 0x64, 0x74}));
  EXPECT_GE(links::port_io().frame_pulse_counter, 35000);
  EXPECT_LT(links::port_io().frame_pulse_counter, 50000);
}

// On the USB cable family, port frames are refused: nothing is written and the single line shown
// is printed.
TEST_F(FrameShift, FramesOnCableFamiliesAreRefusedWithAMessage) {
  links::port_link().interface_family_code = links::family_usb_cable;
  links::shift_once_frame(0, 0, 4);
  EXPECT_TRUE(log->data_writes.empty());
  EXPECT_EQ(testing_fakes::output_lines(), std::vector<std::string>{"ACK!1901!!"});
}

// A status read with TDO high returns 0x10 (0x80 ^ 0x90). A control write of 0x01 reaches the port
// as 0x02, while data writes pass through unchanged. Port number 64 returns 0xFF without any port
// access.
TEST_F(FrameShift, SignalsUndoTheCableInversions) {
  const uint16_t base = uint16_t(links::port_link().port_base);
  log->tdo = {true};
  EXPECT_EQ(links::read_port_signals(base + 1), 0x80 ^ 0x90);
  links::write_port_signals(base + 2, 0x01);
  EXPECT_EQ(log->control_writes.back(), 0x02);
  links::write_port_signals(base, 0x5A);
  EXPECT_EQ(log->data_writes.back(), 0x5A);
  EXPECT_EQ(links::read_port_register(64), 0xFF); // low port numbers are never touched
}

class Queue : public FrameShift {};

// Flushing an empty queue leaves the error flag, walked index and walk values exactly as they
// were, and writes nothing to the port.
TEST_F(Queue, EmptyFlushTouchesNothing) {
  iq().access_error = true;
  iq().walked_index = 3;
  iq().walk_values[1] = 77;
  const auto r = flush_interface_queue(walk_all);
  EXPECT_TRUE(iq().access_error);
  EXPECT_EQ(iq().walked_index, 3);
  EXPECT_EQ(r.value(1), 77u);
  EXPECT_TRUE(log->data_writes.empty());
}

// Entry 0 forces an error. Walking to 7 finds it. Walking to 9 continues from 8, so the error is
// not seen again. Asking for 3, below the walked index, restarts from entry 0 and meets it once
// more. walk_all walks up to the last entry, index 9.
TEST_F(Queue, WalkContinuesAndRestartsWhenAskedForAnEarlierEntry) {
  for (int i = 0; i < 10; ++i) queue_interface_op(0, 0, 4, i == 0 ? tag_force_error : 0);
  flush_interface_queue(walk_none);
  iq().access_error = false;
  check_once_status(7);
  EXPECT_TRUE(iq().access_error);
  EXPECT_EQ(iq().walked_index, 7);
  iq().access_error = false;
  check_once_status(9); // continues at 8: entry 0 is not walked again
  EXPECT_FALSE(iq().access_error);
  check_once_status(3); // restarts from entry 0
  EXPECT_TRUE(iq().access_error);
  EXPECT_EQ(iq().walked_index, 3);
  check_once_status(walk_all);
  EXPECT_EQ(iq().walked_index, 9);
}

// In these cases, tag_value_32 joins two words low first ({0x5678, 0x1234} gives 0x12345678), and
// tag_values_2 builds value1 from words 0..1 and value2 from words 2..3. With rwcs_done, 3 is an
// error and 1 is not; with rwcs_idle, 2 is an error and 0 is not. tag_force_error fails regardless
// of its word.
TEST_F(Queue, TagTableReadsStatusValuesAndChecks) {
  struct Case {
    uint16_t tag;
    std::vector<uint16_t> words; // captured words from entry i on
    uint32_t value1, value2;
    bool error;
  };
  const Case cases[] = {
      {tag_value_16, {0xBEEF}, 0xBEEF, 0, false},
      {tag_value_32, {0x5678, 0x1234}, 0x12345678, 0, false},
      {tag_values_2, {1, 2, 3, 4}, 0x00020001, 0x00040003, false},
      {tag_value_32 | tag_rwcs_done, {0x0001, 0}, 1, 0, false},
      {tag_value_32 | tag_rwcs_done, {0x0003, 0}, 3, 0, true},
      {tag_value_32 | tag_rwcs_idle, {0x0000, 0}, 0, 0, false},
      {tag_value_32 | tag_rwcs_idle, {0x0002, 0}, 2, 0, true},
      {tag_force_error, {0}, 0, 0, true},
  };
  for (const auto& c : cases) {
    iq() = interface_queue_state{};
    for (size_t i = 0; i < c.words.size(); ++i) queue_interface_op(0, 0, 4, i == 0 ? c.tag : 0);
    flush_interface_queue(walk_none);
    // The words are placed after the flush, so the walk reads them as if the port had captured
    // them.
    for (size_t i = 0; i < c.words.size(); ++i) iq().entries[i].data = c.words[i];
    const auto r = check_once_status(walk_all);
    EXPECT_EQ(r.value(1), c.value1) << std::hex << c.tag;
    EXPECT_EQ(r.value(2), c.value2) << std::hex << c.tag;
    EXPECT_EQ(iq().access_error, c.error) << std::hex << c.tag;
  }
}

// The captured word holds the once status shifted left by 4. Tag 0x41 fails on 0x201 but not on
// 0x209 or 0x2F9. Tag 0x81 on 0x20D sets link error bits and access error and prints the message.
// Tag 0x01 on 0x3FF sets only link error bits.
TEST_F(Queue, OnceStatusTagsCheckDebugMode) {
  struct Case {
    uint16_t osr;
    uint16_t tag;
    bool link_error, access_error, message;
  };
  const Case cases[] = {
      {0x209, 0x41, false, false, false}, {0x2F9, 0x41, false, false, false}, // bits 7..4 ignored
      {0x201, 0x41, false, true, false},  {0x209, 0x81, false, false, false},
      {0x20D, 0x81, true, true, true},    {0x3FF, 0x01, true, false, false},
  };
  for (const auto& c : cases) {
    iq() = interface_queue_state{};
    shell::output_state.output.clear();
    shell::command_outcome outcome("step");
    queue_interface_op(0x600, 0x11, 12, c.tag);
    flush_interface_queue(walk_none);
    iq().entries[0].data = uint16_t(c.osr << 4);
    check_once_status(walk_all);
    // The said failure fails the command that ran into it.
    EXPECT_EQ(outcome.take_failure().has_value(), c.message) << std::hex << c.osr;
    EXPECT_EQ(iq().once_status, c.osr);
    EXPECT_EQ(iq().link_error_bits != 0, c.link_error) << std::hex << c.osr;
    EXPECT_EQ(iq().access_error, c.access_error) << std::hex << c.osr;
    const auto lines = testing_fakes::output_lines();
    EXPECT_EQ(lines.size(), c.message ? 1u : 0u);
    if (c.message && !lines.empty()) {
      EXPECT_EQ(lines[0], "Error : Error in ONCE status register during instruction execution.");
    }
    // Inside a window's refresh the failure is the same and says nothing.
    iq() = interface_queue_state{};
    shell::output_state.output.clear();
    {
      // While this guard is in scope, the access error is still recorded, but no line is printed
      // and the command outcome gets no failure. Once it is destroyed, window_reads_quiet is false
      // again.
      const quiet_window_reads quiet;
      queue_interface_op(0x600, 0x11, 12, c.tag);
      flush_interface_queue(walk_none);
      iq().entries[0].data = uint16_t(c.osr << 4);
      check_once_status(walk_all);
    }
    EXPECT_EQ(iq().access_error, c.access_error) << std::hex << c.osr;
    EXPECT_TRUE(testing_fakes::output_lines().empty());
    EXPECT_FALSE(outcome.take_failure().has_value());
    EXPECT_FALSE(window_reads_quiet());
  }
}

// link_ok starts at 1 so its clearing can be seen. Filling the queue returns indexes
// 0..capacity-1. The next write and the next op each return -1, leave the count at capacity and
// print the error line, which gives two identical lines. The refused flush sends nothing, sets the
// access error and empties the queue. After that, a single op flushes as an ordinary 10-byte
// frame.
TEST_F(Queue, OverflowLosesTheEntryAndRefusesTheNextFlush) {
  links::cable_link().link_ok = 1;
  shell::command_outcome outcome("md 0");
  for (int i = 0; i < queue_capacity; ++i) ASSERT_EQ(queue_interface_write(0, 0, 4, 0), i);
  EXPECT_TRUE(queue_nearly_full());
  EXPECT_EQ(queue_interface_write(0, 0, 4, 0), -1);
  EXPECT_EQ(queue_interface_op(0, 0, 4, 0), -1);
  EXPECT_EQ(iq().queue_count, queue_capacity);
  EXPECT_EQ(links::cable_link().link_ok, 0u);
  EXPECT_EQ(testing_fakes::output_lines(),
            std::vector<std::string>(2, "Error : PPCIO QVINTERFACE 550011 Queue has been exceeded."));
  EXPECT_EQ(outcome.take_failure(), "Error : PPCIO QVINTERFACE 550011 Queue has been exceeded.");
  iq().access_error = false;
  flush_interface_queue(walk_all);
  EXPECT_TRUE(log->data_writes.empty()); // nothing of the truncated sequence reached the wire
  EXPECT_TRUE(iq().access_error);
  EXPECT_EQ(iq().queue_count, 0);
  iq().access_error = false;
  check_once_status(5); // a caller walking its results after the refused flush still learns of it
  EXPECT_TRUE(iq().access_error);
  // The queue works again afterwards.
  queue_interface_op(0, 0, 4, 0);
  iq().access_error = false;
  flush_interface_queue(walk_all);
  EXPECT_FALSE(iq().access_error);
  EXPECT_EQ(log->data_writes.size(), 10u);
}

// queue_nearly_full turns true at the 8000th queued write, not at the 7999th.
TEST_F(Queue, NearlyFullAtEightThousand) {
  for (int i = 0; i < 7999; ++i) queue_interface_write(0, 0, 4, 0);
  EXPECT_FALSE(queue_nearly_full());
  queue_interface_write(0, 0, 4, 0);
  EXPECT_TRUE(queue_nearly_full());
}

class CableQueue : public Queue {
protected:
  // Installing the recording cable as the link makes flushes leave as cable commands instead of
  // port writes.
  void use_family(uint8_t family) {
    links::port_link().interface_family_code = family;
    links::set_cable_link(&cable);
  }
  RecordingCable cable;
};

// A command is 4 header bytes (7, 5, 0, op count), 5 bytes per op (bit count, second argument
// high/low, first argument high/low) and a trailing 0, so (size-5)/5 recovers the op count. 450
// ops split into 200, 200, 50 and 400 ops into exactly 200, 200.
TEST_F(CableQueue, UsbCableBatchesOfTwoHundred) {
  use_family(links::family_usb_cable);
  for (int n : {450, 400}) {
    cable.commands.clear();
    for (int i = 0; i < n; ++i) queue_interface_op(0x1234, 0xABCD, 16, 0);
    flush_interface_queue(walk_all);
    std::vector<size_t> sizes;
    for (const auto& c : cable.commands) sizes.push_back((c.size() - 5) / 5);
    EXPECT_EQ(sizes, n == 450 ? (std::vector<size_t>{200, 200, 50}) : (std::vector<size_t>{200, 200}));
  }
  const auto& last = cable.commands.back();
  EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 9),
            (std::vector<uint8_t>{7, 5, 0, 200, 16, 0xAB, 0xCD, 0x12, 0x34}));
  EXPECT_EQ(last.back(), 0);
  EXPECT_TRUE(log->data_writes.empty());
}

// Each entry's reply comes high byte first. tag_value_32 on entry 0 takes that entry's 0x5678 as
// the low half and entry 1's 0x1234 as the high half.
TEST_F(CableQueue, UsbCableRepliesAreTwoBytesHighFirst) {
  use_family(links::family_usb_cable);
  queue_interface_op(0, 0, 16, tag_value_32);
  queue_interface_op(0, 0, 16, 0);
  cable.replies = {0x56, 0x78, 0x12, 0x34};
  EXPECT_EQ(flush_interface_queue(walk_all).value(1), 0x12345678u);
}

// A batch the link lost fails the operation whose flush carried it: the batches after it are not
// sent, every walk of that flush reports it, and the next operation starts clean.
TEST_F(CableQueue, ALostBatchFailsItsOwnOperationOnly) {
  use_family(links::family_usb_cable);
  // 450 reads need three batches. Only two reach the cable; the third is never sent, and
  // run_operation reports failure. A following three-read operation sends one command and
  // succeeds.
  cable.fail_command = 1;
  const auto reads = [](int n) {
    return [n] {
      for (int i = 0; i < n; ++i) queue_interface_op(0, 0, 16, 0);
      flush_interface_queue(walk_all);
    };
  };
  EXPECT_FALSE(run_operation(reads(450)));
  EXPECT_EQ(cable.commands.size(), 2u);
  EXPECT_EQ(cable.recoveries, 1);
  EXPECT_TRUE(check_once_status(walk_all).error);
  cable.alive = true;
  EXPECT_TRUE(run_operation(reads(3)));
  EXPECT_EQ(cable.commands.size(), 3u);
}

// The header matches the USB cable's (7, 5, 0, count 1, 12 bits). The argument bytes differ: they
// are bit-reversed and ordered second-argument high, first-argument high, second-argument low,
// first-argument low.
TEST_F(CableQueue, ProgrammerEncodingIsBitReversedAndInterleaved) {
  use_family(links::family_programmer);
  queue_interface_op(0x0601, 0x8003, 12, 0);
  flush_interface_queue(walk_none);
  ASSERT_EQ(cable.commands.size(), 1u);
  // data high 0x80 -> 0x01, tms high 0x06 -> 0x60, data low 0x03 -> 0xC0, tms low 0x01 -> 0x80
  EXPECT_EQ(cable.commands[0], (std::vector<uint8_t>{7, 5, 0, 1, 12, 0x01, 0x60, 0xC0, 0x80, 0}));
}

// For 16 bits, the reversed bytes 0xAB and 0xCD give 0xCDAB. For 12 bits, the result is 0xCAB0:
// the high nibble of the reversed second byte, then the reversed first byte, left-justified over
// four zero bits. For 8 bits, only the second byte is kept, at the top.
TEST_F(CableQueue, ProgrammerRepliesPlaceCapturedBitsAtTheTop) {
  use_family(links::family_programmer);
  struct Case {
    uint8_t bits;
    uint8_t r1, r2; // as received (bit-reversed on the wire)
    uint16_t expected;
  };
  const Case cases[] = {
      {12, 0xD5, 0xB3, 0xCAB0}, // 0xAB and 0xCD after reversal
      {8, 0xFF, 0xB3, 0xCD00},  // first byte dropped
      {16, 0xD5, 0xB3, 0xCDAB},
  };
  for (const auto& c : cases) {
    queue_interface_op(0, 0, c.bits, 0);
    cable.replies = {c.r1, c.r2};
    flush_interface_queue(walk_none);
    EXPECT_EQ(iq().entries[0].data, c.expected) << int(c.bits);
  }
}

// A USB packet to the unit holds 204 frames; over UDP and the serial line a command carries 1,600 (the
// unit's 8 KB receive buffer; 3,201 reply bytes in the host's 8 KB).
TEST_F(CableQueue, ProgrammerBatchesAreAsLargeAsItsLinkCarries) {
  use_family(links::family_programmer);
  for (const auto& [link, batch] : {std::pair{links::sap_link_usb, 204}, std::pair{links::sap_link_serial, 1600},
                                    std::pair{links::sap_link_ethernet, 1600}}) {
    links::sap_state().sap_link_type = link;
    cable.commands.clear();
    // batch + 1 ops force a second command. The first carries exactly batch ops (5 + 5*batch
    // bytes), and the second's count byte is 1.
    for (int i = 0; i <= batch; ++i) queue_interface_op(0, 0, 16, 0);
    flush_interface_queue(walk_none);
    ASSERT_EQ(cable.commands.size(), 2u) << int(link);
    EXPECT_EQ(cable.commands[0].size(), 5 + 5 * size_t(batch)) << int(link);
    EXPECT_EQ(cable.commands[1][3], 1) << int(link);
  }
  // The link type is global, so it is put back for later tests.
  links::sap_state().sap_link_type = links::sap_link_none;
}

// 1 KB a command in a USB packet, 4 KB over UDP and the serial line.
TEST_F(CableQueue, ProgrammerBlockWritesGoAsCommandsOfTheLinksSize) {
  use_family(links::family_programmer);
  std::vector<uint8_t> bytes(6000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
  for (const auto& [link, chunk] : {std::pair{links::sap_link_usb, 1024u}, std::pair{links::sap_link_serial, 4096u},
                                    std::pair{links::sap_link_ethernet, 4096u}}) {
    links::sap_state().sap_link_type = link;
    cable.commands.clear();
    // chunk + 476 bytes split into a full chunk and a 476-byte remainder. The first header is 7,
    // 0x20, the address 0x40000010 big-endian, two zero bytes, then the 16-bit length (chunk,
    // whose low byte is 0). Its payload ends at byte chunk-1, truncated to a byte. The second
    // header carries the address advanced by chunk and a length of 476 = 0x01DC.
    const uint32_t n = chunk + 476;
    nexus_write_block(0x40000010, int32_t(n), bytes.data());
    ASSERT_EQ(cable.commands.size(), 2u) << int(link);
    const auto& first = cable.commands[0];
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 10),
              (std::vector<uint8_t>{7, 0x20, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, uint8_t(chunk >> 8), 0x00}))
        << int(link);
    EXPECT_EQ(first.size(), 10 + chunk) << int(link);
    EXPECT_EQ(first.back(), uint8_t(chunk - 1)) << int(link);
    const auto& second = cable.commands[1];
    const uint32_t at = 0x40000010 + chunk;
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + 10),
              (std::vector<uint8_t>{7, 0x20, 0x40, 0x00, uint8_t(at >> 8), 0x10, 0x00, 0x00, 0x01, 0xDC}))
        << int(link);
    EXPECT_EQ(second.size(), 10 + 476u) << int(link);
  }
  links::sap_state().sap_link_type = links::sap_link_none;
}

TEST_F(CableQueue, ProgrammerBlockWriteStopsAtTheFirstChunkThatFails) {
  use_family(links::family_programmer);
  struct FailingAfterFirst : RecordingCable {
    // check_link fails once two commands are recorded. The first 1 KB chunk of the 3000 bytes goes
    // through, the second fails, and the third is never sent, so the write ends with an access
    // error. The same write through the working cable then finishes without one.
    bool check_link() override { return commands.size() < 2; }
  } failing;
  links::set_cable_link(&failing);
  links::sap_state().sap_link_type = links::sap_link_usb;  // 1 KB a chunk
  std::vector<uint8_t> bytes(3000, 0x5A);
  nexus_write_block(0x40000000, 3000, bytes.data());
  EXPECT_EQ(failing.commands.size(), 2u);
  EXPECT_TRUE(iq().access_error);
  links::set_cable_link(&cable);
  nexus_write_block(0x40000000, 3000, bytes.data());
  EXPECT_FALSE(iq().access_error);
  links::sap_state().sap_link_type = links::sap_link_none;
}

}  // namespace
