/*
 * Tests the IEEE-695 reader in two ways: whole fixture files go through the shared ReaderLoadTest
 * fixture, and hand-built byte sequences go straight into the global ieee695_reader_state through
 * over(). After over(), single routines such as Get_HexNumber, Get_str, GET_TY,
 * read_externals_part, DEBUG_READ_DEBUG_SECTION and DEBUG_DLL_LOAD_695 are called directly. Every
 * routine reads and writes that one shared state, so each case resets it first. The data-part
 * cases also rewind the input, clear W[5] and set first_load before their first load call. Error
 * numbers up to 9 come from the open entry; larger ones come from the load.
 */
#include "readers/ieee695_reader.h"

#include "reader_load_fixture.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

// Resolves a fixture name inside the ieee695 fixture folder.
std::string ieee_fixture(const std::string& name) { return fixture_in("ieee695", name); }

// Adds direct access to the reader's global state on top of the common file-loading fixture.
class Ieee695ReaderTest : public ReaderLoadTest {
 protected:
  // The reader over bytes in memory, positioned at the first byte.
  void over(std::vector<uint8_t> bytes) {
    auto& s = ieee695_reader_state;
    // Replaces the whole state with a default record, so no error, W word or buffer content from
    // an earlier case leaks into this one.
    s = ieee695_reader_state_record();
    s.bytes = std::move(bytes);
    // The ByteReader points into s.bytes, so the vector has to be moved in before this line and
    // must not be reallocated afterwards.
    s.in = ByteReader(s.bytes.data(), s.bytes.size());
    s.open = true;
    // The type collector writes into this buffer, so it is sized before any read.
    s.type_buffer.assign(ieee_type_buffer_size, 0);
    // Loads the first byte into s.current. The number and string readers start from that byte and
    // leave current on the last byte they consumed: after 0x84 12 34 56 78 AA, current is 0x78.
    ieee_read();
  }
  // Runs the open entry on a file and returns only the session's error code.
  uint8_t open_file(const std::string& path) { return run_entry(DEBUG_DLL_OPEN_695, path).error(); }
};

}  // namespace

// Loads a complete fixture and checks the banner lines, the debug format number and the stored
// tables against app.expect. It then checks the scope and type details the reader derives.
TEST_F(Ieee695ReaderTest, LoadsObjectsLinesSymbolsAndTypes) {
  ASSERT_TRUE(load(ieee_fixture("app.695"))) << all_output();
  EXPECT_TRUE(printed("detected as file type 'IEEE695'"));
  EXPECT_TRUE(printed("Note - Execution start record found. Start address = $00001000"));
  EXPECT_EQ(dbg::get_debug_format(), 2);
  expect_store_matches(ieee_fixture("app.expect"));
  // the automatic carries its function's frame block; a nested block ends with its parent's end
  auto* i = dbg::find_symbol_by_name("i", 0x1000);
  ASSERT_TRUE(i && i->extra);
  EXPECT_EQ(i->attribute, 1);
  EXPECT_EQ(i->extra->type, 1);
  EXPECT_EQ(i->extra->data, (std::vector<uint8_t>{0, 16}));
  // i's scope ends at 0x101F, the end of its function's frame block; the nested block inner ends
  // at the same address.
  EXPECT_EQ(i->scope_high, 0x101Fu);
  auto* inner = dbg::find_symbol_by_name("inner", 0x1010);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->attribute, 6);
  EXPECT_EQ(inner->scope_low, 0x1000u);
  EXPECT_EQ(inner->scope_high, 0x101Fu);
  auto* main_fn = dbg::find_symbol_by_name("main", 0x1000);
  ASSERT_NE(main_fn, nullptr);
  EXPECT_EQ(main_fn->scope_high, 0xFFFFFFFFu);  // a top-level function keeps the open end
  auto* k = dbg::find_symbol_by_name("k", 0x1010);
  ASSERT_TRUE(k && k->extra);
  EXPECT_EQ(k->extra->data, (std::vector<uint8_t>{0, 8}));
  // k sits in the nested block but ends at 0x1017, earlier than the parent's 0x101F.
  EXPECT_EQ(k->scope_high, 0x1017u);
  auto* point = dbg::find_type_by_number(257);
  ASSERT_TRUE(point && point->more);
  // Type 257 keeps its raw bytes, including the 0x84-prefixed four-byte number 0x12345678.
  EXPECT_EQ(point->more->more_bytes, (std::vector<uint8_t>{8, 2, 0x84, 0x12, 0x34, 0x56, 0x78}));
}

