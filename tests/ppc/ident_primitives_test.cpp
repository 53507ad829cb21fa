#include <gtest/gtest.h>

#include "tests/ppc/target_fakes.h"

using namespace zdb;
using namespace zdb::ppc;

namespace {

TEST(DeviceIdent, JtagIdDecodes) {
  struct Case {
    uint32_t id;
    uint8_t code;
  };
  const Case cases[] = {
      {0x0000001D, device_5554}, {0x1100001D, device_5554}, // other bits set, part field 0
      {0x0005301D, device_5553}, {0x0006501D, device_5565}, {0x0006601D, device_5566},
      {0x0006701D, device_5567}, {0x0003401D, device_5534}, {0x0011401D, device_5516},
      {0x1011601D, device_5516}, {0x0005501D, device_other},
      // a dead, floating or foreign link never identifies as a known device
      {0x00000000, device_other}, {0xFFFFFFFF, device_other}, {0x0005301C, device_other},
      {0x0000003F, device_other},
  };
  for (const auto& c : cases) EXPECT_EQ(device_type_from_id(c.id), c.code) << std::hex << c.id;
}

TEST(DeviceIdent, CoreModesFromStatus) {
  const std::pair<uint32_t, uint8_t> cases[] = {{0x48, 0}, {0xC0, 0}, {0x88, 1}, {0x209, 2}, {0x228, 2},
                                                {0x221, 3}, {0x211, 4}, {0x201, 5}, {0, 5}};
  for (auto [status, mode] : cases) EXPECT_EQ(core_mode_from_status(status), mode) << std::hex << status;
  EXPECT_EQ(core_mode_text(0), "In Reset");
  EXPECT_EQ(core_mode_text(5), "Running");
  EXPECT_EQ(core_mode_text(6), "");
}

class Primitives : public ::testing::Test {
protected:
  void SetUp() override {
    testing_fakes::reset_target_access(clock);
    log = std::make_shared<testing_fakes::PortLog>();
    links::attach_direct_lpt(1, std::make_unique<testing_fakes::RecordingPort>(log));
    links::port_io().frame_pulse_counter = 1000000;
  }
  void TearDown() override { platform::set_clock(nullptr); }
  struct Frame {
    uint8_t bits;
    uint16_t tms;
    uint16_t tag;
    uint8_t no_capture;
    bool operator==(const Frame&) const = default;
  };
  std::vector<Frame> pending() const {
    std::vector<Frame> out;
    for (int i = 0; i < iq().queue_count; ++i) {
      const auto& e = iq().entries[size_t(i)];
      out.push_back({e.bit_count, e.tms_bits, e.tag, e.no_capture});
    }
    return out;
  }
  platform::FakeClock clock;
  std::shared_ptr<testing_fakes::PortLog> log;
};

TEST_F(Primitives, RegisterReadIsCommandThenDataScan) {
  queue_once_command(once_read | once_reg_dbsr);
  EXPECT_EQ(iq().entries[1].data, 0x230);
  const int last = queue_dr_read(32);
  EXPECT_EQ(last, 4);
  const std::vector<Frame> expected = {{5, 0x0006, 0, 1}, {12, 0x0600, 1, 0},   {4, 0x0002, 0, 1},
                                       {16, 0, 0x10, 0},   {16, 0x8000, 0, 0}, {4, 0x0001, 0, 1}};
  EXPECT_EQ(pending(), expected);
}

// One command after GO lets the instruction complete; the next one (the result's read, or the status
// check) carries the check, and the read ends after the words asked for.
TEST_F(Primitives, CoreAccessReadsTheWordsAskedForAndPicksItsCheck) {
  struct Case {
    uint32_t ir;
    bool vle;
    uint16_t check_tag;
  };
  const Case cases[] = {
      {0x83FE0000, false, 0x41},  // lwz r31,0(r30)
      {0x7C000378, false, 0x81},  // or r0,r0,r0
      {0xB3FE0000, false, 0x41},  // sth: checked as quietly as the other stores
      {0x5FFE0000, true, 0x41},   // e_sth
      {0x7FD602A6, false, 0x41},  // mfspr
      {0x1BFE0500, true, 0x41},   // e_sthu
      {0xBC1F0000, false, 0x81},  // stmw
      {0x13FE0301, false, 0x41},  // evldd r31,0(r30): a line fill's read
  };
  for (const auto& c : cases) {
    iq() = interface_queue_state{};
    const int index = core_access(c.ir, 0, 0, true, c.vle, 32);
    const auto frames = pending();
    EXPECT_EQ(index, iq().queue_count - 2) << "the last slice of the read";
    EXPECT_EQ(iq().entries[size_t(iq().queue_count) - 5].tag, c.check_tag) << std::hex << c.ir;
    int slices = 0, commands = 0;
    for (const auto& f : frames) slices += f.bits == 16, commands += f.bits == 12;
    EXPECT_EQ(slices, 12 + 2) << "192-bit write and 32-bit read";
    EXPECT_EQ(commands, 3) << "GO, one wait, the read";
    EXPECT_EQ(iq().entries[size_t(iq().queue_count) - 3].tag, tag_value_32);
  }
  struct Width {
    int result_width, read_slices;
    uint16_t first_tag;
  };
  for (const Width w : {Width{64, 4, tag_values_2}, Width{192, 12, tag_values_6}}) {
    iq() = interface_queue_state{};
    const int index = core_access(0x7C000378, 0, 0, false, false, w.result_width);
    int slices = 0;
    for (const auto& f : pending()) slices += f.bits == 16;
    EXPECT_EQ(slices, 8 + w.read_slices) << w.result_width;
    EXPECT_EQ(iq().entries[size_t(index - w.read_slices + 1)].tag, w.first_tag) << w.result_width;
  }
  iq() = interface_queue_state{};
  const int index = core_access(0x7C000378, 0, 0, false, false, 0);
  int slices = 0;
  for (const auto& f : pending()) slices += f.bits == 16;
  EXPECT_EQ(slices, 8); // a 128-bit write without feed-forward, no read
  EXPECT_EQ(index, iq().queue_count - 1);
  EXPECT_EQ(iq().entries[size_t(index)].tag, 0x81);
}

TEST_F(Primitives, NothingQueuedForSingleCoreTapsOrBadInstructions) {
  select_core_tap(2);
  queue_chip_instruction(32);
  EXPECT_EQ(iq().queue_count, 0);
  once_write_register(once_reg_ocr, 24, 1);
  once_read_register(once_reg_ocr, 8);
  EXPECT_TRUE(log->data_writes.empty());
}

TEST_F(Primitives, FprAccessNeverTouchesTheTarget) {
  EXPECT_EQ(read_fpr(current_context(), 3), 0u);
  write_fpr(current_context(), 3, 0x1234);
  EXPECT_TRUE(log->data_writes.empty());
}

}  // namespace
