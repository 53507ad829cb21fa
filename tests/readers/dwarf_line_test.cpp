/*
 * Tests the DWARF version-2 line-program reader by building .debug_line units byte by byte and
 * recording what the reader reports through a LineSink. Program assembles one unit: its length,
 * version, header length, header fields, directory and file tables, then its opcode bytes.
 * set_address, end_sequence and special append opcodes to that byte stream. Capture owns the sink,
 * collects file names, rows and warnings, and can refuse to store once a size limit is reached.
 * Its run method feeds a section to read_line_programs and returns the error number. The oracle
 * test checks the rows read from fixture ELF files against objdump's decoded line table.
 */
#include "readers/dwarf_line.h"

#include <regex>
#include <sstream>
#include <tuple>

#include "readers/elf_file.h"
#include "reader_test_util.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

// One stored row of the line table. The defaulted == and the stream operator below let EXPECT_EQ
// compare Row vectors and print them when a check fails.
struct Row {
  uint32_t address, file, line;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << "{0x" << std::hex << r.address << std::dec << " f" << r.file << " l" << r.line << "}";
}

// The lambdas capture this, so a Capture must stay where it was built and must not be copied or
// moved. file_room and line_room limit how much is stored: when a limit is reached, put_file or
// put_line returns false, as a full store would.
struct Capture {
  std::vector<std::string> files;
  std::vector<Row> rows;
  std::vector<std::string> warnings;
  size_t file_room = 1000000, line_room = 1000000;
  LineSink sink;
  Capture(uint32_t base = 0) {
    sink.put_file = [this](const std::string& n) {
      if (files.size() >= file_room) return false;
      files.push_back(n);
      return true;
    };
    sink.put_line = [this](uint32_t a, uint32_t f, uint32_t l) {
      if (rows.size() >= line_room) return false;
      rows.push_back({a, f, l});
      return true;
    };
    sink.warn = [this](const std::string& s) { warnings.push_back(s); };
    // The number the reader adds to each file index before it reports it; 0 gives the 1-based
    // indices that the oracle test uses.
    sink.source_file_base = base;
  }
  // Each run starts with an empty header list and reads the whole section; the return value is the
  // reader's error number, and 0 means success.
  uint8_t run(const std::vector<uint8_t>& section) {
    std::vector<LineProgramHeader> headers;
    ByteReader r(section.data(), section.size());
    return read_line_programs(r, headers, sink);
  }
};

// One version-2 program: min_inst 4, line_base -5, line_range 14, opcode_base 13.
struct Program {
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, uint32_t>> files;
  Bytes ops;
  uint16_t version = 2;
  uint8_t line_range = 14;

  // Writes the fields in DWARF 2 order: min_inst 4, default_is_stmt 1, line_base -5, line_range,
  // opcode_base 13, then the operand counts of standard opcodes 1 to 12. The directory list and
  // the file list each end with a 0 byte, and each file entry has a zero mtime and length.
  // header_length counts only h, and the leading u32 unit length counts everything after itself.
  std::vector<uint8_t> build() const {
    Bytes h;
    h.u8(4).u8(1).u8(static_cast<uint8_t>(-5)).u8(line_range).u8(13);
    for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) h.u8(n);
    for (auto& d : dirs) h.str(d);
    h.u8(0);
    for (auto& [name, dir] : files) h.str(name).uleb(dir).uleb(0).uleb(0);
    h.u8(0);
    Bytes p;
    p.u16(version).u32(static_cast<uint32_t>(h.size())).raw(h.v).raw(ops.v);
    Bytes out;
    out.u32(static_cast<uint32_t>(p.size())).raw(p.v);
    return out.v;
  }
};