// Both checks share one scratch folder: line file numbers continue from earlier loads, and a path
// without an extension is looked up with .695 appended.
TEST_F(Ieee695ReaderTest, FileNumbersFollowEarlierLoadsAndAFileWithoutExtensionIsFound) {
  // Three modules are counted before the load, so the line at 0x1008 reports file number 5 and not
  // a number restarted from zero.
  dbg::source_modules.source_module_count = 3;
  auto folder = scratch_folder("ieee_ext");
  write_bytes((folder / "app.695").string(), read_bytes(ieee_fixture("app.695")));
  // The name has no extension, so success shows the reader found app.695.
  ASSERT_TRUE(dbg::do_load((folder / "app").string(), dbg::load_object_and_debug).loaded) << all_output();
  auto* row = dbg::find_line_by_address(0x1008);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->file_number(), 5u);
  // Clears reader states so the failing open below starts fresh.
  reset_reader_states();
  dbg::reader_session none((folder / "none").string());
  DEBUG_DLL_OPEN_695(none);
  EXPECT_EQ(none.error(), ieee_error_no_file);
  debug_dll_error_695(none);
  // The error text names the path with .695 appended, the form the reader looked for.
  EXPECT_EQ(none.error_text(), "ERROR - Load file " + (folder / "none.695").string() + " does not exist.");
}

TEST_F(Ieee695ReaderTest, DamagedFilesEndWithTheirError) {
  // Header faults fail the open (the format test); later faults fail the load with the reader's text.
  for (const char* name : {"empty", "long_string", "ad_16_bits", "bad_w_index", "null_data", "w_past_end", "too_large",
                           "relocatable", "bad_block_type", "cut_chunk", "bad_data_record"}) {
    SCOPED_TRACE(name);
    // Each damaged fixture has an expect file that gives the error number it must end with.
    const int error = expected_error(ieee_fixture(std::string(name) + ".expect"));
    const std::string path = ieee_fixture(std::string(name) + ".695");
    // Numbers up to 9 are header faults: they fail the open and leave the reader closed, so no
    // load is attempted.
    if (error <= 9) {
      EXPECT_EQ(open_file(path), error);
      EXPECT_FALSE(ieee695_reader_state.open);
      continue;
    }
    // Later faults pass the open and fail the load, and the printed output must contain the
    // reader's error text.
    EXPECT_FALSE(load(path));
    EXPECT_EQ(verdict.reader_error, error);
    EXPECT_TRUE(printed(verdict.reader_error_text));
  }
}

TEST_F(Ieee695ReaderTest, ErrorTexts) {
  // Both 15 and 0 fall to the generic Unknown text.
  const std::pair<int, const char*> table[] = {
      {2, "ERROR - Invalid string in 695 file."},
      {3, "ERROR - Invalid count/number in 695 file."},
      {4, "ERROR - Invalid 695 header, no Module Beginning."},
      {5, "ERROR - Invalid 695 header, no Address Descriptor."},
      {6, "ERROR - Invalid 695 header, missing File Part Pointer."},
      {7, "ERROR - Invalid 695 header, null Expansion or Data File Part."},
      {8, "ERROR - Invalid 695 header, Invalid Expansion File Part."},
      {9, "ERROR - Not an ABSOLUTE 695 file, can not be loaded."},
      {10, "ERROR - Invalid 695 file Section Address."},
      {11, "ERROR - Invalid 695 file debug block."},
      {12, "ERROR - Insufficient space to load 695 debug info."},
      {13, "ERROR - Not enough memory to allocate data structures."},
      {14, "ERROR - Number too larger in IEEE695 value."},
      {15, "ERROR - Unknown"},
      {0, "ERROR - Unknown"},
  };
  for (auto [n, text] : table) {
    // A fresh session for each number, so no earlier text carries over.
    dbg::reader_session session("");
    session.set_error(static_cast<uint8_t>(n));
    debug_dll_error_695(session);
    EXPECT_EQ(session.error_text(), text) << n;
  }
  EXPECT_EQ(debug_dll_describe_695(), "IEEE-695 Object/Debug | *.695");
  // The describe string is checked for its exact length of 29 characters as well as its text.
  EXPECT_EQ(debug_dll_describe_695().size(), 29u);
}

