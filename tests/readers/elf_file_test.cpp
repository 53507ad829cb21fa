/*
 * Tests the ELF reader's open steps and its record stream, using damaged copies of a real fixture,
 * small images built by TestElf, and checks against binutils. open_image runs header, section,
 * program-header, segment and address steps in order and stops at the first error. all_records
 * drains an ObjectStream into a list, which record_contents turns into an address-to-byte map.
 * put_u16 and put_u32 patch big-endian header fields. The oracle tests compare that map with bytes
 * from objdump -s and objcopy S-records, and compare section names with readelf.
 */
#include "readers/elf_file.h"

#include <map>
#include <regex>
#include <sstream>

#include "reader_test_util.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

// The open steps in order; the first error wins.
uint8_t open_image(ElfImage& image, bool use_physical = false) {
  uint8_t e = check_elf_header(image.bytes, image.header);
  if (!e) e = read_section_table(image);
  if (!e) e = build_allocatable_sections(image);
  if (!e) e = read_program_headers(image);
  if (!e) e = collect_load_segments(image);
  // Runs only when every earlier step returned 0; it does not change e. use_physical selects
  // whether physical addresses are used.
  if (!e) assign_load_addresses(image, use_physical);
  return e;
}

std::vector<ObjectRecord> all_records(const ElfImage& image) {
  std::vector<ObjectRecord> out;
  ObjectStream s;
  s.start(image);
  while (true) {
    ObjectRecord r;
    s.next(image, r);
    // A record of length 0 marks the end of the stream; the 100000-record limit ends the loop if
    // the stream never returns one.
    if (r.length == 0) break;
    out.push_back(r);
    if (out.size() > 100000) break;
  }
  return out;
}

// Writes big-endian, high byte first: 0x1234 at offset 16 becomes bytes 12 34. put_u32 writes its
// two halves the same way.
void put_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v >> 8;
  b[at + 1] = v & 0xFF;
}
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put_u16(b, at, v >> 16);
  put_u16(b, at + 2, v & 0xFFFF);
}

}  // namespace

