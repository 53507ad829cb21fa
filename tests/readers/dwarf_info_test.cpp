/*
 * Tests the DWARF debug-information reader: the LEB128 reader, the abbreviation, string and
 * .debug_info parsers, and how attribute values are stored and later turned into numbers or bytes.
 * Most tests build sections by hand with the Dwarf helper, which writes unit headers, parses the
 * abbreviation bytes before the info bytes, and collects warnings. parse_file runs the same steps
 * on a fixture ELF file, reading strings first and information last. Damaged input must end with
 * error 22, while recoverable problems leave a warning and let later units load. The last test
 * compares entry depths, offsets and codes with readelf's dump of the same files.
 */
#include "readers/dwarf_info.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "readers/elf_file.h"
#include "reader_test_util.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

// This holds parse_file's result: the tables, the first nonzero error, and every warning in order.
struct Parsed {
  DwarfTables t;
  uint8_t error = 0;
  std::vector<std::string> warnings;
};

// Parses a file's DWARF tables as the reader's open entry does.
Parsed parse_file(const std::vector<uint8_t>& bytes) {
  Parsed p;
  ElfImage image;
  image.bytes = bytes;
  // Header and section-table failures are only reported through EXPECT_EQ, and the parse goes on
  // regardless.
  EXPECT_EQ(check_elf_header(image.bytes, image.header), 0);
  EXPECT_EQ(read_section_table(image), 0);
  WarnFn warn = [&](const std::string& s) { p.warnings.push_back(s); };
  // The string section is optional; without it, the string offsets keep their defaults and
  // read_debug_strings is never called.
  int str = image.find_section(".debug_str");
  if (str >= 0) {
    p.t.string_section_offset = image.section_headers[str].sh_offset;
    // The end is an absolute file offset, section offset plus size, the same form the strp test
    // builds by hand.
    p.t.string_section_end = p.t.string_section_offset + image.section_headers[str].sh_size;
    p.error = read_debug_strings(image.section_reader(str), p.t);
  }
  int abbrev = image.find_section(".debug_abbrev");
  p.t.abbrev_section_offset = image.section_headers[abbrev].sh_offset;
  p.t.abbrev_section_address = image.section_headers[abbrev].sh_addr;
  // Each step runs only while error is still 0, so the first failure is the one kept.
  if (!p.error) p.error = read_abbreviation_tables(image.section_reader(abbrev), p.t);
  int info = image.find_section(".debug_info");
  // The first reader covers the whole file and the second only .debug_info; the whole-file reader
  // lets string offsets that start no table entry be read from the file itself.
  if (!p.error) p.error = read_debug_information(image.reader(), image.section_reader(info), p.t, warn);
  return p;
}

// Sections built by hand: one abbreviation table and the units given.
struct Dwarf {
  // These are the raw bytes of .debug_abbrev and .debug_info as they will be parsed, and a test
  // may edit abbrev.v or info.v directly before calling parse.
  Bytes abbrev;
  Bytes info;
  std::vector<std::string> warnings;
  DwarfTables t;

  // A unit header with its length worked out from the body.
  void unit(const Bytes& body, uint16_t version = 2, uint32_t abbrev_offset = 0, uint8_t address_size = 4) {
    // The length field counts the bytes after itself: 2 for version, 4 for abbrev_offset, 1 for
    // address size, plus the body, hence body.size() + 7. The header is therefore 11 bytes, and a
    // unit's first entry sits at offset 11.
    info.u32(static_cast<uint32_t>(body.size() + 7)).u16(version).u32(abbrev_offset).u8(address_size).raw(body.v);
  }
  // Abbreviations are parsed first because entries are decoded by their abbreviation's forms; an
  // abbreviation error returns before any unit is read.
  uint8_t parse() {
    ByteReader a(abbrev.v.data(), abbrev.v.size());
    uint8_t e = read_abbreviation_tables(a, t);
    if (e) return e;
    ByteReader i(info.v.data(), info.v.size());
    // The info reader is passed as both the file and the section, so offsets in this helper count
    // from the start of info.
    return read_debug_information(i, i, t, [&](const std::string& s) { warnings.push_back(s); });
  }
  // The lookup is by position: unit index, entry index within the unit, then attribute index
  // within the entry's abbreviation. at() throws on a bad unit or entry index, so a wrong count
  // fails loudly.
  AttributeValue value(size_t unit, size_t entry, size_t attribute) const {
    const DebugInformationUnit& u = t.information_units.at(unit);
    return t.value(u, u.entries.at(entry), attribute);
  }
  std::vector<uint8_t> bytes(size_t unit, size_t entry, size_t attribute) const {
    // The bytes are copied into a vector so results can be compared with EXPECT_EQ.
    auto b = value(unit, entry, attribute).bytes();
    return {b.begin(), b.end()};
  }
};

