// Firmware update files: the S-record reading into object records, and the image CRC-32 against
// outside tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "debuginfo/debug_store.h"
#include "links/crc32.h"
#include "readers/reader_test_util.h"
#include "readers/update_file.h"

using namespace zdb;
namespace fs = std::filesystem;

namespace {

using readers::test::srecord_line;
// srec is a shorter name for the shared helper, so the case tables fit on a line; it is called
// below as srec(type, address, data) and gives one S-record line of that type.
constexpr auto srec = srecord_line;

// Gives n bytes counting up from first and wrapping at 256 through the uint8_t cast. For example,
// bytes(3, 0xFE) is FE FF 00.
std::vector<uint8_t> bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
  return v;
}

// Each test starts and ends with empty debug stores and gets its own temporary folder. The folder
// is named by the process id, so runs of the suite at the same time don't share files.
class UpdateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stores are reset before the test runs, so records left by an earlier test cannot show up
    // in records().
    debuginfo::reset_debug_stores();
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    debuginfo::reset_debug_stores();
  }
  std::string write(const std::string& name, const std::string& text) {
    const auto p = (dir / name).string();
    // The file is opened in binary mode, so the "\n" and "\r" that a case writes reach the reader
    // unchanged.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The records the reader left, as (address, length) with the bytes joined.
  std::vector<std::pair<uint32_t, size_t>> records(std::vector<uint8_t>* joined = nullptr) {
    std::vector<std::pair<uint32_t, size_t>> out;
    links::update_record r;
    // The records are walked through the reader's first/next cursor. first returns false when
    // nothing was kept, so a refused file gives an empty list.
    auto& reader = readers::update_file_records();
    for (bool more = reader.first(r); more; more = reader.next(r)) {
      out.push_back({r.address, r.data.size()});
      if (joined) joined->insert(joined->end(), r.data.begin(), r.data.end());
    }
    return out;
  }
  fs::path dir = fs::temp_directory_path() / ("zdb-update-" + std::to_string(::getpid()));
};

// Each case's lines are joined with "\n" and read by the scrambled-file reader; an empty expected
// list means the file must be refused and leave no records. In the 300-byte case, ten 30-byte
// lines from 0x3000 to 0x312B are contiguous: the first 256 bytes (0x3000 to 0x30FF) fill one
// block, and the other 44 start a second block at 0x3100.
TEST_F(UpdateFile, LinesBecomeBlocksOfUpTo256ContiguousBytes) {
  using R = std::vector<std::pair<uint32_t, size_t>>;
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    R expected;  // empty: the file is refused
  };
  std::vector<std::string> three_hundred;
  for (uint32_t a = 0; a < 300; a += 30) three_hundred.push_back(srec(1, 0x3000 + a, bytes(30)));
  const Case cases[] = {
      {"two S1 lines join", {srec(1, 0x1000, bytes(16)), srec(1, 0x1010, bytes(16))}, {{0x1000, 32}}},
      {"a gap starts a record", {srec(1, 0x1000, bytes(32)), srec(1, 0x2000, bytes(4))}, {{0x1000, 32}, {0x2000, 4}}},
      {"300 bytes split at 256", three_hundred, {{0x3000, 256}, {0x3100, 44}}},
      {"S2 takes 24 bits", {srec(2, 0xFBF00, bytes(8))}, {{0xFBF00, 8}}},
      {"S3 takes 32 bits", {srec(3, 0xF0090000, bytes(8))}, {{0xF0090000, 8}}},
      {"other lines skipped",
       {"S00600004844521B", "", "  ", "S5030001FB", srec(1, 0x10, bytes(2)), "S9030000FC", "S70500000000FA",
        "S804000000FB", "X1130000"},
       {{0x10, 2}}},
      {"CR LF line ends", {srec(1, 0x20, bytes(4)) + "\r"}, {{0x20, 4}}},
      {"a count that is not hex", {srec(1, 0x1000, bytes(4)), "S1G7100000010203E5"}, {}},
      {"a changed checksum", {srec(1, 0x1000, bytes(4)).substr(0, 16) + "00"}, {}},
      {"a count too small for the line", {"S1021000ED"}, {}},
      {"a count larger than the line", {"S1FF1000000102"}, {}},
      {"no data records", {"S00600004844521B", "S9030000FC"}, {}},
      {"a record across 4 GB", {srec(3, 0xFFFFFFFE, bytes(4))}, {}},
  };
  // Every case rewrites the same u.123 file. So the comparison with records() also requires that a
  // new read replaces the previous case's records rather than adding to them.
  for (const auto& c : cases) {
    std::string text;
    for (const auto& l : c.lines) text += l + "\n";
    const bool ok = readers::read_scrambled_update_file(write("u.123", text));
    EXPECT_EQ(ok, !c.expected.empty()) << c.what;
    EXPECT_EQ(records(), c.expected) << c.what;
  }
  // A file that doesn't exist is refused, and no records are left after it.
  EXPECT_FALSE(readers::read_update_file((dir / "missing.123").string()));
  EXPECT_TRUE(records().empty());
  // Past 64 MB a file is no update, whatever it starts with; it is refused before it is read.
  const auto big = write("big.123", srec(1, 0x10, bytes(2)) + "\n");
  // resize_file pads the file with zero bytes up to 64 MiB plus one byte. Its first line is still
  // a good S1 line, so only the size can cause the refusal, both in read_update_file and in the
  // reader's own valid check.
  fs::resize_file(big, (64u << 20) + 1);
  EXPECT_FALSE(readers::read_update_file(big));
  EXPECT_FALSE(readers::update_file_records().valid(big));
}