// Extended opcode: a 0 byte, then a length of 5 (sub-opcode 2 plus a 4-byte address).
Bytes& set_address(Bytes& b, uint32_t a) { return b.u8(0).uleb(5).u8(2).u32(a); }
Bytes& end_sequence(Bytes& b) { return b.u8(0).uleb(1).u8(1); }
// Special opcode for an address step of `insns` instructions and a line step in [-5, 8].
uint8_t special(unsigned insns, int line) { return static_cast<uint8_t>(13 + (line + 5) + 14 * insns); }

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(DwarfLine, RowsOfTheStateMachine) {
  Program p;
  p.files = {{"a.c", 0}};
  set_address(p.ops, 0x1000);
  p.ops.u8(3).sleb(9).u8(1);         // line 10 at 0x1000
  p.ops.u8(special(2, 1));           // line 11 at 0x1008
  p.ops.u8(3).sleb(-11).u8(1);       // line 0: no row
  p.ops.u8(special(1, 7));           // back to 7 at 0x100c: stored
  p.ops.u8(2).uleb(4).u8(1);         // advance_pc 4 insns -> 0x101c
  // 17 × 4 = 68 = 0x44 bytes, so 0x101c becomes 0x1060; fixed_advance_pc below adds bytes that are
  // not scaled by min_inst.
  p.ops.u8(8).u8(1);                 // const_add_pc: (255-13)/14 = 17 insns -> 0x1060
  p.ops.u8(9).u16(2).u8(1);          // fixed_advance_pc 2 -> 0x1062
  // The length 4 covers sub-opcode 0x80 and the three bytes after it, so no copy follows on this
  // line.
  p.ops.u8(0).uleb(4).u8(0x80).u8(1).u8(2).u8(3);  // unknown extended op, skipped by its length
  p.ops.u8(10).u8(12).uleb(300).u8(1);  // opcodes 10 (no operands) and 12 (one) skipped
  // The end_sequence adds no stored row here: both 0x1062 rows come from the copies on the two
  // lines above.
  end_sequence(p.ops);
  p.ops.u8(1);                       // after the reset: line 1, file 1, address 0
  Capture c;
  ASSERT_EQ(c.run(p.build()), 0);
  EXPECT_EQ(c.files, (std::vector<std::string>{"a.c"}));
  EXPECT_EQ(c.rows, (std::vector<Row>{{0x1000, 1, 10}, {0x1008, 1, 11}, {0x100c, 1, 7}, {0x101c, 1, 7},
                                      {0x1060, 1, 7}, {0x1062, 1, 7}, {0x1062, 1, 7}, {0, 1, 1}}));
}

TEST(DwarfLine, FileNumbersAcrossPrograms) {
  Program one;
  one.dirs = {"inc", "src\\"};
  one.files = {{"a.c", 0}, {"b.h", 1}, {"c.h", 2}};
  set_address(one.ops, 0x100);
  // Opcode 4 is set_file: file 3 (c.h) plus base 100 gives file 103 in the row.
  one.ops.u8(4).uleb(3).u8(1);
  one.ops.u8(0).uleb(8).u8(3).str("d.h").uleb(1).uleb(0).uleb(0);  // define_file: a fourth file
  one.ops.u8(4).uleb(4).u8(1);
  one.ops.u8(4).uleb(9).u8(1);  // no such file: the row is not stored
  Program two;
  two.files = {{"x.c", 0}, {"y.h", 0}, {"z.h", 0}};
  set_address(two.ops, 0x200);
  two.ops.u8(4).uleb(2).u8(1);
  Capture c(100);
  // The second program's file numbers start after the four files of the first program, including
  // the one added by define_file: 100 + 4 + 2 = 106.
  ASSERT_EQ(c.run(concat({one.build(), two.build()})), 0);
  EXPECT_EQ(c.files, (std::vector<std::string>{"a.c", "inc\\b.h", "src\\c.h", "inc\\d.h", "x.c", "y.h", "z.h"}));
  EXPECT_EQ(c.rows, (std::vector<Row>{{0x100, 103, 1}, {0x100, 104, 1}, {0x200, 100 + 4 + 2, 1}}));
}

TEST(DwarfLine, MisplacedHeaderIsFoundOneToThreeBytesOn) {
  Program p;
  p.files = {{"a.c", 0}};
  set_address(p.ops, 0x40);
  p.ops.u8(1);
  // The reader finds the unit after 1, 2 or 3 stray bytes, and each case is expected to give
  // exactly three warnings, whatever the count of stray bytes.
  for (size_t stray : {1u, 2u, 3u}) {
    std::vector<uint8_t> section(stray, 0xAA);
    auto prog = p.build();
    section.insert(section.end(), prog.begin(), prog.end());
    Capture c;
    ASSERT_EQ(c.run(section), 0) << stray;
    EXPECT_EQ(c.rows, (std::vector<Row>{{0x40, 1, 1}}));
    EXPECT_EQ(c.warnings.size(), 3u);
  }
  std::vector<uint8_t> hopeless(40, 0xAA);
  Capture c;
  // 40 bytes with no unit in them give error 21; elf_error_text shows 21 as the message about line
  // information not being version 2.0.
  EXPECT_EQ(c.run(hopeless), 21);
}

