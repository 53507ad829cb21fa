#include "platform/port_backend.h"

#include <gtest/gtest.h>

namespace {
struct FakePort : zdb::platform::ParallelPort {
  uint8_t data = 0;
  void write_data(uint8_t v) override { data = v; }
  uint8_t read_data() override { return data; }
  uint8_t read_status() override { return 0x80; }
  void write_control(uint8_t) override {}
  uint8_t read_control() override { return 0; }
};
}  // namespace

TEST(PortBackend, OpensRegisteredBackendByNameOnly) {
  using namespace zdb::platform;
  reset_parallel_port_backends();
  std::string seen;
  register_parallel_port_backend("fake", [&](const std::string& dev) {
    seen = dev;
    return std::make_unique<FakePort>();
  });
  auto port = open_parallel_port("fake", "mpc5554");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(seen, "mpc5554");
  port->write_data(0x5A);
  EXPECT_EQ(port->read_data(), 0x5A);
  EXPECT_EQ(open_parallel_port("none", "x"), nullptr);
  reset_parallel_port_backends();
}