// Abbreviations 1 (compile unit with children: name string), 2 (variable, no children: sdata, udata,
// data1), 3 (base type, no children: name string).
Bytes basic_abbrev() {
  // Each abbreviation is its code, tag and children flag, then attribute and form pairs closed by
  // 0 0. The final 0 ends the table, which is why tests pop_back that byte before appending
  // another abbreviation.
  Bytes a;
  a.uleb(1).uleb(0x11).u8(1).uleb(0x03).uleb(DW_FORM_string).uleb(0).uleb(0);
  a.uleb(2).uleb(0x34).u8(0).uleb(0x1c).uleb(DW_FORM_sdata).uleb(0x0b).uleb(DW_FORM_udata);
  a.uleb(0x3b).uleb(DW_FORM_data1).uleb(0).uleb(0);
  a.uleb(3).uleb(0x24).u8(0).uleb(0x03).uleb(DW_FORM_string).uleb(0).uleb(0);
  a.uleb(0);
  return a;
}

}  // namespace

TEST(DwarfLeb, ValuesAndCounts) {
  // Worked example: 0xE5 0x8E 0x26 holds the 7-bit groups 0x65, 0x0E and 0x26, giving 101 + (14 <<
  // 7) + (38 << 14) = 624485. Read as signed it stays positive because the last byte's bit 6 is
  // clear, while 0x7F has it set and reads as -1.
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t u;
    int32_t s;
    unsigned count;
  } cases[] = {
      {{0x00}, 0, 0, 1},
      {{0x7F}, 127, -1, 1},
      {{0x80, 0x01}, 128, 128, 2},
      {{0xE5, 0x8E, 0x26}, 624485, 624485, 3},
      {{0xC0, 0xBB, 0x78}, 0x1E1DC0, -123456, 3},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, -1, 5},
      // bits past 32 are dropped, the number still ends where its last byte is
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 0, 7},
  };
  for (const Case& c : cases) {
    ByteReader r(c.bytes.data(), c.bytes.size());
    unsigned n = 0;
    EXPECT_EQ(r.uleb(&n), c.u);
    EXPECT_EQ(n, c.count);
    // Only the unsigned read's count is compared; the signed read is checked to end exactly at the
    // last byte with no error.
    ByteReader s(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(s.sleb(&n), c.s);
    EXPECT_TRUE(s.ok() && s.at_end());
  }
  // Two continuation bytes and no final byte must leave the reader in a failed state rather than
  // return a number.
  std::vector<uint8_t> unterminated{0x80, 0x80};
  ByteReader r(unterminated.data(), unterminated.size());
  r.uleb();
  EXPECT_FALSE(r.ok());
}