TEST(ElfFile, DamagedHeadersGiveTheirErrorNumbers) {
  const std::vector<uint8_t> good = read_bytes(fixture("app_o0.elf"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint8_t error;
  } cases[] = {
      {"intact", [](auto&) {}, 0},
      {"magic", [](auto& b) { b[1] = 'X'; }, 2},
      {"short file", [](auto& b) { b.resize(40); }, 2},
      {"not ELF at all", [](auto& b) { b.assign({'S', '0', '0', '3'}); }, 2},
      {"64-bit class", [](auto& b) { b[4] = 2; }, 8},
      {"little endian", [](auto& b) { b[5] = 1; }, 5},
      {"relocatable", [](auto& b) { put_u16(b, 16, 1); }, 3},
      {"no program headers", [](auto& b) { put_u16(b, 44, 0); }, 6},
      {"section table past the end", [](auto& b) { put_u32(b, 32, 0xFFFFFF00); }, 2},
      {"section count past the end", [](auto& b) { put_u16(b, 48, 0xFFFF); }, 2},
      {"name table index out of range", [](auto& b) { put_u16(b, 50, 200); }, 2},
      {"program headers past the end", [](auto& b) { put_u32(b, 28, 0xFFFFFFF0); }, 2},
      {"program header count past the end", [](auto& b) { put_u16(b, 44, 0x4000); }, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ElfImage image;
    image.bytes = bytes;
    EXPECT_EQ(open_image(image), c.error) << c.what;
  }
}

TEST(ElfFile, ErrorTextsAsTheUserSeesThem) {
  const std::pair<uint8_t, std::string> texts[] = {
      {2, "ERROR - Invalid ELF header."},
      {3, "ERROR - File is not an executable ELF file."},
      {5, "ERROR - ELF file format is not Big Endian."},
      {6, "ERROR - ELF file contains no program headers."},
      {8, "ERROR - ELF file is not 32 bit format."},
      {10, "ERROR - ELF program headers specify no loadable segments."},
      {11, "ERROR - ELF section headers specify no allocatable sections."},
      {12, "ERROR - ELF file contains no .debug_line section. Recompile file to include DWARF 2.0 debug information."},
      {13, "ERROR - Memory allocation error during debug file analysis."},
      {14, "ERROR - Memory allocation error during debug line analysis."},
      {18, "ERROR - Debug information is not Dwarf version 2.0. "},
      {19, "ERROR - Debug information is Dwarf version 1. Debugger currently supports version 2.0 only."},
      {20, "ERROR - Memory allocation error. "},
      {21, "ERROR - DWARF line number information is not version 2.0  Debug information not loaded."},
      {22, "ERROR - DWARF debug abbreviation information is not valid  Debug information not loaded."},
      {23, ""},
      {24, "ERROR - Unknown"},
      {0, "ERROR - Unknown"},
  };
  // 0 and 24 both fall back to the unknown text, and 23 maps to an empty string. Only error 1 puts
  // the file name into its message.
  for (auto& [n, text] : texts) EXPECT_EQ(elf_error_text(n, "x.elf"), text) << int(n);
  EXPECT_EQ(elf_error_text(1, "app.elf"), "ERROR - Load file app.elf does not exist.");
}

TEST(ElfFile, SegmentsAndSectionsThatCannotLoad) {
  TestElf f;
  f.segments.push_back({0x1000, 0x1000, filled(16, 0)});
  f.sections.push_back({".text", 1, 6, 0x1000, filled(16, 0)});
  ElfImage ok;
  ok.bytes = f.build();
  EXPECT_EQ(open_image(ok), 0);

  TestElf no_load = f;
  no_load.segments[0].type = 4;  // PT_NOTE
  ElfImage a;
  a.bytes = no_load.build();
  EXPECT_EQ(open_image(a), 10);

  TestElf no_alloc = f;
  no_alloc.sections[0].flags = 0;
  ElfImage b;
  b.bytes = no_alloc.build();
  EXPECT_EQ(open_image(b), 11);

  // A segment whose data lies beyond the end of the file.
  std::vector<uint8_t> past_end = f.build();
  // 52 is the size of the ELF32 header and 16 is p_filesz's offset in a program header, so this
  // makes the first segment claim 0x10000 file bytes.
  put_u32(past_end, 52 + 16, 0x10000);  // p_filesz
  ElfImage c;
  c.bytes = past_end;
  EXPECT_EQ(open_image(c), 2);

  // Only memory, no file data (a .bss segment alone): nothing to load.
  TestElf bss_only = f;
  // A segment with a memory size but no file data is not loadable, so it gives the same error 10
  // as having no PT_LOAD at all.
  bss_only.segments[0].data.clear();
  bss_only.segments[0].memsz = 0x100;
  ElfImage d;
  d.bytes = bss_only.build();
  EXPECT_EQ(open_image(d), 10);
}

TEST(ElfFile, RecordsNeverSpanTwoSegments) {
  TestElf f;
  // Segments are listed out of address order. The expected bytes treat filled as counting up from
  // its second argument.
  f.segments.push_back({0x2000, 0x2000, filled(300, 1)});
  f.segments.push_back({0x1000, 0x1000, filled(10, 0x80)});
  f.segments.push_back({0x3000, 0x3000, {}, 0x40});  // memory only: not loaded
  f.sections.push_back({".text", 1, 6, 0x1000, filled(4, 0)});
  ElfImage image;
  image.bytes = f.build();
  ASSERT_EQ(open_image(image), 0);
  auto records = all_records(image);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].address, 0x1000u);  // sorted by load address
  EXPECT_EQ(records[0].length, 10);
  EXPECT_EQ(records[0].data[9], 0x89);
  EXPECT_EQ(records[1].address, 0x2000u);
  // The 300-byte segment is split into 256 + 44, so the second record starts at 0x2000 + 256 =
  // 0x2100. Byte 299 holds 1 + 299 = 300, which wraps to 44 as uint8_t.
  EXPECT_EQ(records[1].length, 256);
  EXPECT_EQ(records[2].address, 0x2100u);
  EXPECT_EQ(records[2].length, 44);
  EXPECT_EQ(records[2].data[43], static_cast<uint8_t>(1 + 299));
  EXPECT_EQ(image.code_low_address, 0x1000u);
  // The high address includes the memory-only segment: 0x3000 + 0x40 − 1 = 0x303F, although no
  // record is made for it.
  EXPECT_EQ(image.code_high_address, 0x303Fu);
}

