// The sorted object reader against the cross tools' own extraction of the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "debuginfo/debug_context.h"
#include "debuginfo/debug_store.h"
#include "debuginfo/loadall.h"
#include "programmer/sorted_object.h"
#include "readers/elf_reader.h"
#include "readers/register_readers.h"
#include "readers/reader_test_util.h"
#include "shell/messages.h"
#include "common/test_wiring.h"
#include "debuginfo/reader_interface.h"

using namespace zdb;

namespace {

// Address -> byte of an S-record text (S1/S2/S3 data records).
std::map<uint32_t, uint8_t> srec_bytes(const std::string& text) {
  std::map<uint32_t, uint8_t> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    pos = end + 1;
    if (l.size() < 4 || l[0] != 'S' || l[1] < '1' || l[1] > '3') continue;
    const int alen = (l[1] - '0') + 1;
    const int count = std::stoi(l.substr(2, 2), nullptr, 16);
    const uint32_t a = static_cast<uint32_t>(std::stoul(l.substr(4, size_t(alen) * 2), nullptr, 16));
    for (int k = 0; k < count - alen - 1; ++k)
      out[a + uint32_t(k)] = uint8_t(std::stoi(l.substr(size_t(4 + alen * 2 + k * 2), 2), nullptr, 16));
  }
  return out;
}

struct OracleSortedObject : ::testing::Test {
  programmer::programmer_loadall_host host;
  programmer::programmer_elf_host elf_host;
  void SetUp() override {
    shell::reset_output_state();
    debuginfo::reset_debug_context();
    debuginfo::reset_debug_stores();
    debuginfo::reset_registered_debug_readers();
    readers::reset_reader_states();
    readers::register_debug_readers();
    debuginfo::loadall_host.install(host);
    readers::elf_reader_host.install(elf_host);
    debuginfo::load_front_end().report_detected_type = false;
    debuginfo::init_debug_stores();
  }
  void TearDown() override {
    debuginfo::load_front_end().report_detected_type = true;
    debuginfo::reset_debug_stores();
    debuginfo::reset_registered_debug_readers();
    readers::reset_reader_states();
    zdb::test::install_test_wiring();
  }
  std::vector<std::pair<uint32_t, uint8_t>> walk() {
    std::vector<std::pair<uint32_t, uint8_t>> v;
    uint32_t a = 0;
    uint8_t b = 0;
    while (programmer::next_sorted_byte(a, b)) v.emplace_back(a, b);
    return v;
  }
};

TEST_F(OracleSortedObject, ElfBytesInAddressOrderAsObjcopyHasThem) {
  for (const char* f : {"app_o0.elf", "app_o2.elf", "app_ram.elf", "large_1000.elf"}) {
    const std::string path = readers::test::fixture(f);
    // The load image as objcopy writes it (alignment gaps inside a segment included), placed at the
    // lowest address its S-records give.
    const uint32_t base =
        srec_bytes(readers::test::run_tool("powerpc-linux-gnu-objcopy -O srec " + path + " /dev/stdout")).begin()->first;
    const std::string bin = ::testing::TempDir() + std::to_string(::getpid()) + "_image.bin";
    readers::test::run_tool("powerpc-linux-gnu-objcopy -O binary " + path + " " + bin);
    std::map<uint32_t, uint8_t> expected;
    const auto image = readers::test::read_bytes(bin);
    std::remove(bin.c_str());
    for (size_t k = 0; k < image.size(); ++k) expected[base + uint32_t(k)] = image[k];
    ASSERT_TRUE(programmer::open_sorted_object(path)) << f;
    const auto got = walk();
    if (got.size() != expected.size()) {
      std::string runs;
      for (size_t k = 0; k < got.size(); ++k)
        if (k == 0 || got[k].first != got[k - 1].first + 1) runs += " " + std::to_string(got[k].first) + "@" + std::to_string(k);
      ADD_FAILURE() << f << " " << got.size() << " vs " << expected.size() << runs;
      continue;
    }
    auto it = expected.begin();
    for (size_t k = 0; k < got.size(); ++k, ++it) {
      ASSERT_EQ(got[k].first, it->first) << f << " byte " << k;
      ASSERT_EQ(got[k].second, it->second) << f << " at " << std::hex << it->first;
    }
    programmer::rewind_sorted_object();
    EXPECT_EQ(walk(), got) << f << ": the rewound walk differs";
  }
  for (const auto& l : shell::output_state.output.lines()) {
    EXPECT_EQ(l.find("detected as file type"), std::string::npos) << l;
    EXPECT_EQ(l.find("IEEE695.INI"), std::string::npos) << l;
  }
}

TEST_F(OracleSortedObject, MissingOrUnknownFilesFail) {
  EXPECT_FALSE(programmer::open_sorted_object("/nonexistent/app.elf"));
  const std::string junk = ::testing::TempDir() + std::to_string(::getpid()) + "_junk.bin";
  readers::test::write_bytes(junk, std::vector<uint8_t>(100, 0xAB));
  EXPECT_FALSE(programmer::open_sorted_object(junk));
  uint32_t a;
  uint8_t b;
  EXPECT_FALSE(programmer::next_sorted_byte(a, b));
  std::remove(junk.c_str());
}

}  // namespace