TEST(DwarfInfo, ValuesAreStoredByForm) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  Bytes body;
  body.uleb(1).str("unit.c");
  body.uleb(2).sleb(-1).uleb(0x12345).u8(7);  // const_value -1, 3-byte udata, data1
  body.uleb(0);
  d.unit(body);
  ASSERT_EQ(d.parse(), 0);
  ASSERT_EQ(d.t.information_units.size(), 1u);
  const DebugInformationUnit& u = d.t.information_units[0];
  ASSERT_EQ(u.entries.size(), 2u);
  EXPECT_EQ(d.bytes(0, 0, 0), (std::vector<uint8_t>{'u', 'n', 'i', 't', '.', 'c'}));
  EXPECT_EQ(d.bytes(0, 1, 0), (std::vector<uint8_t>{0x7F}));  // one byte, as encoded
  EXPECT_EQ(d.value(0, 1, 0).form, DW_FORM_sdata);
  // sdata keeps the raw encoded byte 0x7F, and attribute_number decodes it as -1 only when asked,
  // giving 0xFFFFFFFF.
  EXPECT_EQ(attribute_number(d.value(0, 1, 0)), 0xFFFFFFFFu);
  EXPECT_EQ(attribute_low_byte(d.value(0, 1, 0)), 0xFF);
  // 0x12345 takes three ULEB bytes, so the stored length is 3.
  EXPECT_EQ(d.value(0, 1, 1).length, 3u);
  EXPECT_EQ(attribute_number(d.value(0, 1, 1)), 0x12345u);
  EXPECT_EQ(attribute_low_byte(d.value(0, 1, 1)), 0x45);
  EXPECT_EQ(attribute_number(d.value(0, 1, 2)), 7u);
  EXPECT_EQ(u.entries[0].depth, 0u);
  EXPECT_EQ(u.entries[1].depth, 1u);
  // Entry 1 starts after the 11-byte header plus entry 0: one code byte and seven bytes of
  // "unit.c" with its terminator, 19 in all.
  EXPECT_EQ(u.entries[1].entry_offset, 11u + 8u);
  // find_entry matches only an entry's first byte; 20 lies inside entry 1 and gives -1.
  EXPECT_EQ(u.find_entry(19), 1);
  EXPECT_EQ(u.find_entry(20), -1);
}

// The ELF reader lets the file's bytes go before the conversion reads the values.
TEST(DwarfInfo, ValuesOutliveTheBytesTheyWereReadFrom) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  Bytes body;
  body.uleb(1).str("unit.c").uleb(2).sleb(-2).uleb(5).u8(9).uleb(0);
  d.unit(body);
  ASSERT_EQ(d.parse(), 0);
  // The source bytes are overwritten and freed, and then the tables are moved, so the checks below
  // pass only if the values keep their own copies.
  std::fill(d.info.v.begin(), d.info.v.end(), 0xEE);
  d.info.v.clear();
  d.info.v.shrink_to_fit();
  DwarfTables moved = std::move(d.t);
  const DebugInformationUnit& u = moved.information_units.at(0);
  auto name = moved.value(u, u.entries.at(0), 0).bytes();
  EXPECT_EQ(std::string(name.begin(), name.end()), "unit.c");
  EXPECT_EQ(attribute_number(moved.value(u, u.entries.at(1), 0)), static_cast<uint32_t>(-2));
  EXPECT_EQ(attribute_number(moved.value(u, u.entries.at(1), 2)), 9u);
}

TEST(DwarfInfo, NumbersFoldFromTheLeastSignificantByte) {
  struct Case {
    uint16_t form;
    std::vector<uint8_t> bytes;  // as in the file
    // For data4 the file's first byte is the most significant, giving 0x12345678. ref_udata and
    // sdata are decoded as LEB first, so the low byte of 624485 (0x98765) is 0x65, and the low
    // byte of -123456 is 0xC0.
    uint32_t number;
    uint8_t low;
  } cases[] = {
      {DW_FORM_data4, {0x12, 0x34, 0x56, 0x78}, 0x12345678, 0x78},
      {DW_FORM_addr, {0x12, 0x34}, 0x1234, 0x34},
      {DW_FORM_data8, {0, 0, 0, 1, 0, 0, 0, 2}, 3, 2},  // the high half folds onto the low
      {DW_FORM_ref_udata, {0xE5, 0x8E, 0x26}, 624485, 0x65},
      {DW_FORM_sdata, {0xC0, 0xBB, 0x78}, static_cast<uint32_t>(-123456), 0xC0},
      {DW_FORM_block1, {1, 2, 3, 4, 5}, 0x04030205, 1},  // a block's bytes as they stand
      {DW_FORM_block1, {}, 0, 0},
  };
  for (const Case& c : cases) {
    // AttributeValue is built straight from the row's bytes, so only the folding is under test,
    // not the reader.
    AttributeValue v{c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.form};
    EXPECT_EQ(attribute_number(v), c.number) << c.form;
    EXPECT_EQ(attribute_low_byte(v), c.low) << c.form;
  }
}