TEST(ElfFile, PhysicalAddressQuestionOnlyWhenAddressesDiffer) {
  struct Case {
    uint32_t p1, p2;
    bool differ;
  } cases[] = {{0, 0, false}, {0x1000, 0x2000, false}, {0x1000, 0x9000, true}, {0, 0x2000, true}};
  for (const Case& c : cases) {
    TestElf f;
    f.segments.push_back({0x1000, c.p1, filled(8, 0)});
    f.segments.push_back({0x2000, c.p2, filled(8, 0)});
    f.sections.push_back({".text", 1, 6, 0x1000, filled(8, 0)});
    ElfImage image;
    image.bytes = f.build();
    ASSERT_EQ(open_image(image), 0);
    EXPECT_EQ(physical_addresses_differ(image), c.differ) << c.p1 << " " << c.p2;
  }
}

TEST(ElfFile, StartupSectionAndSectionOrder) {
  TestElf f;
  f.segments.push_back({0x1000, 0x1000, filled(8, 0)});
  f.sections.push_back({".data", 1, 3, 0x4000, filled(8, 0)});
  // Type 1 with flags 6 (alloc and exec) or 3 (write and alloc), and type 8 (NOBITS) for .bss;
  // .comment has no alloc flag.
  f.sections.push_back({".qvcrt0", 1, 6, 0x1000, filled(8, 0)});
  f.sections.push_back({".bss", 8, 3, 0x5000, filled(8, 0)});
  f.sections.push_back({".comment", 1, 0, 0, filled(8, 0)});
  ElfImage image;
  image.bytes = f.build();
  ASSERT_EQ(open_image(image), 0);
  EXPECT_TRUE(image.has_startup_section);
  EXPECT_EQ(image.find_section(".bss"), 3);
  // Lookup is case-sensitive and returns the section index, with 0 being the null section, or -1
  // when no section has that name.
  EXPECT_EQ(image.find_section(".BSS"), -1);
  // .qvcrt0, .data, .bss by address; .comment is not allocated
  EXPECT_EQ(image.allocatable_sections, (std::vector<uint32_t>{2, 1, 3}));
}

namespace {

// address -> byte, from "objdump -s" (virtual) or "objcopy -O srec" (physical).
std::map<uint32_t, uint8_t> objdump_contents(const std::string& file, const std::vector<std::string>& sections) {
  std::string cmd = "powerpc-linux-gnu-objdump -s";
  for (auto& s : sections) cmd += " -j " + s;
  std::istringstream in(run_tool(cmd + " " + file));
  std::map<uint32_t, uint8_t> out;
  // Matches the address column and then one to four groups of hex digits, each followed by a
  // space. Example: " 1000 11223344 55667788" gives bytes at 0x1000 to 0x1007.
  std::regex row(R"(^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ){1,4}))");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, row)) continue;
    uint32_t addr = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    std::string hex = m[2];
    std::string digits;
    for (char ch : hex) if (ch != ' ') digits += ch;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
      out[addr++] = static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::map<uint32_t, uint8_t> srec_contents(const std::string& file) {
  std::string path = temp_path("phys.srec");
  run_tool("powerpc-linux-gnu-objcopy -O srec " + file + " " + path);
  std::ifstream in(path);
  std::map<uint32_t, uint8_t> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3') continue;
    // S1, S2 and S3 records carry 2, 3 and 4 address bytes. count covers the address, the data and
    // one checksum byte, so an S1 record with count 0x13 has 19 − 2 − 1 = 16 data bytes.
    unsigned addr_len = line[1] == '1' ? 2 : line[1] == '2' ? 3 : 4;
    unsigned count = std::stoul(line.substr(2, 2), nullptr, 16);
    uint32_t addr = static_cast<uint32_t>(std::stoul(line.substr(4, addr_len * 2), nullptr, 16));
    for (unsigned i = 0; i + addr_len + 1 < count; ++i)
      out[addr++] = static_cast<uint8_t>(std::stoul(line.substr(4 + addr_len * 2 + i * 2, 2), nullptr, 16));
  }
  return out;
}

