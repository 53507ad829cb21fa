/*
 * Tests the combined S-record and QVN map reader through the shared load fixture. The cases cover
 * a map loaded with its S-record partner, partner lookup in either direction and in any letter
 * case, which reader wins when an ELF sits beside the S-record, and an ELF whose data holds an
 * S-record-like line. Further cases cover the error when neither file exists, damaged files, the
 * error and description texts, indented records and address overflow, file numbering after earlier
 * loads, and truncation. A table of single lines pins down parse_srecord_line. A final oracle test
 * checks that S-records written by objcopy and srec_cat load exactly the bytes the ELF reader
 * loads.
 */
#include "readers/map_reader.h"

#include "readers/srecord.h"
#include "reader_load_fixture.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

std::string map_fixture(const std::string& name) { return fixture_in("map", name); }

class MapReaderTest : public ReaderLoadTest {};

}  // namespace

TEST_F(MapReaderTest, LoadsMapWithItsSRecordPartner) {
  // app.map names its partner app.S19 in another letter case.
  ASSERT_TRUE(load(map_fixture("app.map"))) << all_output();
  // Debug format 1 is the value expected from both a map load and a plain S-record load in this
  // file. The ELF load below expects 3.
  EXPECT_TRUE(printed("detected as file type 'S-RECORD/QVN-MAP'"));
  EXPECT_EQ(dbg::get_debug_format(), 1);
  expect_store_matches(map_fixture("app.expect"));
  // The orphan symbol has attribute 0 and a scope spanning the whole 32-bit range, so address 0
  // finds it.
  auto* orphan = dbg::find_symbol_by_name("orphan", 0);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->attribute, 0);
  EXPECT_EQ(orphan->scope_low, 0u);
  EXPECT_EQ(orphan->scope_high, 0xFFFFFFFFu);
}

TEST_F(MapReaderTest, SRecordNamedFindsTheMapAndNamelessFindsTheSRecord) {
  auto folder = scratch_folder("partner");
  // The S-record is lower case and the map upper case: the partner is found starting from the
  // S-record, and the store matches the map load.
  write_bytes((folder / "app.s19").string(), read_bytes(map_fixture("app.S19")));
  write_bytes((folder / "APP.MAP").string(), read_bytes(map_fixture("app.map")));
  ASSERT_TRUE(load((folder / "app.s19").string())) << all_output();
  expect_store_matches(map_fixture("app.expect"));
  // Object code only: "app" with only app.s19 beside it.
  std::filesystem::remove(folder / "APP.MAP");
  // Given only the base name with no map beside it, the load yields object bytes and no symbols.
  // objects() holds one entry per loaded address, 27 in all.
  ASSERT_TRUE(dbg::do_load((folder / "app").string(), dbg::load_object_and_debug).loaded) << all_output();
  EXPECT_EQ(dbg::get_symbol_count(), 0u);
  EXPECT_EQ(objects().size(), 16u + 4 + 3 + 4);
}

TEST_F(MapReaderTest, ReaderOrderPicksTheSRecordBesideAnElf) {
  auto folder = scratch_folder("order");
  write_bytes((folder / "app.S19").string(), read_bytes(map_fixture("app.S19")));
  write_bytes((folder / "app.elf").string(), read_bytes(fixture("app_ram.elf")));
  // Both app.S19 and app.elf match the base name, and format 1 shows that the S-record reader was
  // tried first.
  ASSERT_TRUE(dbg::do_load((folder / "app").string(), dbg::load_object_and_debug).loaded) << all_output();
  EXPECT_EQ(dbg::get_debug_format(), 1);
}

TEST_F(MapReaderTest, ElfHoldingAnSRecordLineLoadsAsElf) {
  TestElf elf;
  // The S-record-like text sits in both the segment and the .data section. The file as a whole
  // must still be rejected as S-record and load as ELF with format 3.
  std::string text = "\nS1234ABCD\n";
  elf.segments.push_back({0x40000000, 0x40000000, std::vector<uint8_t>(text.begin(), text.end())});
  elf.sections.push_back({".data", 1, 3, 0x40000000, std::vector<uint8_t>(text.begin(), text.end())});
  auto folder = scratch_folder("elfline");
  const std::string path = (folder / "lines.elf").string();
  write_bytes(path, elf.build());
  EXPECT_FALSE(is_srecord_file(path));
  ASSERT_TRUE(load(path)) << all_output();
  EXPECT_EQ(dbg::get_debug_format(), 3);
}