TEST_F(Ieee695ReaderTest, NumbersAndStrings) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t value;
    uint8_t error;
    uint8_t current_after;
  };
  // A byte below 0x80 is the value itself (0x05 → 5), and 0x80 gives 0. 0x8n is followed by n
  // big-endian bytes (0x82 BF 01 → 0xBF01). 0x85 fails with error 14, while 0x89 alone and a cut
  // 0x84 fail with error 3. A leading 0xBE opens a bracket whose operator bytes are passed over up
  // to 0xBF; the number inside is 0x100.
  const Case cases[] = {
      {{0x05, 0xAA}, true, 5, 0, 0x05},
      {{0x80, 0xAA}, true, 0, 0, 0x80},
      {{0x84, 0x12, 0x34, 0x56, 0x78, 0xAA}, true, 0x12345678, 0, 0x78},
      {{0x82, 0xBF, 0x01}, true, 0xBF01, 0, 0x01},
      {{0x85, 1, 2, 3, 4, 5}, false, 0, 14, 0x85},
      {{0x89}, false, 0, 3, 0x89},
      {{0x84, 0x12, 0x34}, false, 0, 3, 0x34},                                   // cut by the end of the file
      {{0xBE, 0x84, 0, 0, 1, 0, 0xA5, 0x03, 0xBF, 0xAA}, true, 0x100, 0, 0xBF},  // operators passed over
      {{0xBE, 0x02, 0xA5}, false, 0, 3, 0xA5},                                   // no closing parenthesis
  };
  for (const Case& c : cases) {
    over(c.bytes);
    // On failure the value is not checked, only the error and where current stopped.
    EXPECT_EQ(Get_HexNumber(), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_EQ(ieee695_reader_state.number, c.value);
    }
    EXPECT_EQ(ieee695_reader_state.error, c.error) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ieee695_reader_state.current, c.current_after) << testing::PrintToString(c.bytes);
  }
  // Get_str takes a length byte and then that many characters.
  over({0x03, 'a', 'b', 'c'});
  EXPECT_TRUE(Get_str());
  EXPECT_EQ(ieee695_reader_state.name, "abc");
  // 0x80 as the length byte fails with the string error.
  over({0x80, 0x00});
  EXPECT_FALSE(Get_str());
  EXPECT_EQ(ieee695_reader_state.error, ieee_error_string);
  // A length of 5 with only two characters left fails.
  over({0x05, 'a', 'b'});
  EXPECT_FALSE(Get_str());
}

// The buffer keeps 4096 type bytes. Byte 4097 onward overwrite from position 4000, so the 4100
// bytes here fill positions 0–4095 and then 4000–4003, and the count ends at 4004.
TEST_F(Ieee695ReaderTest, TypeBytesPast4096OverwriteFrom4000) {
  // The five leading bytes are not stored, since buffer position i holds data byte i. The trailing
  // 0xF9 ends the collection and stays in current.
  std::vector<uint8_t> bytes = {0xF2, 0x20, 0xCE, 0x01, 0x10};
  for (int i = 0; i < 4100; ++i) bytes.push_back(static_cast<uint8_t>(i % 100));
  bytes.push_back(0xF9);
  over(bytes);
  ASSERT_TRUE(GET_TY());
  auto& s = ieee695_reader_state;
  EXPECT_EQ(s.type_count, 4004);
  EXPECT_EQ(s.type_buffer[3999], 3999 % 100);
  EXPECT_EQ(s.type_buffer[4000], 4096 % 100);  // the 4097th byte went to position 4000
  EXPECT_EQ(s.current, 0xF9);
  // cut short by the end of the file: the collection stops there
  over({0xF2, 0x20, 0xCE, 0x01, 0x10, 0x01, 0x83, 0x01});
  ASSERT_TRUE(GET_TY());
  EXPECT_EQ(s.type_count, 3);
}

