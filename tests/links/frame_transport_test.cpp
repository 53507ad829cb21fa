#include <gtest/gtest.h>

#include "links/cable_frames.h"
#include "links/frame_transport.h"
#include "tests/ppc/target_fakes.h"

using namespace zdb;

namespace {

TEST(FrameTransport, EachLinkFamilyHasItsTransportAndOnlyTheProgrammerWritesBlocks) {
  links::reset_wire(1);
  auto& link = links::port_link();
  link.interface_family_code = links::family_direct;
  EXPECT_NE(dynamic_cast<links::ParallelFrames*>(&links::frame_transport()), nullptr);
  EXPECT_FALSE(links::frame_transport().has_block_write());
  link.interface_family_code = links::family_usb_cable;
  EXPECT_NE(dynamic_cast<links::UsbCableFrames*>(&links::frame_transport()), nullptr);
  EXPECT_FALSE(links::frame_transport().has_block_write());
  link.interface_family_code = links::family_programmer;
  EXPECT_NE(dynamic_cast<links::ProgrammerFrames*>(&links::frame_transport()), nullptr);
  EXPECT_TRUE(links::frame_transport().has_block_write());
  links::reset_wire(1);
}

TEST(FrameTransport, UsbCableFramesGoOutAsOnePacketAndTakeTheirRepliesBack) {
  testing_fakes::RecordingCable cable;
  links::reset_wire(1);
  links::set_cable_link(&cable);
  links::interface_queue_entry frames[2] = {{.bit_count = 16, .data = 0xABCD, .tms_bits = 0x1234},
                                            {.bit_count = 4, .data = 0x0002, .tms_bits = 0x0001, .no_capture = 1}};
  cable.replies = {0x56, 0x78, 0x9A, 0xBC};
  EXPECT_TRUE(links::UsbCableFrames().shift_frames(frames));
  ASSERT_EQ(cable.commands.size(), 1u);
  EXPECT_EQ(cable.commands[0], (std::vector<uint8_t>{7, 5, 0, 2, 16, 0xAB, 0xCD, 0x12, 0x34, 4, 0, 2, 0, 1, 0}));
  EXPECT_EQ(frames[0].data, 0x5678);
  EXPECT_EQ(frames[1].data, 0x9ABC);
  links::reset_wire(1);
}

}  // namespace