TEST_F(MapReaderTest, NeitherFormatIsErrorOne) {
  auto folder = scratch_folder("neither");
  const std::string path = (folder / "notes.txt").string();
  write_bytes(path, std::vector<uint8_t>{'h', 'i', '\n'});
  // Reader states are reset and readers registered, so the map entry points can then be driven
  // directly without a full load.
  reset_reader_states();
  register_debug_readers();
  dbg::reader_session session(path);
  debug_dll_open_map(session);
  debug_dll_error_map(session);
  EXPECT_EQ(session.error(), 1);
  // The message names the path exactly as given.
  EXPECT_EQ(session.error_text(), "ERROR - Neither MAP nor S-Record file " + path + " exists.");
  EXPECT_FALSE(load(path));
}

TEST_F(MapReaderTest, DamagedFilesEndWithTheirError) {
  const char* names[] = {"bad_mark.map",   "zero_word.map",    "no_count.map",   "cut_names.map",
                         "cut_record.map", "cut_address.map",  "bad_hex.s19",    "bad_count.s19",
                         "long_count.s19", "bad_checksum.s19", "nodata_bad.s19", "short_header.map"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The extension is stripped to find the expect file, e.g. `bad_hex.s19` gives
    // `bad_hex.expect`.
    const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
    const int error = expected_error(map_fixture(stem + ".expect"));
    EXPECT_FALSE(load(map_fixture(name)));
    // Error 1 surfaces only as the front end's generic not-found message, not as reader text.
    if (error == 1) {
      EXPECT_TRUE(printed("File not found -or- Unknown file type."));
      continue;
    }
    EXPECT_EQ(verdict.reader_error, error);
    EXPECT_TRUE(printed(verdict.reader_error_text));
    EXPECT_EQ(dbg::get_symbol_count(), 0u);  // a failed load keeps nothing
  }
}

TEST_F(MapReaderTest, ErrorTexts) {
  // Texts are compared verbatim. Codes with no entry of their own, such as 11 and 0, give "ERROR -
  // Unknown".
  const std::pair<int, const char*> table[] = {
      {2, "ERROR - Invalid HEX character in S-Record file."},
      {3, "ERROR - Invalid Checksum in S-Record file."},
      {4, "ERROR - Invalid header in MAP file."},
      {5, "ERROR - To Many Files or Insufficient Space."},
      {6, "ERROR - Insufficient Space for Debug Line Numbers."},
      {7, "ERROR - Insufficient Space for Debug Symbols."},
      {8, "ERROR - An S-record line contains no data."},
      {9, "ERROR - MAP file ends inside a record."},
      {10, "ERROR - S-Record data runs past address FFFFFFFF."},
      {11, "ERROR - Unknown"},
      {0, "ERROR - Unknown"},
  };
  for (auto [n, text] : table) {
    dbg::reader_session session("");
    session.set_error(static_cast<uint8_t>(n));
    debug_dll_error_map(session);
    EXPECT_EQ(session.error_text(), text) << n;
  }
  EXPECT_EQ(debug_dll_describe_map(), "S-RECORD/QVN-MAP Object/Debug | *.map;*.s19");
  // With the flash-programmer hook set, the description offers only S-record files, under the
  // `*.phy;*.s19` patterns.
  map_reader_hooks.flash_programmer = true;
  EXPECT_EQ(debug_dll_describe_map(), "S-RECORD Object File (*.s19) | *.phy;*.s19");
}

// Indented lines are records like any other; data past the top of the address space is refused, as
// the image loader refuses it.
TEST_F(MapReaderTest, IndentedRecordsLoadAndDataPastFourGigabytesIsRefused) {
  auto folder = scratch_folder("srec_indent");
  // Records are built with srecord_line and prefixed by two blanks or a tab, between an S0 header
  // and an S7 end record. The four S3 bytes at 0x40000000 and the two S1 bytes at 0x1000 are the
  // only bytes expected in objects().
  const std::string indented = "S00600004844521B\n  " + srecord_line(3, 0x40000000, {1, 2, 3, 4}) + "\n\t" +
                               srecord_line(1, 0x1000, {5, 6}) + "\nS70500000000FA\n";
  write_bytes((folder / "indented.s19").string(), std::vector<uint8_t>(indented.begin(), indented.end()));
  ASSERT_TRUE(load((folder / "indented.s19").string())) << all_output();
  EXPECT_EQ(objects(),
            (std::map<uint32_t, uint8_t>{
                {0x40000000, 1}, {0x40000001, 2}, {0x40000002, 3}, {0x40000003, 4}, {0x1000, 5}, {0x1001, 6}}));
  // Four bytes from 0xFFFFFFFE would end at 0x100000001, beyond 0xFFFFFFFF, so the load is refused
  // with error 10.
  const std::string past = srecord_line(3, 0xFFFFFFFE, {1, 2, 3, 4}) + "\n";
  write_bytes((folder / "past.s19").string(), std::vector<uint8_t>(past.begin(), past.end()));
  EXPECT_FALSE(load((folder / "past.s19").string()));
  EXPECT_EQ(verdict.reader_error, 10);
  EXPECT_TRUE(printed("ERROR - S-Record data runs past address FFFFFFFF."));
}