// Reading an update, good or refused, leaves the debugger's loaded program as it was: its object
// records are what a later VERIFY compares the target with.
TEST_F(UpdateFile, ReadingAnUpdateLeavesTheLoadedProgram) {
  const uint8_t program[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // This 4-byte record stands for the loaded program that every read below must leave in place.
  ASSERT_TRUE(debuginfo::put_object_record(0x4000, 4, program));
  // One good update is read, and one whose count (0xFF) runs past the end of its line; each is
  // read over the same stored program.
  for (const std::string& text : {srec(1, 0x1000, bytes(16)) + "\n", std::string("S1FF1000000102\n")}) {
    readers::read_update_file(write("u.123", text));
    // The list is rewound so that next_object_record starts again from the first object record.
    debuginfo::rewind_object_list();
    uint32_t address = 0;
    uint16_t length = 0;
    uint8_t data[256];
    ASSERT_TRUE(debuginfo::next_object_record(address, length, data)) << text;
    EXPECT_EQ(address, 0x4000u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), std::vector<uint8_t>(program, program + 4));
    // Exactly one record is left: the program itself, with none added by the update.
    EXPECT_FALSE(debuginfo::next_object_record(address, length, data));
  }
}

// srec_cat writes random images as S1/S2/S3 with several line lengths and gaps; the records hold
// exactly the bytes it was given, at their addresses.
class OracleUpdateFile : public UpdateFile {};

