// The whole-file read's cap: a file past it fails with EFBIG, whether its size says so at once or it has no
// size and keeps coming (a device, a pipe); a file at the cap is read whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_read.h"

namespace {

TEST(FileRead, ACapRefusesWhatRunsPastIt) {
  const auto p = std::filesystem::temp_directory_path() / ("zdb-capped-" + std::to_string(::getpid()));
  std::ofstream(p, std::ios::binary) << std::string(1000, 'x');
  std::string text = "stale";
  int error = 0;
  EXPECT_TRUE(zdb::platform::read_whole_file(p.string(), text, error, 1000));
  EXPECT_EQ(text.size(), 1000u);
  EXPECT_FALSE(zdb::platform::read_whole_file(p.string(), text, error, 999));
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(text.empty());
  // A sparse file of a gigabyte is refused by its size, before a byte is read.
  std::filesystem::resize_file(p, 1ull << 30);
  EXPECT_FALSE(zdb::platform::read_whole_file(p.string(), text, error, 1 << 20));
  EXPECT_EQ(error, EFBIG);
  std::filesystem::remove(p);
  // A device with no size and no end: without the cap this read never ends.
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(zdb::platform::read_whole_file("/dev/zero", bytes, error, 1 << 20));
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