TEST_F(MapReaderTest, FileNumbersFollowEarlierLoads) {
  // With five modules already counted, file numbers continue after them, and the row at 0x1010
  // reads 7.
  dbg::source_modules.source_module_count = 5;
  ASSERT_TRUE(load(map_fixture("app.map")));
  auto* row = dbg::find_line_by_address(0x1010);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->file_number(), 7u);
}

TEST_F(MapReaderTest, EveryCutEndsCleanly) {
  expect_every_cut_ends_cleanly(map_fixture("app.map"), "cut.map", "ERROR - ");
  expect_every_cut_ends_cleanly(map_fixture("solo.s19"), "cut.s19", "ERROR - ");
}

TEST(SRecordLine, Cases) {
  struct Case {
    const char* line;
    SRecordStatus status;
    uint32_t address;
    uint16_t length;
  };
  // Worked checksum: for `S20801000001020300F0` the bytes 08 01 00 00 00 01 02 03 sum to 0x0F, and
  // 0xFF - 0x0F = F0. `S1030000FC` has count 3, which is two address bytes plus the checksum, so
  // it carries no data.
  const Case cases[] = {
      {"S1130000285F245F2212226A000424290008237C2A", SRecordStatus::ok, 0x0000, 16},
      {"s1130000285f245f2212226a000424290008237c2a", SRecordStatus::ok, 0x0000, 16},
      {"S1130000285F245F2212226A000424290008237C2A  ", SRecordStatus::ok, 0x0000, 16},
      {"S1030000FC", SRecordStatus::ok, 0, 0},
      {"S2080100000102030EE", SRecordStatus::bad_count, 0, 0},  // odd number of digits
      {"S20801000001020300EE", SRecordStatus::bad_checksum, 0, 0},
      {"S20801000001020300F0", SRecordStatus::ok, 0x010000, 4},
      {"S3090000100001020304DC", SRecordStatus::ok, 0x1000, 4},
      {"S1020000FD", SRecordStatus::bad_count, 0, 0},      // count below address + checksum
      {"S104000000FB00", SRecordStatus::bad_count, 0, 0},  // more pairs than the count
      {"S10500000000", SRecordStatus::bad_count, 0, 0},    // fewer
      {"S1050000X000FA", SRecordStatus::bad_hex, 0, 0},
      {"S309FFFFFFFC01020304F3", SRecordStatus::ok, 0xFFFFFFFC, 4},  // ends at the top of the address space
      {"S309FFFFFFFE01020304F1", SRecordStatus::past_end, 0, 0},     // runs past it
      {"S1030000FC\r", SRecordStatus::ok, 0, 0},
      // Header, count and start records parse too; their address field is no place in memory.
      {"S00600004844521B", SRecordStatus::ok, 0, 3},
      {"S5030001FB", SRecordStatus::ok, 1, 0},
      {"S70500001000EA", SRecordStatus::ok, 0x1000, 0},
      {"S705FFFFFFFFFE", SRecordStatus::ok, 0xFFFFFFFF, 0},
      {"S9030000FC", SRecordStatus::ok, 0, 0},
      {"S4030000FC", SRecordStatus::bad_hex, 0, 0},  // no format defines S4
      {"S903000FC", SRecordStatus::bad_count, 0, 0},
  };
  for (const Case& c : cases) {
    SRecordLine r;
    // The address and length are compared only for lines expected to parse; for failures only the
    // status is checked.
    EXPECT_EQ(parse_srecord_line(c.line, r, srecord_checksum::refuse), c.status) << c.line;
    if (c.status != SRecordStatus::ok) continue;
    EXPECT_EQ(r.address, c.address) << c.line;
    EXPECT_EQ(r.length, c.length) << c.line;
  }
  SRecordLine r;
  // Count FF = 255 covers 4 address bytes, 250 data bytes and the checksum. The sum is 255 + 250 *
  // 0xAA = 42755, whose low byte is 3, so the checksum is FC.
  std::string longest = "S3FF00000000" + std::string(2 * 250, 'A');
  unsigned sum = 0xFF + 250 * 0xAA;
  char cs[3];
  snprintf(cs, sizeof cs, "%02X", 0xFF - (sum & 0xFF));
  EXPECT_EQ(parse_srecord_line(longest + cs, r, srecord_checksum::refuse), SRecordStatus::ok);
  EXPECT_EQ(r.length, 250);
  // A checksum that does not match: refused, or kept with the record saying so.
  EXPECT_EQ(parse_srecord_line("S20801000001020300EE", r, srecord_checksum::keep), SRecordStatus::ok);
  EXPECT_FALSE(r.checksum_matches);
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(parse_srecord_line("S309FFFFFFFE01020304F0", r, srecord_checksum::keep), SRecordStatus::past_end);
  EXPECT_EQ(parse_srecord_line("S20801000001020300F0", r, srecord_checksum::keep), SRecordStatus::ok);
  EXPECT_TRUE(r.checksum_matches);
  // These results pin down the text check: spaced fields with a four-digit address pass, while a
  // two-digit address, an S0 line and a non-hex `G` all fail.
  EXPECT_TRUE(is_srecord_text_line("S1 13 0000"));
  EXPECT_FALSE(is_srecord_text_line("S1 13 00"));
  EXPECT_FALSE(is_srecord_text_line("S0130000285F"));
  EXPECT_FALSE(is_srecord_text_line("S1130000285G"));
}

