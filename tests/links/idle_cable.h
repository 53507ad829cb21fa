#pragma once
// A parallel cable with nothing on it: every register reads 0, writes go nowhere.
#include "platform/port_backend.h"

namespace zdb::test {

struct idle_cable : platform::ParallelPort {
  void write_data(uint8_t) override {}
  uint8_t read_data() override { return 0; }
  uint8_t read_status() override { return 0; }
  void write_control(uint8_t) override {}
  uint8_t read_control() override { return 0; }
};

}  // namespace zdb::test