TEST(DwarfInfo, NullEntriesCloseChildListsAndSetClosesList) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  // code 4: lexical block with children, nothing else
  d.abbrev.v.pop_back();
  d.abbrev.uleb(4).uleb(0x0b).u8(1).uleb(0).uleb(0).uleb(0);
  Bytes body;
  body.uleb(1).str("u");
  body.uleb(4);      // block, depth 1, children
  body.uleb(0);      // closes the block's empty child list
  body.uleb(4);      // block, depth 1
  body.uleb(3).str("int");  // depth 2
  body.uleb(0).uleb(0);     // two nulls: depth back to 0
  body.uleb(3).str("char"); // depth 0
  d.unit(body);
  ASSERT_EQ(d.parse(), 0);
  auto& e = d.t.information_units[0].entries;
  ASSERT_EQ(e.size(), 5u);
  std::vector<uint32_t> depths;
  for (auto& x : e) depths.push_back(x.depth);
  // Null entries are not stored, so five entries remain, and each null only lowers the depth of
  // the entries after it.
  EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 1, 2, 0}));
  // The expected values are 0 on the first block, whose null closes only its own empty child list,
  // and 1 on "int", after which two nulls drop the depth from 2 to 0.
  EXPECT_EQ(e[1].closes_list, 0);
  EXPECT_EQ(e[3].closes_list, 1);
}

TEST(DwarfInfo, UnknownFormEndsTheUnitWithOneWarning) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  d.abbrev.v.pop_back();
  d.abbrev.uleb(5).uleb(0x34).u8(0).uleb(0x03).uleb(0x1f).uleb(0).uleb(0).uleb(0);  // form 0x1f
  Bytes first;
  // The unknown form stops decoding at the abbreviation-5 entry, so the first unit keeps only its
  // compile unit and "int", and "lost" is never read. The second unit is still found from the
  // first unit's length and loads whole.
  first.uleb(1).str("a").uleb(3).str("int").uleb(5).u8(0x99).uleb(3).str("lost").uleb(0);
  Bytes second;
  second.uleb(1).str("b").uleb(3).str("long").uleb(0);
  d.unit(first);
  d.unit(second);
  ASSERT_EQ(d.parse(), 0);
  ASSERT_EQ(d.t.information_units.size(), 2u);
  EXPECT_EQ(d.t.information_units[0].entries.size(), 2u);
  EXPECT_EQ(d.t.information_units[1].entries.size(), 2u);
  ASSERT_EQ(d.warnings.size(), 1u);
  // 31 is 0x1f in decimal.
  EXPECT_NE(d.warnings[0].find("form 31"), std::string::npos);
}

TEST(DwarfInfo, IndirectFormIsReadPerEntry) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  d.abbrev.v.pop_back();
  // The name attribute uses DW_FORM_indirect, so each entry gives its actual form as a ULEB just
  // before the value; the data1 attribute after it stays fixed.
  d.abbrev.uleb(8).uleb(0x34).u8(0).uleb(0x03).uleb(DW_FORM_indirect).uleb(0x0b).uleb(DW_FORM_data1);
  d.abbrev.uleb(0).uleb(0).uleb(0);
  Bytes body;
  body.uleb(1).str("u");
  body.uleb(8).uleb(DW_FORM_string).str("abc").u8(1);  // the first entry names a string
  body.uleb(8).uleb(DW_FORM_data2).u16(0x1234).u8(2);  // the second a two-byte number
  body.uleb(0);
  d.unit(body);
  ASSERT_EQ(d.parse(), 0);
  auto& u = d.t.information_units[0];
  ASSERT_EQ(u.entries.size(), 3u);
  EXPECT_EQ(d.bytes(0, 1, 0), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // The stored form is the one the entry named, not indirect.
  EXPECT_EQ(d.value(0, 2, 0).form, DW_FORM_data2);
  EXPECT_EQ(attribute_number(d.value(0, 2, 0)), 0x1234u);
  EXPECT_EQ(attribute_low_byte(d.value(0, 2, 0)), 0x34);
  EXPECT_EQ(attribute_number(d.value(0, 2, 1)), 2u);
}