// S-records written by the outside tools from every ELF fixture carry exactly the bytes the ELF
// reader loads (at the load addresses), whatever the record type, length or offset.
TEST_F(MapReaderTest, OracleSRecordFilesFromObjcopyAndSrecCat) {
  auto folder = scratch_folder("oracle");
  for (const char* elf : {"app_o0.elf", "app_o1.elf", "app_ram.elf", "app_inline.elf", "app_dwarf5.elf"}) {
    SCOPED_TRACE(elf);
    reset_reader_states();
    register_debug_readers();
    // Physical addresses are used so that the ELF reader places bytes where objcopy writes them.
    elf_reader_state.use_physical_address = 1;  // objcopy writes sections at their load addresses
    ASSERT_TRUE(load(fixture(elf))) << all_output();
    const std::map<uint32_t, uint8_t> expected = objects();
    ASSERT_FALSE(expected.empty());
    // `low`, the lowest loaded address, is used to move the image down to 0 for the variant with
    // 16-bit addresses.
    const uint32_t low = expected.begin()->first;
    const std::string base = (folder / "base.srec").string();
    // The ELF reader loads whole segments: the padding between two sections of one segment too.
    run_tool("powerpc-linux-gnu-objcopy -O srec --gap-fill=0 " + fixture(elf) + " " + base);
    struct Variant {
      std::string command;
      int64_t shift;
    };
    const Variant variants[] = {
        {"cp " + base, 0},
        {"powerpc-linux-gnu-objcopy -O srec --gap-fill=0 --srec-forceS3 --srec-len=64 " + fixture(elf), 0},
        {"srec_cat " + base + " -offset -" + std::to_string(low) + " -o - -address-length=2 -obs=252 >", -int64_t(low)},
        {"srec_cat " + base + " -o - -address-length=3 -obs=250 >", 0},
        {"srec_cat " + base + " -o - -address-length=4 -obs=250 >", 0},
        {"srec_cat " + base + " -offset 0x100 -o - -address-length=4 -obs=7 >", 0x100},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.command);
      const std::string path = (folder / "out.s19").string();
      // Variants ending in `>` redirect srec_cat's standard output to the path; the others take
      // the path as their output argument.
      run_tool(v.command + " " + path);
      ASSERT_TRUE(load(path)) << all_output();
      EXPECT_EQ(dbg::get_debug_format(), 1);
      std::map<uint32_t, uint8_t> shifted;
      // Each expected address is moved by the variant's shift and wraps in 32 bits. With shift
      // 0x100, a byte at 0x1000 is expected at 0x1100.
      for (auto [a, b] : expected) shifted[static_cast<uint32_t>(a + v.shift)] = b;
      EXPECT_EQ(objects(), shifted);
    }
  }
}
