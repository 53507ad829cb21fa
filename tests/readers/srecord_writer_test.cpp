// The one S-record writer (shell/srecord_writer.h): its lines, read back by our parser and by srec_cat.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "readers/srecord.h"
#include "shell/srecord_writer.h"
#include "tests/readers/reader_test_util.h"

namespace fs = std::filesystem;
using namespace zdb;

namespace {

struct line_case {
  uint32_t address;
  std::vector<uint8_t> data;
  int type;  // 0: the writer's choice
  std::string line;
};

// Hand-checked lines: the type by the last address covered, the checksum, a forced type.
const std::vector<line_case> line_cases = {
    {0x1000, {0x01, 0x02}, 0, "S10510000102E7"},
    {0xFFFE, {0xAA, 0xBB}, 0, "S105FFFEAABB98"},
    {0xFFFF, {0xAA, 0xBB}, 0, "S20600FFFFAABB96"},
    {0xFFFFFE, {0x12, 0x34}, 0, "S206FFFFFE1234B7"},
    {0xFFFFFF, {0x12, 0x34}, 0, "S30700FFFFFF1234B5"},
    {0, {}, 0, "S1030000FC"},
    {0x1000, {0xFF}, 3, "S30600001000FFEA"},
};

TEST(SRecordWriter, LinesTypesAndChecksums) {
  for (const auto& c : line_cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(shell::srecord_line(c.address, c.data, c.type), c.line);
    readers::SRecordLine back;
    ASSERT_EQ(readers::parse_srecord_line(c.line, back, readers::srecord_checksum::refuse), readers::SRecordStatus::ok);
    EXPECT_EQ(back.address, c.address);
    EXPECT_EQ(std::vector<uint8_t>(back.data.begin(), back.data.begin() + back.length), c.data);
  }
  EXPECT_EQ(shell::srecord_file_line(0x1000, {0x01, 0x02}), "S10510000102E7\r\n");
}

// srec_cat reads a file of the writer's lines (every type, the S7 end) and finds each byte where it was put.
TEST(SRecordWriter, SrecCatReadsWhatItWrites) {
  const fs::path dir = fs::temp_directory_path() / ("zsw" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<uint8_t> data(40);
  for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 7 + 1);
  const uint32_t at[] = {0x100, 0x12000, 0x40000000};
  {
    std::ofstream f(dir / "w.s19", std::ios::binary);
    for (uint32_t a : at) f << shell::srecord_file_line(a, data);
    f << shell::srecord_s7_end << "\r\n";
  }
  for (uint32_t a : at) {
    SCOPED_TRACE(a);
    const std::string out = readers::test::run_tool("srec_cat " + (dir / "w.s19").string() + " -crop " +
                                                    std::to_string(a) + " " + std::to_string(a + data.size()) +
                                                    " -offset -" + std::to_string(a) + " -o - -binary");
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), data);
  }
  fs::remove_all(dir);
}

}  // namespace
