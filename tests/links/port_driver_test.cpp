#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <unistd.h>

#include "tests/ppc/target_fakes.h"

using namespace zdb;

namespace {

struct CardLog {
  std::vector<std::pair<int, uint32_t>> writes;
  std::deque<uint32_t> region1_reads;  // then region1_idle
  uint32_t region1_idle = 0;
  uint32_t region4 = 0;
  int lpt_requests = 0;
  int release_requests = 0;
  bool map_ok = true;
};

class FakeCard : public links::PciCardDriver {
 public:
  explicit FakeCard(CardLog* log) : log_(log) {}
  bool map_regions(bool mapped[4]) override {
    for (int i = 0; i < 4; ++i) mapped[i] = log_->map_ok;
    return log_->map_ok;
  }
  bool read_lpt_table(uint16_t table[3]) override {
    ++log_->lpt_requests;
    table[0] = 0x378, table[1] = 0x278, table[2] = 0;
    return true;
  }
  bool release() override {
    ++log_->release_requests;
    return true;
  }
  uint32_t read_register(int region) override {
    if (region == 4) return log_->region4;
    if (region == 1 && !log_->region1_reads.empty()) {
      uint32_t v = log_->region1_reads.front();
      log_->region1_reads.pop_front();
      return v;
    }
    return log_->region1_idle;
  }
  void write_register(int region, uint32_t value) override { log_->writes.push_back({region, value}); }

 private:
  CardLog* log_;
};

class PciCard : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_fakes::reset_target_access(clock);
    links::set_pci_card_opener([this](int card) -> std::unique_ptr<links::PciCardDriver> {
      if (card != 1) return nullptr;
      return std::make_unique<FakeCard>(&log);
    });
    auto& link = links::port_link();
    link.port_base = 0x1000;
    link.port_type_code = links::port_type_pci;
    link.interface_family_code = links::family_direct;
  }
  void TearDown() override {
    links::set_pci_card_opener(nullptr);
    platform::set_clock(nullptr);
  }
  platform::FakeClock clock;
  CardLog log;
};

TEST_F(PciCard, OpenMapAndDriverResults) {
  uint16_t address = 0;
  EXPECT_EQ(links::qvdrv_lpt_address(address, 1), links::drv_not_open);
  EXPECT_EQ(links::qvdrv_release(), links::drv_not_open);
  EXPECT_EQ(links::qvdrv_open_card(2), links::drv_device_failed);
  ASSERT_EQ(links::qvdrv_open_card(1), links::drv_ok);
  EXPECT_EQ(links::qvdrv_lpt_address(address, 2), links::drv_ok);
  EXPECT_EQ(address, 0x278);
  EXPECT_EQ(links::qvdrv_lpt_address(address, 1), links::drv_ok);
  EXPECT_EQ(address, 0x378);
  EXPECT_EQ(log.lpt_requests, 1);  // the table is read once
  EXPECT_EQ(links::qvdrv_release(), links::drv_ok);
  EXPECT_EQ(log.release_requests, 1);
  links::qvdrv_state().platform_class = 2;
  EXPECT_EQ(links::qvdrv_release(), links::drv_ok);
  EXPECT_EQ(log.release_requests, 1);  // the 9x family sends no release request
}

TEST_F(PciCard, FailedMappingLeavesRegionsUnmapped) {
  log.map_ok = false;
  ASSERT_EQ(links::qvdrv_open_card(1), links::drv_ok);
  EXPECT_EQ(links::qvdrv_state().last_result, links::drv_request_failed);
  links::region_write(4, 1);
  EXPECT_TRUE(log.writes.empty());
  EXPECT_EQ(links::region_read(1), 0xFFFFFFFFu);
}

TEST_F(PciCard, RegisterEmulationThroughTheShadow) {
  ASSERT_EQ(links::qvdrv_open_card(1), links::drv_ok);
  links::write_port_register(0x1000, 0x5A);
  ASSERT_FALSE(log.writes.empty());
  EXPECT_EQ(log.writes.back(), (std::pair<int, uint32_t>{4, 0xFF5A}));
  links::write_port_register(0x1002, 0x00);
  EXPECT_EQ(log.writes.back(), (std::pair<int, uint32_t>{4, 0x0B5A}));
  log.region4 = 0xF0200000;
  EXPECT_EQ(links::pci_read_port(0x1001), 0xF8);
  EXPECT_EQ(links::read_port_register(0x1001), 0x78);  // the layer undoes the TDO inversion
  EXPECT_EQ(links::read_port_register(0x1000), 0x5A);  // data and control come from the shadows
  EXPECT_EQ(links::read_port_register(0x1002), 0x00);
  log.writes.clear();
  links::write_port_register(0x1001, 0x12);  // status is read-only
  EXPECT_TRUE(log.writes.empty());
}

TEST_F(PciCard, SixteenBitFrameGoesToTheShiftEngine) {
  ASSERT_EQ(links::qvdrv_open_card(1), links::drv_ok);
  log.region1_reads = {0x00100000, 0x00100000};  // busy twice
  log.region1_idle = 0x0000FFFE;
  links::shift_once_frame_capture(0, 0x0001, 16);
  std::vector<std::pair<int, uint32_t>> region1;
  for (auto& w : log.writes)
    if (w.first == 1) region1.push_back(w);
  ASSERT_EQ(region1.size(), 1u);
  EXPECT_EQ(region1[0].second, (0x8000u << 4) | (10u << 22) | 0x80000000u);
  // 0xFFFE reversed is 0x7FFF, inverted 0x8000
  EXPECT_EQ(links::port_io().shift_result, 0x8000);
  EXPECT_EQ(links::port_io().data_shadow, 0x7D);  // frame base (reset line high) with TDI bit 0
}

TEST_F(PciCard, OtherFramesAreBitBangedAndAStuckEngineGivesUp) {
  ASSERT_EQ(links::qvdrv_open_card(1), links::drv_ok);
  links::shift_once_frame(0x0001, 0, 16);
  for (auto& w : log.writes) EXPECT_EQ(w.first, 4);
  EXPECT_EQ(log.writes.size(), 2 + 2 * 16u);
  log.writes.clear();
  log.region1_idle = 0x00100000;  // never finishes
  links::qvdrv_state().engine_poll_limit = 50;
  links::shift_once_frame_capture(0, 0, 16);
  EXPECT_EQ(links::port_io().shift_result, 0xFFFF);
  EXPECT_EQ(links::qvdrv_state().engine_timeouts, 1u);
}

TEST(DirectPort, NoPortOpenReadsFloating) {
  links::reset_port_link();
  EXPECT_EQ(links::direct_port_read(0x379), 0xFF);
}

TEST(DirectPort, MissingParportDeviceFailsWithReason) {
  links::reset_port_link();
  unsetenv("ZDB_SIM");
  // /dev/parport2 does not exist on build machines; the open must fail cleanly, not crash.
  if (access("/dev/parport2", F_OK) == 0) GTEST_SKIP() << "a real third parallel port is present";
  EXPECT_FALSE(links::open_direct_lpt(3));
  EXPECT_NE(links::port_link().last_error.find("/dev/parport2"), std::string::npos);
  EXPECT_EQ(links::port_link().port_base, 0u);
}

}  // namespace