// Loops end at the end of the file: a last byte F4, or an NI or NN cut short, in the externals part.
TEST_F(Ieee695ReaderTest, ExternalsPartEndsAtTheEndOfTheFile) {
  for (std::vector<uint8_t> bytes :
       {std::vector<uint8_t>{0xF4}, {0xE8, 0x20}, {0xF0, 0x20, 0x05, 'a'}, {0xE9, 0x01}, {0xF1, 0xC9, 0x01}, {0xE2}}) {
    over(bytes);
    // Each case runs with W[3] zero.
    ieee695_reader_state.W[3] = 0;
    read_externals_part();
    // Each input stops inside a record, and the part must end with past_end set or the reader
    // closed.
    EXPECT_TRUE(ieee695_reader_state.past_end || !ieee695_reader_state.open) << testing::PrintToString(bytes);
  }
  // An unknown byte, 0xA0 here, makes the externals part return false and print the byte in hex.
  over({0xF4, 0x01, 0xA0});
  ieee695_reader_state.W = {};
  // Output is cleared so printed() sees only this call's message.
  zdb::shell::output_state.output.clear();
  EXPECT_FALSE(read_externals_part());
  EXPECT_TRUE(printed("External Section Error - Unknown Character Detected($A0)."));
}

TEST_F(Ieee695ReaderTest, EveryCutEndsCleanly) {
  // Hands the fixture, a scratch name and the expected error prefix to the shared cut check.
  expect_every_cut_ends_cleanly(ieee_fixture("app.695"), "cut.695", "ERROR - ");
}

// The data part's records, from its first byte: what each load call delivers.
TEST_F(Ieee695ReaderTest, DataPartCases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::vector<std::pair<uint32_t, uint16_t>> records;  // address, length
    uint8_t error;
  };
  // RE n delivers the following chunk once and then n copies, in records of at most 256 bytes. RE
  // 3 of 16 bytes gives 16 at 0x2000 and 48 at 0x2010; RE 600 of one byte gives 1 + 256 + 256 + 88
  // = 601. An LD count of 0 or 0x80 ends the data, as does ASG. An oversized repeat, an address
  // past the top, a failing SB or a cut chunk all give error 10.
  const Case cases[] = {
      {"LD count 0 ends", {0xE2, 0xD0, 1, 0x82, 0x10, 0x00, 0xED, 0x00, 0xED, 0x01, 0xAA}, {}, 0},
      {"LD count 0x80 ends", {0xE2, 0xD0, 1, 0x82, 0x10, 0x00, 0xED, 0x80}, {}, 0},
      {"RE 3 then LD 16",
       [] {
         std::vector<uint8_t> v = {0xE2, 0xD0, 1, 0x82, 0x20, 0x00, 0xF7, 3, 0xED, 16};
         v.insert(v.end(), 16, 0x11);
         return v;
       }(),
       {{0x2000, 16}, {0x2010, 48}},  // the repetitions in one record
       0},
      {"RE 600 of one byte", {0xE2, 0xD0, 1, 0x82, 0x20, 0x00, 0xF7, 0x82, 0x02, 0x58, 0xED, 1, 7},
       {{0x2000, 1}, {0x2001, 256}, {0x2101, 256}, {0x2201, 88}},
       0},
      {"RE of 4 G single bytes", {0xF7, 0x84, 0xFF, 0xFF, 0xFF, 0xFE, 0xED, 1, 0}, {}, 10},
      {"ASG ends the data", {0xED, 2, 1, 2, 0xE2, 0xC7, 0x10, 0xED, 1, 9}, {{0, 2}}, 0},
      {"repeat past the top", {0xE2, 0xD0, 1, 0x84, 0xFF, 0xFF, 0xFF, 0xF0, 0xF7, 0x10, 0xED, 1, 0}, {}, 10},
      {"a failing SB", {0xE5, 0xC0}, {}, 10},
      {"a chunk cut by the end", {0xED, 4, 1, 2}, {}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    over(c.data);
    auto& s = ieee695_reader_state;
    // Every case starts from the same point: input at byte 0, W[5] zero and first_load set.
    s.in.seek(0);
    s.W[5] = 0;
    s.first_load = true;
    std::vector<std::pair<uint32_t, uint16_t>> got;
    dbg::reader_session session("");
    // Ten calls at most; an error or a zero-length record ends the collection.
    for (int n = 0; n < 10; ++n) {
      DEBUG_DLL_LOAD_695(session);
      if (session.error() != 0 || session.record_length() == 0) break;
      got.emplace_back(session.record_address(), session.record_length());
    }
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(session.error(), c.error);
  }
}

