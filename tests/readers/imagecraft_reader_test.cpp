/*
 * Tests the ImageCraft v1.1 text debug reader through the shared ReaderLoadTest fixture, whose
 * load() runs a whole load and records the printed output, issued commands and verdict. The tests
 * cover a full fixture load checked against an expect file and then field by field, the start
 * command's dependence on the flash-programmer flag, how file numbers and folders are settled
 * across earlier loads and across both passes, damaged files, the error text table and truncation
 * at every byte.
 */
#include "common/fake_services.h"
#include "readers/imagecraft_reader.h"

#include "reader_load_fixture.h"

using namespace zdb::readers;
using namespace zdb::readers::test;

namespace {

std::string ic_fixture(const std::string& name) { return fixture_in("imagecraft", name); }

class ImageCraftReaderTest : public ReaderLoadTest {};

}  // namespace

TEST_F(ImageCraftReaderTest, LoadsLinesSymbolsAndTypesAndSetsThePc) {
  // On failure, all_output() puts everything the load printed into the assertion message.
  ASSERT_TRUE(load(ic_fixture("app.dbg"))) << all_output();
  EXPECT_TRUE(printed("detected as file type 'ImageCraft(v1.1)'"));
  EXPECT_EQ(dbg::get_debug_format(), 4);
  expect_store_matches(ic_fixture("app.expect"));
  // The entry-point `pc` command is the only one issued; the flash-programmer test below expects
  // none at all.
  EXPECT_EQ(commands, (std::vector<std::string>{"pc 00001000   ;Setting PC to entry point of application."}));
  // An ImageCraft load adds symbols, lines and types but no object bytes.
  EXPECT_TRUE(objects().empty());
  // Lookups use 0x100, which lies inside main's scope 0x100..0x124 and also inside the scope
  // 0x100..0x120 of the local `i`.
  auto* main_fn = dbg::find_symbol_by_name("main", 0x100);
  ASSERT_NE(main_fn, nullptr);
  EXPECT_EQ(main_fn->attribute, 4);
  EXPECT_EQ(main_fn->type_number, 88u);
  EXPECT_EQ(main_fn->scope_low, 0x100u);
  EXPECT_EQ(main_fn->scope_high, 0x124u);
  auto* i = dbg::find_symbol_by_name("i", 0x100);
  // ASSERT rather than EXPECT, because the checks below dereference both `more` and `extra`.
  ASSERT_TRUE(i && i->more && i->extra);
  EXPECT_EQ(i->attribute, 98);
  EXPECT_EQ(i->type_number, 5u);
  EXPECT_EQ(i->scope_low, 0x100u);
  EXPECT_EQ(i->scope_high, 0x120u);
  EXPECT_EQ(i->more->more_length, 1);
  EXPECT_EQ(i->more->pointer_size, 4);
  EXPECT_EQ(i->more->more_bytes, std::vector<uint8_t>{0});
  EXPECT_EQ(i->extra->data, std::vector<uint8_t>{0});
  EXPECT_EQ(dbg::find_symbol_by_name("hidden", 0x100), nullptr);  // DEFSTATIC inside a function
  // The array type is reached through the type_number of the `table` symbol.
  auto* table = dbg::find_type_by_number(dbg::find_symbol_by_name("table", 0x100)->type_number);
  ASSERT_TRUE(table && table->more);
  // Two member types {2, 5}, with element type 5 and a byte size of 2.
  EXPECT_EQ(table->more->member_types, (std::vector<uint32_t>{2, 5}));
  EXPECT_EQ(table->more->byte_size, 2u);
  EXPECT_EQ(table->more->element_type, 5u);
  // Types 1002 and 1001 form a cycle: struct 1002 holds `next` of type 1001, and 1001 refers back
  // to 1002. The test checks that both ends are resolved.
  auto* node = dbg::find_type_by_number(1002);
  ASSERT_TRUE(node && node->more);
  EXPECT_EQ(node->more->names, std::vector<std::string>{"next"});
  EXPECT_EQ(node->more->member_types, std::vector<uint32_t>{1001});
  EXPECT_EQ(dbg::find_type_by_number(1001)->more->referenced_type, 1002u);
}

TEST_F(ImageCraftReaderTest, FlashProgrammerDoesNothingWithStart) {
  // The fake ELF host's flag is the only change from the first test, so the empty command list
  // comes from this flag alone.
  zdb::test::fakes().elf_reader_host.is_flash_programmer = true;
  ASSERT_TRUE(load(ic_fixture("app.dbg")));
  EXPECT_TRUE(commands.empty());
}

TEST_F(ImageCraftReaderTest, WithoutDirTheDebugFilesFolderAndFileNumbersFollowEarlierLoads) {
  auto folder = scratch_folder("ic_dir");
  const std::string path = (folder / "x.dbg").string();
  // There is no DIR, so `m.c` resolves against the folder that holds x.dbg.
  const std::string text = "IMAGECRAFT DEBUG FORMAT\nVERSION 1.1\nFILE m.c\nLINE 12 1A2\n";
  write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  // Two modules are counted before this load, so this load's first file must be numbered 3.
  dbg::source_modules.source_module_count = 2;
  // The path is given without an extension, so the reader has to find x.dbg itself. The ErrorTexts
  // test shows `.dbg` being appended.
  ASSERT_TRUE(dbg::do_load((folder / "x").string(), dbg::load_object_and_debug).loaded) << all_output();
  std::string expected = (folder / "m.c").string();
  // Expected paths use backslashes, so the separators are converted before comparing.
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(dbg::get_source_file_name(1), expected);
  auto* row = dbg::find_line_by_address(0x1A2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->line_number(), 12u);
  EXPECT_EQ(row->file_number(), 3u);
}