TEST(DwarfInfo, UnsupportedVersionIsSkippedByName) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  Bytes body;
  body.uleb(1).str("x").uleb(0);
  // The version 4 unit comes first and is passed over by its length, leaving the version 3 unit
  // after it as the only one kept.
  d.unit(body, 4);
  d.unit(body, 3);
  ASSERT_EQ(d.parse(), 0);
  ASSERT_EQ(d.t.information_units.size(), 1u);
  EXPECT_EQ(d.t.information_units[0].version, 3);
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_NE(d.warnings[0].find("version 4"), std::string::npos);
}

TEST(DwarfInfo, AbbreviationOffsetAsFileOffsetOrAddress) {
  for (bool as_address : {false, true}) {
    Dwarf d;
    d.abbrev = basic_abbrev();
    // The table sits at offset 0 of the hand-made section, while the units give 0x500, the
    // section's file offset, or 0x9000, its address. Neither equals 0, so the reader must map
    // whichever is given onto the table.
    d.t.abbrev_section_offset = 0x500;
    d.t.abbrev_section_address = 0x9000;
    uint32_t given = as_address ? 0x9000 : 0x500;
    Bytes body;
    body.uleb(1).str("x").uleb(0);
    d.unit(body, 2, given);
    d.unit(body, 2, given);  // matches directly once the tables moved
    ASSERT_EQ(d.parse(), 0);
    EXPECT_EQ(d.t.information_units.size(), 2u);
    EXPECT_EQ(d.warnings.size(), 3u) << as_address;  // once only
    // After parsing, the table's recorded offset is the value the units used, which lets the
    // second unit match without another warning.
    EXPECT_EQ(d.t.abbreviation_units[0].table_offset, given);
  }
}

TEST(DwarfInfo, EntriesPastTheUnitEndResynchronise) {
  Dwarf d;
  d.abbrev = basic_abbrev();
  d.abbrev.v.pop_back();
  d.abbrev.uleb(7).uleb(0x34).u8(0).uleb(0x3b).uleb(DW_FORM_data4).uleb(0).uleb(0).uleb(0);
  // The producer wrote one byte where the abbreviation says four: the walk reads into the next
  // unit's header, warns, and goes back to where the unit said the next one begins.
  Bytes first;
  // Abbreviation 7 expects a four-byte data4 value, but only one byte follows, so the other three
  // are taken from the next unit's header.
  first.uleb(1).str("x").uleb(7).u8(5);
  Bytes second;
  second.uleb(1).str("y").uleb(3).str("int").uleb(0);
  d.unit(first);
  d.unit(second);
  ASSERT_EQ(d.parse(), 0);
  ASSERT_EQ(d.t.information_units.size(), 2u);
  EXPECT_EQ(d.t.information_units[1].entries.size(), 2u);
  // There are three warnings in all; the second, checked below, is the header message.
  EXPECT_EQ(d.warnings.size(), 3u);
  EXPECT_EQ(d.warnings[1], "DWARF compilation unit header begins or ends unexpectedly");
}