TEST_F(OracleUpdateFile, ReadsWhatSrecCatWrites) {
  // The seed is fixed, so every run builds the same images.
  std::mt19937 rng(1234);
  struct Case {
    int address_length;
    int obs;
    uint32_t base;
    bool crlf;
  };
  // address_length 2, 3 and 4 make srec_cat write S1, S2 and S3 lines, and obs sets how many data
  // bytes go on each line.
  for (const Case c : {Case{2, 16, 0x0100, false}, Case{3, 32, 0xF8000, true}, Case{4, 250, 0xF0090000, false},
                       Case{3, 7, 0x010000, true}}) {
    std::map<uint32_t, uint8_t> image;
    const auto bin = (dir / "part.bin").string();
    std::string cmd = "srec_cat";
    // There are three parts, each 300 to 799 bytes long, starting 0x1000 apart plus an offset
    // under 64. 799 + 63 is less than 0x1000, so the parts never overlap and a gap always lies
    // between them.
    for (uint32_t part = 0; part < 3; ++part) {
      std::vector<uint8_t> data(300 + rng() % 500);
      for (auto& b : data) b = uint8_t(rng());
      const uint32_t at = c.base + part * 0x1000 + rng() % 64;
      for (size_t i = 0; i < data.size(); ++i) image[uint32_t(at + i)] = data[i];
      const auto p = bin + std::to_string(part);
      readers::test::write_bytes(p, data);
      // Each part's binary file is added as an input at its own offset, so srec_cat merges all
      // three into one S-record file.
      cmd += " " + p + " -binary -offset " + std::to_string(at);
    }
    const auto out = (dir / "fw.srec").string();
    readers::test::run_tool(cmd + " -o " + out + " -address-length=" + std::to_string(c.address_length) +
                            " -obs=" + std::to_string(c.obs));
    // sed puts a carriage return before every line end, so the file has CR LF line ends.
    if (c.crlf) readers::test::run_tool("sed -i 's/$/\\r/' " + out);
    ASSERT_TRUE(readers::read_update_file(out)) << c.address_length;
    std::vector<uint8_t> joined;
    std::map<uint32_t, uint8_t> got;
    links::update_record r;
    auto& reader = readers::update_file_records();
    for (bool more = reader.first(r); more; more = reader.next(r)) {
      EXPECT_LE(r.data.size(), 256u);
      // The bytes are compared by address, so the test holds however the reader splits them into
      // blocks of up to 256.
      for (size_t i = 0; i < r.data.size(); ++i) got[uint32_t(r.address + i)] = r.data[i];
    }
    EXPECT_EQ(got, image) << c.address_length;
  }
}

// The image sum: reflected, start 0, no final XOR, carried across records of any split.
TEST(OracleUpdateCrc32, EqualsCrcmodAndZlibOverRecordSplits) {
  std::mt19937 rng(99);
  // The last size, 70000, is more than a uint16_t can hold. Each call below still gets 256 bytes
  // or fewer, and the sum must carry across all the calls.
  for (size_t n : {size_t(1), size_t(255), size_t(4096), size_t(70000)}) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = uint8_t(rng());
    uint32_t crc = 0;
    // The data goes in as random pieces of 1 to 256 bytes, with crc carried between calls, so the
    // result must not depend on where the records split.
    for (size_t at = 0; at < n;) {
      const size_t k = std::min<size_t>(n - at, 1 + rng() % 256);
      links::crc32_update(data.data() + at, uint16_t(k), crc);
      at += k;
    }
    const auto path = (fs::temp_directory_path() / ("zdb-crc-" + std::to_string(::getpid()))).string();
    readers::test::write_bytes(path, data);
    // zlib.crc32 inverts the value it starts from and inverts its result. Starting it from
    // 0xFFFFFFFF and XORing after gives the start-0, no-final-XOR sum, which should match crcmod's
    // reflected function.
    const std::string script =
        "import crcmod,zlib,sys; d=open(sys.argv[1],'rb').read(); "
        "f=crcmod.mkCrcFun(0x104C11DB7,initCrc=0,rev=True,xorOut=0); "
        "print('%08X %08X' % (f(d), zlib.crc32(d,0xFFFFFFFF)^0xFFFFFFFF))";
    const std::string out = readers::test::run_tool("/usr/bin/python3 -c \"" + script + "\" " + path);
    fs::remove(path);
    char want[32];
    // Both tools' values must equal crc, written as 8 upper-case hex digits, with the newline that
    // print adds.
    std::snprintf(want, sizeof want, "%08X %08X\n", crc, crc);
    EXPECT_EQ(out, want) << n;
  }
}

}  // namespace