// The second pass starts as the first did: a LINE before any FILE is not stored and a FILE before the
// first DIR is the debug file's folder's, whatever the last DIR and FILE were. A FUNC whose name field
// is empty (two blanks) is a function named by the type counter.
TEST_F(ImageCraftReaderTest, SecondPassStartsWithoutFolderOrFileAndAnEmptyNameIsAName) {
  auto folder = scratch_folder("ic_pass");
  const std::string path = (folder / "p.dbg").string();
  const std::string text =
      "IMAGECRAFT DEBUG FORMAT\nVERSION 1.1\nLINE 5 100\nFILE a.c\nLINE 6 104\nDIR /elsewhere/\nFILE b.c\n"
      "FUNC  110\nLINE 7 110\nFUNCEND 11C\n";
  write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(load(path)) << all_output();
  std::string a = (folder / "a.c").string();
  std::replace(a.begin(), a.end(), '/', '\\');
  EXPECT_EQ(dbg::get_source_file_name(1), a);
  EXPECT_EQ(dbg::get_source_file_name(2), "\\elsewhere\\b.c");
  EXPECT_EQ(dbg::find_line_by_address(0x100), nullptr);
  const std::pair<uint32_t, uint32_t> rows[] = {{0x104, 1}, {0x110, 2}};
  for (auto [address, file] : rows) {
    auto* row = dbg::find_line_by_address(address);
    ASSERT_NE(row, nullptr) << address;
    EXPECT_EQ(row->file_number(), file) << address;
  }
  // The unnamed FUNC is the only symbol, and it is named after the type counter, 1001.
  EXPECT_EQ(dbg::get_symbol_count(), 1u);
  auto* fn = dbg::find_symbol_by_name("1001", 0x110);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->attribute, 4);
}

// Both odd-but-valid files must load, and their stores must equal their expect files.
TEST_F(ImageCraftReaderTest, UsableOddFiles) {
  ASSERT_TRUE(load(ic_fixture("header_only.dbg")));
  expect_store_matches(ic_fixture("header_only.expect"));
  ASSERT_TRUE(load(ic_fixture("odd.dbg")));
  expect_store_matches(ic_fixture("odd.expect"));
}

TEST_F(ImageCraftReaderTest, DamagedFilesEndWithTheirError) {
  for (const char* name : {"lower_header", "bad_version", "no_version", "bad_struct_ref", "bad_address",
                           "missing_field", "deep_type", "bad_field"}) {
    SCOPED_TRACE(name);
    std::ifstream f(ic_fixture(std::string(name) + ".expect"));
    std::string kind;
    int error = 0, line = 0;
    // Each expect file starts with a word, the error number and the line where the reader stops.
    f >> kind >> error >> line;
    const std::string path = ic_fixture(std::string(name) + ".dbg");
    // Error 2 is raised when the entry opens the file. The test therefore checks it through
    // run_entry directly and checks that the reader state is left closed.
    if (error == 2) {
      const auto tested = run_entry(imagecraft_test, path);
      EXPECT_EQ(tested.error(), 2);
      EXPECT_EQ(tested.error_text(), "ERROR - Unexpected text at line 1.");
      EXPECT_FALSE(imagecraft_reader_state.open);
      EXPECT_FALSE(load(path));
      continue;
    }
    // Every other error must fail the load, show its text in the output and leave no symbols
    // behind.
    EXPECT_FALSE(load(path));
    EXPECT_EQ(verdict.reader_error, error);
    // For error 7 a generic warning is printed, and the error text names the line taken from the
    // expect file.
    if (error == 7) {
      EXPECT_TRUE(printed("WARNING - An unknown error has occurred."));
      EXPECT_EQ(verdict.reader_error_text, "ERROR - Invalid record at line " + std::to_string(line) + ".");
    }
    EXPECT_TRUE(printed(verdict.reader_error_text));
    EXPECT_EQ(dbg::get_symbol_count(), 0u);
  }
}

TEST_F(ImageCraftReaderTest, ErrorTexts) {
  // The message names the path with `.dbg` appended to the base name given.
  const auto tested = run_entry(imagecraft_test, "/nowhere/app");
  EXPECT_EQ(tested.error(), 1);
  EXPECT_EQ(tested.error_text(), "ERROR - Load file /nowhere/app.dbg does not exist.");
  // Codes 6 and 13 share one text, and any code outside the table, such as 8 or 0, gives "ERROR -
  // Unknown".
  const std::pair<int, const char*> table[] = {
      {2, "ERROR - Unexpected text at line 1."},
      {3, "ERROR - File is not ImageCraft debug file version 1.1."},
      {4, "ERROR - An error occurred while loading s-record file."},
      {5, "ERROR - Unknown value specified for target architecture."},
      {6, "ERROR - Memory allocation error during debug file analysis."},
      {13, "ERROR - Memory allocation error during debug file analysis."},
      {8, "ERROR - Unknown"},
      {0, "ERROR - Unknown"},
  };
  for (auto [n, text] : table) {
    // A fresh session for each code, so no error text carries over between rows.
    dbg::reader_session session("");
    session.set_error(static_cast<uint8_t>(n));
    debug_dll_error_imagecraft(session);
    EXPECT_EQ(session.error_text(), text) << n;
  }
  EXPECT_EQ(debug_dll_describe_imagecraft(), "ImageCraft(v1.1) | *.dbg");
}

// Each truncated copy of app.dbg is loaded as cut.dbg, and its error output must start with "ERROR
// - ".
TEST_F(ImageCraftReaderTest, EveryCutEndsCleanly) {
  expect_every_cut_ends_cleanly(ic_fixture("app.dbg"), "cut.dbg", "ERROR - ");
}