// Repeats may fill what a target can hold, no more, counted over the whole module; the repeated
// data arrives in full records, whatever the chunk's length.
TEST_F(Ieee695ReaderTest, RepeatsAreBoundedByTargetMemoryAndComeInFullRecords) {
  // The reader's error at the end.
  auto drain = [](uint64_t& bytes, uint64_t& records) -> uint8_t {
    // Sums bytes and records until an error or a zero-length record, and returns that error.
    bytes = records = 0;
    dbg::reader_session session("");
    for (;;) {
      DEBUG_DLL_LOAD_695(session);
      if (session.error() != 0 || session.record_length() == 0) return session.error();
      bytes += session.record_length();
      ++records;
    }
  };
  // Prefixes the tail with RE and a 0x84 four-byte big-endian count.
  auto repeat = [](uint32_t count, std::vector<uint8_t> tail) {
    tail.insert(tail.begin(),
                {0xF7, 0x84, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)});
    return tail;
  };
  // 32 MiB. A 3-byte chunk repeated limit/3 − 1 times delivers (limit/3)·3 = 33554430 bytes, which
  // fits. A byte repeated limit times is limit + 1 and fails before any record. Two repeats of
  // limit/2 − 1 deliver exactly limit. Two of limit/2 let the first through with limit/2 + 1
  // bytes, and the second fails because the total counts across the module.
  const uint32_t limit = 32u << 20;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint64_t bytes;
    uint8_t error;
  };
  std::vector<uint8_t> two = repeat(limit / 2 - 1, {0xED, 1, 0});
  const std::vector<uint8_t> second = repeat(limit / 2 - 1, {0xED, 1, 0});
  two.insert(two.end(), second.begin(), second.end());
  std::vector<uint8_t> over_twice = repeat(limit / 2, {0xED, 1, 0});
  const std::vector<uint8_t> more = repeat(limit / 2, {0xED, 1, 0});
  over_twice.insert(over_twice.end(), more.begin(), more.end());
  const Case cases[] = {
      {"one repeat filling the limit", repeat(limit / 3 - 1, {0xED, 3, 1, 2, 3}), uint64_t(limit / 3) * 3, 0},
      {"one byte over", repeat(limit, {0xED, 1, 0}), 0, 10},
      {"two repeats filling it", two, limit, 0},
      {"two repeats over it", over_twice, limit / 2 + 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    over(c.data);
    auto& s = ieee695_reader_state;
    s.in.seek(0);
    s.W[5] = 0;
    s.first_load = true;
    uint64_t bytes = 0, records = 0;
    EXPECT_EQ(drain(bytes, records), c.error);
    EXPECT_EQ(bytes, c.bytes);
    if (c.error == 0) {
      // Full records: the count stays within two plus one per 255 bytes, so repeated data is not
      // split into many small deliveries.
      EXPECT_LE(records, 2 + bytes / 255);
    }
  }
}

// A debug part that starts with another code stores nothing; W4 = 0 reads from the MB record.
TEST_F(Ieee695ReaderTest, DebugPartWithoutBlocksStoresNothing) {
  for (uint32_t w4 : {0u, 2u}) {
    // 0xE0 is not a block code, so the section returns true with no error and no symbol, whichever
    // W[4] is set.
    over({0xE0, 0x01, 'x', 0xE1});
    ieee695_reader_state.W[4] = w4;
    EXPECT_TRUE(DEBUG_READ_DEBUG_SECTION());
    EXPECT_EQ(ieee695_reader_state.error, 0);
    EXPECT_EQ(dbg::get_symbol_count(), 0u);
  }
}

// Inputs the fuzzer found: each loads or ends with the reader's error.
TEST_F(Ieee695ReaderTest, FuzzFinds) {
  for (const char* name : {"fuzz_timeout_1.695"}) {
    SCOPED_TRACE(name);
    // A fuzz input may load; if it does not, its error text must start with the reader's ERROR
    // prefix.
    if (!load(ieee_fixture(name))) {
      EXPECT_EQ(verdict.reader_error_text.rfind("ERROR - ", 0), 0u) << all_output();
    }
  }
  // An AS record in a function block after an ATN of attribute 62 with no further records.
  over({0xF8, 0x03, 0x00, 0x01, 'm', 0xF8, 0x06, 0x00, 0x01, 'f', 0x00, 0x00, 0x10, 0xF1, 0xCE, 0x00, 0x00, 62,
        0x00, 0x00, 0xE2, 0xE2});
  ieee695_reader_state.W[4] = 0;
  // This sequence must end with the debug-block error.
  EXPECT_FALSE(DEBUG_READ_DEBUG_SECTION());
  EXPECT_EQ(ieee695_reader_state.error, ieee_error_debug_block);
}
