#include "reader_load_fixture.h"

namespace {

using namespace zdb::readers;
using namespace zdb::readers::test;

// Every reader reads the file its session names and answers through the session alone: its name, its
// error number, and the text a load reports for it. The loader's own record is not the readers' to write.
TEST_F(ReaderLoadTest, EachReaderReadsTheFileItsSessionNames) {
  const std::string missing = temp_path("nothing_here");
  struct format {
    int reader;
    std::string file;
    std::string name;
    std::string missing_text;
  };
  const std::vector<format> formats = {
      {1, fixture_in("map", "app.map"), "S-RECORD/QVN-MAP",
       "ERROR - Neither MAP nor S-Record file " + missing + " exists."},
      {2, fixture_in("ieee695", "app.695"), "IEEE695", "ERROR - Load file " + missing + ".695 does not exist."},
      {3, fixture_in("elf", "app_ram.elf"), "ELF/DWARF", "ERROR - Load file " + missing + ".elf does not exist."},
      {4, fixture_in("imagecraft", "app.dbg"), "ImageCraft(v1.1)",
       "ERROR - Load file " + missing + ".dbg does not exist."},
  };
  const std::string loader_name = dbg::get_loader_name();
  for (const format& f : formats) {
    SCOPED_TRACE(f.name);
    const dbg::debug_dll_entries& entries = dbg::registered_debug_readers().readers[f.reader - 1];
    const auto& first = entries.test ? entries.test : entries.open;
    dbg::reader_session found(f.file);
    first(found);
    EXPECT_EQ(found.error(), 0) << found.file_name();
    entries.set_name(found);
    EXPECT_EQ(found.reader_name(), f.name);
    entries.close(found);

    dbg::reader_session absent(missing);
    first(absent);
    EXPECT_EQ(absent.error(), 1);
    entries.error_text(absent);
    EXPECT_EQ(absent.error_text(), f.missing_text);
    entries.close(absent);
    EXPECT_EQ(dbg::get_loader_name(), loader_name);
  }
}

}  // namespace

namespace {

using namespace zdb::readers;
using namespace zdb::readers::test;

// A load through the real readers fails with one verdict: the reader that took the file (0 when none did)
// and the first text the command window showed, whichever entry failed.
TEST_F(ReaderLoadTest, EachReadersFailureComesBackInTheLoadsVerdict) {
  const std::filesystem::path dir = scratch_folder("verdicts");
  const std::string cut_elf = (dir / "cut.elf").string();
  std::vector<uint8_t> elf = read_bytes(fixture_in("elf", "app_ram.elf"));
  elf.resize(elf.size() / 2);
  write_bytes(cut_elf, elf);
  const std::string bad_dbg = (dir / "bad.dbg").string();
  {
    std::ofstream f(bad_dbg, std::ios::binary);
    f << "\n  IMAGECRAFT DEBUG FORMAT  \nVERSION 1.0\nDIR C:\\src\n";
  }
  const std::string unknown = (dir / "notes.txt").string();
  std::ofstream(unknown) << "no format of ours\n";
  struct failure {
    std::string file;
    uint16_t reader;
    std::string cause;
  };
  const std::vector<failure> failures = {
      {fixture_in("map", "bad_checksum.s19"), 1, "ERROR - Invalid Checksum in S-Record file."},
      {fixture_in("map", "bad_mark.map"), 1, "ERROR - Invalid header in MAP file."},
      {fixture_in("ieee695", "bad_block_type.695"), 2, "ERROR - Invalid 695 file debug block."},
      {cut_elf, 3, "ERROR - Invalid ELF header."},
      {bad_dbg, 4, "ERROR - File is not ImageCraft debug file version 1.1."},
      {unknown, 0, "Error (" + unknown + ") : File not found -or- Unknown file type."},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.file);
    EXPECT_FALSE(load(f.file));
    EXPECT_FALSE(verdict.loaded);
    EXPECT_EQ(verdict.reader, f.reader);
    EXPECT_EQ(verdict.cause, f.cause);
    EXPECT_TRUE(printed(verdict.cause)) << all_output();
    EXPECT_EQ(output().back(), "Error during load.");
  }
}

}  // namespace