TEST(DwarfInfo, DamagedSectionsGiveError22) {
  struct Case {
    const char* what;
    // The loop gives each Dwarf basic_abbrev before calling build, so a case only adds its damage.
    std::function<void(Dwarf&)> build;
  } cases[] = {
      {"unit longer than the section",
       [](Dwarf& d) {
         Bytes b;
         b.uleb(1).str("x").uleb(0);
         d.unit(b);
         // Raising a byte of the length field by 10 makes the unit claim more bytes than the
         // section holds.
         d.info.v[3] += 10;
       }},
      {"no such abbreviation table",
       [](Dwarf& d) {
         Bytes b;
         b.uleb(1).str("x").uleb(0);
         // No abbreviation table starts at offset 0x77.
         d.unit(b, 2, 0x77);
       }},
      {"unknown abbreviation code",
       [](Dwarf& d) {
         Bytes b;
         // Code 9 is not in the table.
         b.uleb(9).uleb(0);
         d.unit(b);
       }},
      {"string without its end",
       [](Dwarf& d) {
         Bytes b;
         // The string reaches the section end with no terminating 0.
         b.uleb(1).u8('x').u8('y');
         d.unit(b);
       }},
      {"block longer than the unit",
       [](Dwarf& d) {
         d.abbrev.v.pop_back();
         d.abbrev.uleb(6).uleb(0x34).u8(0).uleb(0x02).uleb(DW_FORM_block4).uleb(0).uleb(0).uleb(0);
         Bytes b;
         // block4's length of 0xFFFFFFF0 runs far past the one byte that follows.
         b.uleb(6).u32(0xFFFFFFF0).u8(1);
         d.unit(b);
       }},
      {"address size 8", [](Dwarf& d) {
         Bytes b;
         b.uleb(1).str("x").uleb(0);
         // Address size 8 is refused with an error, unlike an unsupported version, which is
         // skipped with a warning.
         d.unit(b, 2, 0, 8);
       }},
      {"truncated abbreviation table", [](Dwarf& d) { d.abbrev.v.resize(5); }},
  };
  for (const Case& c : cases) {
    Dwarf d;
    d.abbrev = basic_abbrev();
    c.build(d);
    EXPECT_EQ(d.parse(), 22) << c.what;
  }
}

// Abbreviation 6 (a variable without children) with the forms given, after the basic ones.
Bytes abbrev_with(const std::vector<uint32_t>& forms) {
  // basic_abbrev loses its final 0 so abbreviation 6 joins the same table, and every form is given
  // under attribute 0x3b. The closing 0 0 ends its attribute list, and the last 0 ends the table.
  Bytes a = basic_abbrev();
  a.v.pop_back();
  a.uleb(6).uleb(0x34).u8(0);
  for (uint32_t f : forms) a.uleb(0x3b).uleb(f);
  a.uleb(0).uleb(0).uleb(0);
  return a;
}

TEST(DwarfInfo, ValuesCutShortByTheSectionEnd) {
  // The section ends inside an entry's values: the load is refused, after the warnings the values
  // before the cut give, and an unknown form before the cut still ends only its unit.
  const std::vector<uint32_t> forty_bytes(40, DW_FORM_data1);
  struct Case {
    const char* what;
    std::vector<uint32_t> forms;
    Bytes body;
    uint8_t error;
    std::vector<std::string> warnings;
  } cases[] = {
      {"four-byte number", {DW_FORM_data4}, Bytes().uleb(6).u8(1).u8(2), 22, {}},
      {"number after a string", {DW_FORM_string, DW_FORM_data2}, Bytes().uleb(6).str("v").u8(1), 22, {}},
      {"one-byte block", {DW_FORM_block1}, Bytes().uleb(6).u8(5).u8(1), 22, {}},
      {"reference", {DW_FORM_data1, DW_FORM_ref4}, Bytes().uleb(6).u8(1).u8(0).u8(0), 22, {}},
      {"string offset", {DW_FORM_strp}, Bytes().uleb(6).u8(0).u8(0), 22, {}},
      {"forty one-byte numbers", forty_bytes, Bytes().uleb(6).raw(std::vector<uint8_t>(39, 7)), 22, {}},
      {"string offset outside, then a cut number",
       {DW_FORM_strp, DW_FORM_data4},
       Bytes().uleb(6).u32(4000).u8(1),
       22,
       {"Warning - illegal string in debug_string section"}},
      {"unknown form, then a cut number", {0x1f, DW_FORM_data4}, Bytes().uleb(6).u8(0x99), 0, {"form 31"}},
  };
  for (const Case& c : cases) {
    Dwarf d;
    d.abbrev = abbrev_with(c.forms);
    d.unit(c.body);
    // The strp row warns about the out-of-range offset 4000 and then fails on the cut data4. The
    // unknown-form row stops at form 31 before it reaches the cut, so it loads with error 0.
    EXPECT_EQ(d.parse(), c.error) << c.what;
    ASSERT_EQ(d.warnings.size(), c.warnings.size()) << c.what;
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_NE(d.warnings[i].find(c.warnings[i]), std::string::npos) << c.what;
  }
}

