#include "reader_load_fixture.h"

namespace {

using namespace zdb::readers;
using namespace zdb::readers::test;

// Every reader reads the file its session names, whatever the loader record holds, and answers through
// the session: its error number, and the text a load reports for it.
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
  dbg::loaddecl_block& loader = dbg::current_store().load;
  for (const format& f : formats) {
    SCOPED_TRACE(f.name);
    const dbg::debug_dll_entries& entries = dbg::registered_debug_readers().readers[f.reader - 1];
    const auto& first = entries.test ? entries.test : entries.open;
    dbg::set_load_file_name(fixture_in("elf", "main.c"));  // a file no reader takes: a reader that looks here fails

    dbg::reader_session found(f.file, loader);
    first(found);
    EXPECT_EQ(found.error(), 0) << found.file_name();
    entries.set_name(found);
    EXPECT_EQ(dbg::get_loader_name(), f.name);
    entries.close(found);

    dbg::reader_session absent(missing, loader);
    first(absent);
    EXPECT_EQ(absent.error(), 1);
    entries.error_text(absent);
    EXPECT_EQ(absent.error_text(), f.missing_text);
    EXPECT_EQ(dbg::get_load_error_text(), f.missing_text);  // what the load reports
    entries.close(absent);
  }
}

}  // namespace