std::map<uint32_t, uint8_t> record_contents(const ElfImage& image) {
  std::map<uint32_t, uint8_t> out;
  for (const ObjectRecord& r : all_records(image))
    for (unsigned i = 0; i < r.length; ++i) out[r.address + i] = r.data[i];
  return out;
}

// Every byte the tool shows is in the records with the same value. Segments may also hold alignment
// gaps between sections, which the tools do not show.
void expect_covers(const std::map<uint32_t, uint8_t>& ours, const std::map<uint32_t, uint8_t>& tool,
                   const std::string& name) {
  ASSERT_FALSE(tool.empty()) << name;
  size_t mismatches = 0;
  for (auto [addr, byte] : tool) {
    auto it = ours.find(addr);
    if (it == ours.end() || it->second != byte) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u) << name;
  // Allows up to 8 extra bytes for padding between sections. If ours is smaller than tool, the
  // size_t difference wraps and the check fails.
  EXPECT_LE(ours.size() - tool.size(), 8u) << name;
}

uint64_t readelf_load_bytes(const std::string& file) {
  std::istringstream in(run_tool("powerpc-linux-gnu-readelf -l -W " + file));
  std::string line;
  uint64_t total = 0;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string type, offset, vaddr, paddr, filesz;
    l >> type >> offset >> vaddr >> paddr >> filesz;
    // The fifth column of a LOAD row is FileSiz in hex. Lines that are not LOAD rows parse to some
    // other type and are skipped.
    if (type == "LOAD") total += std::stoul(filesz, nullptr, 16);
  }
  return total;
}

}  // namespace

TEST(OracleElfFile, RecordsEqualTheLoadSegments) {
  for (const char* name : {"app_o0.elf", "app_o1.elf", "app_ram.elf"}) {
    std::string file = fixture(name);
    ElfImage image;
    image.bytes = read_bytes(file);
    ASSERT_EQ(open_image(image, false), 0) << name;
    auto virt = record_contents(image);
    // The map has exactly as many addresses as the LOAD segments have file bytes, so no byte is
    // missing and no two records write the same address.
    EXPECT_EQ(virt.size(), readelf_load_bytes(file)) << name;
    expect_covers(virt, objdump_contents(file, {".text", ".rodata", ".data"}), name);

    ElfImage phys;
    phys.bytes = image.bytes;
    // Opened again with physical addresses, the records must match objcopy's S-records.
    ASSERT_EQ(open_image(phys, true), 0);
    expect_covers(record_contents(phys), srec_contents(file), name);
  }
}

TEST(OracleElfFile, SectionNamesEqualReadelf) {
  std::string file = fixture("app_o1.elf");
  ElfImage image;
  image.bytes = read_bytes(file);
  ASSERT_EQ(open_image(image), 0);
  std::istringstream in(run_tool("powerpc-linux-gnu-readelf -S -W " + file));
  // Captures the bracketed index and the name after it; for section 0 the empty name leaves the
  // type, NULL, in the name column.
  std::regex row(R"(^\s*\[\s*(\d+)\]\s(\S*)\s)");
  std::string line;
  std::smatch m;
  size_t seen = 0;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, row)) continue;
    size_t i = std::stoul(m[1]);
    ASSERT_LT(i, image.section_names.size());
    std::string name = m[2];
    if (name == "NULL") name.clear();  // section 0 has no name; the type column shifts left
    EXPECT_EQ(image.section_names[i], name);
    ++seen;
  }
  // readelf must list exactly as many sections as the reader named.
  EXPECT_EQ(seen, image.section_names.size());
}