TEST(DwarfInfo, LongRunsOfFixedSizeValuesKeepEveryValueAndReference) {
  // 33 one-byte numbers, two four-byte references, a two-byte one and a two-byte number: more values
  // in a row than one run of them holds. A reference past the unit marks it, whichever it is.
  std::vector<uint32_t> forms(33, DW_FORM_data1);
  for (uint32_t f : {DW_FORM_ref4, DW_FORM_ref4, DW_FORM_ref2, DW_FORM_data2}) forms.push_back(f);
  // 0x0b is 11, the offset of the entry just after the 11-byte header, so it lies inside the unit.
  // 0x1000 is past the unit's end and still fits the two-byte reference.
  const uint32_t inside = 0x0b, outside = 0x1000;
  // far picks which reference points outside: -1 none, 0 and 1 the four-byte ones, 2 the two-byte
  // one.
  for (int far : {-1, 0, 1, 2}) {
    Bytes body;
    body.uleb(6);
    for (uint32_t i = 0; i < 33; ++i) body.u8(i);
    body.u32(far == 0 ? outside : inside).u32(far == 1 ? outside : inside).u16(far == 2 ? outside : inside);
    body.u16(0xBEEF).uleb(0);
    Dwarf d;
    d.abbrev = abbrev_with(forms);
    d.unit(body);
    ASSERT_EQ(d.parse(), 0) << far;
    const DebugInformationUnit& u = d.t.information_units.at(0);
    EXPECT_EQ(u.reference_outside, far >= 0) << far;
    for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(d.bytes(0, 0, i), std::vector<uint8_t>{static_cast<uint8_t>(i)});
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(d.value(0, 0, 33 + k).form, k < 2 ? DW_FORM_ref4 : DW_FORM_ref2);
      EXPECT_EQ(attribute_number(d.value(0, 0, 33 + k)), far == k ? outside : inside) << far << " " << k;
    }
    EXPECT_EQ(attribute_number(d.value(0, 0, 36)), 0xBEEFu);
    // There are 37 stored values, one per attribute of the single entry: 33 numbers, 3 references
    // and 1 two-byte number.
    EXPECT_EQ(d.t.values.size(), 37u);
  }
}

TEST(DwarfInfo, EmptyAbbreviationTableHasNoIndex) {
  Dwarf d;
  // A leading 0 forms an empty table at offset 0, so basic_abbrev's table starts at offset 1. No
  // unit is written, so only the abbreviation parse is exercised.
  d.abbrev.uleb(0);
  d.abbrev.raw(basic_abbrev().v);
  ASSERT_EQ(d.parse(), 0);
  ASSERT_EQ(d.t.abbreviation_units.size(), 2u);
  EXPECT_TRUE(d.t.abbreviation_units[0].code_index.empty());
  EXPECT_EQ(d.t.abbreviation_units[1].table_offset, 1u);
}