TEST(DwarfLine, ErrorsAndSkippedVersions) {
  Program good;
  good.files = {{"a.c", 0}};
  set_address(good.ops, 0x40);
  // The good program stores two rows at 0x40. The cases below that say 2 expect those rows to be
  // kept even when a later error stops the read.
  good.ops.u8(1).u8(1);
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> section;
    uint8_t error;
    size_t rows;
  } cases[] = {
      {"version 1", [&] { Program p = good; p.version = 1; return p.build(); }, 21, 0},
      {"line_range 0", [&] { Program p = good; p.line_range = 0; return p.build(); }, 21, 0},
      {"program longer than the section", [&] { auto b = good.build(); b.resize(b.size() - 3); return b; }, 21, 0},
      {"extended op past the end",
       [&] { Program p = good; p.ops.u8(0).uleb(100).u8(2); return p.build(); }, 21, 2},
      {"advance_pc cut off", [&] { Program p = good; p.ops.u8(2).u8(0x80); return p.build(); }, 21, 2},
      {"advance_line cut off", [&] { Program p = good; p.ops.u8(3).u8(0xFF); return p.build(); }, 21, 2},
      {"fixed_advance_pc cut off", [&] { Program p = good; p.ops.u8(9).u8(1); return p.build(); }, 21, 2},
      {"skipped opcode's operand cut off", [&] { Program p = good; p.ops.u8(12).u8(0x80); return p.build(); }, 21, 2},
      {"version 5 skipped", [&] {
         Program p = good;
         p.version = 5;
         return concat({p.build(), good.build()});
       }, 0, 2},
      {"version 3 read", [&] { Program p = good; p.version = 3; return p.build(); }, 0, 2},
  };
  for (const Case& k : cases) {
    Capture c;
    // k.section is called again for each case, so each Program copy is built fresh from good.
    EXPECT_EQ(c.run(k.section()), k.error) << k.what;
    EXPECT_EQ(c.rows.size(), k.rows) << k.what;
  }
}

TEST(DwarfLine, StoreFullErrors) {
  Program p;
  p.files = {{"a.c", 0}};
  // There is no set_address, so both copies fall at address 0. The first call to put_file already
  // fails when file_room is 0.
  p.ops.u8(1).u8(1);
  Capture files_full;
  files_full.file_room = 0;
  EXPECT_EQ(files_full.run(p.build()), 13);
  Capture lines_full;
  lines_full.line_room = 1;
  // 14 is the line-store error: the second row does not fit when line_room is 1.
  // abort_on_line_overflow gives 23 instead, whose user text is empty.
  EXPECT_EQ(lines_full.run(p.build()), 14);
  Capture abort_full;
  abort_full.line_room = 1;
  abort_full.sink.abort_on_line_overflow = true;
  EXPECT_EQ(abort_full.run(p.build()), 23);
}

TEST(OracleDwarfLine, RowsEqualObjdumpDecodedLine) {
  for (const char* name : {"app_o0.elf", "app_o1.elf", "app_ram.elf"}) {
    std::string file = fixture(name);
    ElfImage image;
    image.bytes = read_bytes(file);
    ASSERT_EQ(check_elf_header(image.bytes, image.header), 0);
    ASSERT_EQ(read_section_table(image), 0);
    Capture c;
    ASSERT_EQ(c.run([&] {
      auto r = image.section_reader(image.find_section(".debug_line"));
      return std::vector<uint8_t>(image.bytes.begin() + r.begin(), image.bytes.begin() + r.end());
    }()), 0) << name;
    EXPECT_TRUE(c.warnings.empty());
    using Seen = std::tuple<std::string, uint32_t, uint32_t>;
    std::vector<Seen> ours, theirs;
    for (const Row& r : c.rows) {
      // File numbers here are 1-based because the base is 0; at() throws if a row names a file
      // that was never reported.
      std::string f = c.files.at(r.file - 1);
      ours.emplace_back(f.substr(f.find_last_of("\\/") + 1), r.line, r.address);
    }
    // Wide, so that a long file name stays on its row; end-of-sequence rows show "-" for the line.
    std::regex row(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+)(\s|$))");
    std::smatch m;
    for (const std::string& line : tool_lines(run_tool("powerpc-linux-gnu-objdump --wide --dwarf=decodedline " + file)))
      if (std::regex_search(line, m, row) && m[2] != "0") {  // rows of line 0 are not stored
        std::string f = m[1];
        theirs.emplace_back(f.substr(f.find_last_of("\\/") + 1), std::stoul(m[2]), std::stoul(m[3], nullptr, 16));
      }
    // At least 41 rows are required, so an empty or unparsed objdump output cannot make the
    // comparison pass trivially.
    EXPECT_GT(theirs.size(), 40u);
    EXPECT_EQ(ours, theirs) << name;
  }
}