TEST(DwarfInfo, StringTableAndStrpResolution) {
  // ".debug_str" = "\0abc\0" + a 300-character string; strp 0, 1, 2 (a tail) and 5.
  std::string long_text(300, 'q');
  Bytes str;
  // The layout is 0 at offset 0, "abc" at 1..4 and the long string from 5. The empty string at 0
  // makes no table entry, which leaves two entries.
  str.u8(0).str("abc").str(long_text);
  Bytes file;
  file.raw(str.v);
  DwarfTables t;
  t.string_section_offset = 0x10;  // a file with 16 bytes before the section
  // The section sits 0x10 bytes into a buffer filled with 0xEE, so section offsets and file
  // offsets differ.
  std::vector<uint8_t> whole(0x10 + str.v.size(), 0xEE);
  std::copy(str.v.begin(), str.v.end(), whole.begin() + 0x10);
  // string_section_end is an absolute offset into whole, which plays the whole file.
  t.string_section_end = static_cast<uint32_t>(whole.size());
  ByteReader all(whole.data(), whole.size());
  ASSERT_EQ(read_debug_strings(all.window(0x10, whole.size()), t), 0);
  ASSERT_EQ(t.debug_string_table.size(), 2u);
  EXPECT_EQ(t.debug_string_table[0].offset, 1u);
  EXPECT_EQ(t.debug_string_table[1].text.size(), 255u);

  Bytes abbrev;
  abbrev.uleb(1).uleb(0x11).u8(0).uleb(0x03).uleb(DW_FORM_strp).uleb(0).uleb(0).uleb(0);
  ByteReader a(abbrev.v.data(), abbrev.v.size());
  ASSERT_EQ(read_abbreviation_tables(a, t), 0);
  Bytes info;
  Bytes body;
  // The strp offsets are: 0 the empty string, 1 a table entry, 2 a tail of "abc", 5 the long
  // entry, 10 the middle of the long string, and 4000 beyond the section.
  for (uint32_t off : {0u, 1u, 2u, 5u, 10u, 4000u}) body.uleb(1).u32(off);
  info.u32(static_cast<uint32_t>(body.size() + 7)).u16(2).u32(0).u8(4).raw(body.v);
  ByteReader i(info.v.data(), info.v.size());
  std::vector<std::string> warnings;
  // all covers the whole buffer, so an offset inside the section that starts no table entry, such
  // as 10, is read straight from it.
  ASSERT_EQ(read_debug_information(all, i, t, [&](const std::string& s) { warnings.push_back(s); }), 0);
  auto& u = t.information_units[0];
  auto text = [&](int n) {
    auto b = t.value(u, u.entries[n], 0).bytes();
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(0), "");
  EXPECT_EQ(text(1), "abc");
  EXPECT_EQ(text(2), "bc");
  EXPECT_EQ(text(3), long_text.substr(0, 255));  // the table keeps 255 characters
  EXPECT_EQ(text(4), long_text.substr(5));       // read from the file: not cut
  // Offset 4000 gives an empty string and the only warning.
  EXPECT_EQ(text(5), "");
  EXPECT_EQ(warnings, (std::vector<std::string>{"Warning - illegal string in debug_string section"}));
}

TEST(DwarfInfo, Dwarf5FixtureIsSkippedWithAWarning) {
  // This fixture uses DWARF 5, which the reader skips by version; the load still succeeds with no
  // units.
  Parsed p = parse_file(read_bytes(fixture("app_dwarf5.elf")));
  EXPECT_EQ(p.error, 0);
  EXPECT_TRUE(p.t.information_units.empty());
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_NE(p.warnings[0].find("DWARF version 5"), std::string::npos);
}

TEST(OracleDwarfInfo, EntriesEqualReadelf) {
  for (const char* name : {"app_o0.elf", "app_o1.elf"}) {
    std::string file = fixture(name);
    Parsed p = parse_file(read_bytes(file));
    ASSERT_EQ(p.error, 0) << name;
    EXPECT_TRUE(p.warnings.empty()) << name;
    // rfind with position 0 only tests that the producer string begins with the given text.
    EXPECT_EQ(get_producer_string(p.t).rfind("GNU C17 12", 0), 0u);
    // " <depth><offset>: Abbrev Number: code (tag)"; null entries have code 0.
    std::istringstream in(run_tool("powerpc-linux-gnu-readelf --debug-dump=info " + file));
    // The pattern captures the depth, the hex offset and the abbreviation code from each entry
    // line; other readelf lines do not match.
    std::regex row(R"(^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+))");
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> theirs, ours;
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, row) && m[3] != "0")
        theirs.emplace_back(std::stoul(m[1]), std::stoul(m[2], nullptr, 16), std::stoul(m[3]));
    // The reader stores no null entries, so readelf's code 0 rows are left out above and the two
    // lists must match in order.
    for (auto& u : p.t.information_units)
      for (auto& e : u.entries) ours.emplace_back(e.depth, e.entry_offset, e.abbreviation_code);
    EXPECT_EQ(ours, theirs) << name;
  }
}
