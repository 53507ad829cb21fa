/*
 * Drives load_file through four scripted fake readers and checks what a load leaves behind: the
 * order in which reader entries are called, the verdict, the command-window lines, the store
 * contents after each kind of failure, per-core stores and the module table, and the trace dump
 * files. A FakeReader turns its script fields into a debug_dll_entries set of lambdas. The
 * LoadTest fixture gives each reader its number, name, filter and the shared call log, switches
 * into a fresh temp folder and writes app.elf there. Each test edits readers[] first, then calls
 * start() to register them all and init the stores, then load().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "debuginfo/dump_files.h"
#include "store_fixture.h"

namespace zdb::debuginfo::test {
namespace {

namespace fs = std::filesystem;

// A reader that does what its script says and logs every entry called.
struct FakeReader {
  // Reader number as registered. It is appended to every log entry ("test3") and to the error
  // text. Readers 1 and 2 expose their format test as the open entry; readers 3 and 4 have a
  // separate test entry.
  int number = 0;
  std::string name;
  std::string filter;
  bool accepts = false;
  // One object record handed out by a load call. A nonzero error is set on the session only after
  // the address, length and data are filled in.
  struct Record {
    uint32_t address;
    std::vector<uint8_t> data;
    uint8_t error = 0;
  };
  std::vector<Record> records;
  uint8_t debug_error = 0;
  uint8_t open_error = 0;
  std::string unreadable_in;  // the entry whose file read fails: "test", "open", "load" or "debug"
  // Runs inside the debug entry, where tests call the put_debug_* functions the way a reader would
  // while its error is still 0.
  std::function<void()> debug_body;
  std::vector<std::string>* log = nullptr;
  // Index of the next record load hands out. Only the separate open of readers 3 and 4 resets it
  // to 0.
  size_t next = 0;

  // Every entry captures this, so the registered lambdas read whatever script is currently stored
  // in that readers[] element. The element must stay in place while it is registered.
  debug_dll_entries entries() {
    debug_dll_entries e;
    // Appends the entry name and reader number to *log. It needs log set, as SetUp does, before
    // any logging entry runs.
    auto note = [this](const char* what) { log->push_back(std::string(what) + std::to_string(number)); };
    auto read = [this](const char* entry, reader_session& session) {
      if (unreadable_in == entry) session.note_read_failure(session.file_name(), "Input/output error");
    };
    e.set_name = [this](reader_session& session) { session.set_reader_name(name); };
    e.describe = [this] { return filter; };
    e.error_text = [this](reader_session& session) {
      // Builds texts such as "cause 3/9" for reader 3 with error 9, which is exactly what the
      // verdict causes are compared with.
      session.set_error_text("cause " + std::to_string(number) + "/" + std::to_string(session.error()));
    };
    auto test = [this, note, read](reader_session& session) {
      note("test");
      read("test", session);
      // Error 0 means the file is taken and 7 means it is refused; a refusal shows up in test.dat
      // as "cause 1/7".
      session.set_error(accepts ? 0 : 7);
    };
    // For readers 1 and 2 the test lambda fills the open slot and test stays empty, yet the log
    // still reads "test1", "close1".
    if (number <= 2) e.open = test; else e.test = test;
    if (number > 2)
      e.open = [this, note, read](reader_session& session) {
        note("open");
        next = 0;
        read("open", session);
        session.set_error(open_error);
      };
    e.close = [note](reader_session&) { note("close"); };
    // Each call clears the error and then hands out the next record. A length of 0 once every
    // record is used up marks the end.
    e.load = [this, read](reader_session& session) {
      session.set_error(0);
      read("load", session);
      if (next == records.size()) {
        session.set_record_length(0);
        return;
      }
      const Record& r = records[next++];
      session.set_record_address(r.address);
      // Size goes through uint16_t, so a 257-byte record still arrives as 257 and the loader's own
      // limit of 256 is what rejects it.
      session.set_record_length(static_cast<uint16_t>(r.data.size()));
      session.set_record_data(r.data);
      // The error is set after the record is filled, so a failing record is already complete. The
      // RecordProducedWithALoadError test shows such a record kept.
      session.set_error(r.error);
    };
    e.debug = [this, note, read](reader_session& session) {
      note("debug");
      // The error is cleared before the body runs, so only debug_error or a simulated read failure
      // decides the outcome.
      session.set_error(0);
      read("debug", session);
      if (debug_body) debug_body();
      session.set_error(debug_error);
    };
    return e;
  }
};

class LoadTest : public StoreTest {
 protected:
  fs::path folder;
  std::vector<std::string> calls;
  FakeReader readers[4];
  std::string file;

  void SetUp() override {
    StoreTest::SetUp();
    // The random seed plus the test name gives each test its own folder, so dump files from one
    // test never show up in another.
    folder = fs::temp_directory_path() / ("zdb_load_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    saved_cwd = fs::current_path();
    // The working directory is switched because load.dat is read by a relative name, while the
    // other dumps are read from program_folder.
    fs::current_path(folder);
    shell::app_state.program_folder = folder.string();
    // Indexes 0 to 3 hold readers 1 to 4; each filter's patterns end up in the combined filter in
    // this order.
    const char* names[] = {"S-RECORD/QVN-MAP", "IEEE695", "ELF/DWARF", "ImageCraft(v1.1)"};
    const char* filters[] = {"S-RECORD/QVN-MAP Object/Debug | *.map;*.s19", "IEEE-695 Object/Debug | *.695",
                             "ELF/DWARF(2.0) | *.elf;*.abs;*.bin;*.out", "ImageCraft(v1.1) | *.dbg"};
    for (int i = 0; i < 4; ++i) {
      readers[i].number = i + 1;
      readers[i].name = names[i];
      readers[i].filter = filters[i];
      readers[i].log = &calls;
    }
    file = (folder / "app.elf").string();
    // The file only has to exist, since no fake reader looks at its contents.
    std::ofstream(file) << "x";
  }
  void TearDown() override {
    // Stores are closed while the folder is still current. The folder is then left before it is
    // removed.
    close_debug_stores();
    fs::current_path(saved_cwd);
    shell::app_state.program_folder.clear();
    StoreTest::TearDown();
    fs::remove_all(folder);
  }
  void start() {
    // Registers all four readers by number, initialises the stores, then clears the lines so tests
    // see only what the load prints.
    for (auto& r : readers) register_debug_reader(static_cast<uint8_t>(r.number), r.entries());
    init_debug_stores();
    clear_lines();
  }
  // Keeps the whole verdict so tests can check reader, cause and counts as well as the loaded
  // flag.
  bool load(uint8_t mode = load_object_and_debug) {
    std::string name = file;
    verdict = load_file(name, mode);
    return verdict.loaded;
  }
  load_verdict verdict;
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool has_line(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }

 private:
  fs::path saved_cwd;
};

// The first entry joins every reader's patterns in reader order, each reader then adds its own
// entry, and an all-files entry closes the list: 232 characters in all.
TEST_F(LoadTest, FilterListsEveryReaderOnce) {
  start();
  EXPECT_EQ(get_load_file_filter(),
            "All Debug/Object Files | *.map;*.s19;*.695;*.elf;*.abs;*.bin;*.out;*.dbg|"
            "S-RECORD/QVN-MAP Object/Debug | *.map;*.s19|IEEE-695 Object/Debug | *.695|"
            "ELF/DWARF(2.0) | *.elf;*.abs;*.bin;*.out|ImageCraft(v1.1) | *.dbg|All Files (*.*)|*.*");
  EXPECT_EQ(get_load_file_filter().size(), 232u);
}

// Readers 1 and 2 refuse (accepts defaults to false) and reader 3 accepts, so reader 4 is never
// tested. Every tested reader is closed, and the winner is then opened again for its debug part
// and closed. The padded name shows trimmed in the detected-as line.
TEST_F(LoadTest, FirstAcceptingReaderWinsAndEveryTestedReaderIsClosed) {
  readers[2].accepts = true;
  readers[3].accepts = true;
  readers[2].name = "  ELF/DWARF ";
  readers[2].records = {{0x4000, {1, 2, 3}}};
  readers[2].debug_body = [] {
    put_debug_file("a.c");
    put_debug_line(0x4000, 1, 3);
    put_debug_symbol(4, 0, nullptr, 0x4000, 0x40FF, 0x4000, "main", nullptr);
    put_debug_address(0x4000, get_last_symbol_record());
  };
  start();
  ASSERT_TRUE(load());
  EXPECT_EQ(calls, (std::vector<std::string>{"test1", "close1", "test2", "close2", "test3", "close3", "open3",
                                             "debug3", "close3"}));
  EXPECT_EQ(get_debug_format(), 3);
  EXPECT_EQ(get_reader_in_use(), 3);
  EXPECT_EQ(lines, (std::vector<std::string>{file + " detected as file type 'ELF/DWARF'.",
                                             "1 source line records in 1 files.", "1 symbols defined.",
                                             "3 object bytes loaded.", "File loaded properly."}));
  EXPECT_EQ(get_debug_info_loaded(), 1);
  EXPECT_NE(find_line_by_address(0x4000), nullptr);  // trees are built
  EXPECT_NE(find_address_record(0x4000), nullptr);
  EXPECT_EQ(source_module_name(1), "a.c");
  // The source folder follows program_folder, which SetUp set to the temp folder.
  EXPECT_EQ(source_modules.source_folder, folder.string());
}

// A missing file and an empty name stop the load with their own causes, each printed as the newest
// line.
TEST_F(LoadTest, NoReaderAcceptsTheFile) {
  start();
  EXPECT_FALSE(load());
  EXPECT_EQ(lines, (std::vector<std::string>{"Error (" + file + ") : File not found -or- Unknown file type.",
                                             "Error during load."}));
  std::string missing = (folder / "none.elf").string();
  EXPECT_EQ(load_file(missing, load_object_and_debug).cause, "Load aborted - File not found.");
  std::string empty;
  EXPECT_EQ(load_file(empty, load_object_and_debug).cause, "Load aborted - No file specified.");
  EXPECT_EQ(lines.back(), "Load aborted - No file specified.");
  EXPECT_EQ(lines[lines.size() - 2], "Load aborted - File not found.");
}

// Every way a load fails comes back in its verdict, with the text the command window showed for it.
TEST_F(LoadTest, EachFailureComesBackInTheVerdictWithItsText) {
  const std::string unreadable = "Read error in " + file + ": Input/output error";
  struct failure {
    const char* kind;
    std::function<void(FakeReader&)> script;
    uint16_t reader;
    std::string cause;
  };
  // The expected reader is 0 when no reader took the file and 3 otherwise, because only reader 3
  // is scripted to accept.
  const std::vector<failure> failures = {
      {"no reader takes the file", [](FakeReader& r) { r.accepts = false; }, 0,
       "Error (" + file + ") : File not found -or- Unknown file type."},
      {"the format test cannot read it",
       [](FakeReader& r) {
         r.accepts = false;
         r.unreadable_in = "test";
       },
       0, unreadable},
      {"the open fails", [](FakeReader& r) { r.open_error = 9; }, 3, "cause 3/9"},
      {"the open cannot read it", [](FakeReader& r) { r.unreadable_in = "open"; }, 3, unreadable},
      {"a record fails",
       [](FakeReader& r) {
         // The first record loads and the second carries error 5, giving "cause 3/5".
         r.records = {{0x100, {1}}, {0x200, {2}, 5}};
       },
       3, "cause 3/5"},
      {"a record is too long",
       [](FakeReader& r) {
         // 257 bytes is one past the 256 a record may hold.
         r.records = {{0x100, std::vector<uint8_t>(257)}};
       },
       3, "Error - object record at $00000100 holds more than 256 bytes."},
      {"a record cannot be read", [](FakeReader& r) { r.unreadable_in = "load"; }, 3, unreadable},
      {"the debug part fails", [](FakeReader& r) { r.debug_error = 4; }, 3, "cause 3/4"},
      {"the debug part cannot be read", [](FakeReader& r) { r.unreadable_in = "debug"; }, 3, unreadable},
  };
  // Aggregate initialisation in member order: number, name, filter, accepts, records, debug_error,
  // open_error, unreadable_in, debug_body, log.
  const FakeReader taking{3, "ELF/DWARF", "ELF/DWARF(2.0) | *.elf", true, {{0x100, {1, 2}}}, 0, 0, "", {}, &calls};
  for (const failure& f : failures) {
    SCOPED_TRACE(f.kind);
    // Each case starts from closed stores and no registered readers, so the previous case's
    // records and registrations do not leak in.
    close_debug_stores();
    reset_registered_debug_readers();
    readers[2] = taking;
    f.script(readers[2]);
    start();
    EXPECT_FALSE(load());
    EXPECT_EQ(verdict.reader, f.reader);
    EXPECT_EQ(verdict.cause, f.cause);
    EXPECT_NE(std::find(lines.begin(), lines.end(), f.cause), lines.end()) << "not shown";
    EXPECT_EQ(lines.back(), "Error during load.");
  }
  close_debug_stores();
  reset_registered_debug_readers();
  readers[2] = taking;
  // Records of 2 and 1 bytes give object_records 2 and object_bytes 3.
  readers[2].records = {{0x100, {1, 2}}, {0x200, {3}}};
  start();
  ASSERT_TRUE(load()) << verdict.cause;
  EXPECT_EQ(verdict.reader, 3);
  EXPECT_EQ(verdict.reader_name, "ELF/DWARF");
  EXPECT_EQ(verdict.object_records, 2u);
  EXPECT_EQ(verdict.object_bytes, 3u);
  EXPECT_EQ(verdict.cause, "");
}

// The 0x100 record (2 bytes) and the failing 0x200 record (1 byte) are kept, making 2 records and
// 3 bytes. The 0x300 record is never read, the debug entry never runs, and the earlier line row is
// gone.
TEST_F(LoadTest, RecordProducedWithALoadErrorIsKeptAndTheDebugPartSkipped) {
  readers[0].accepts = true;
  readers[0].records = {{0x100, {1, 2}}, {0x200, {3}, 5}, {0x300, {4}}};
  start();
  put_debug_line(0x1, 1, 1);  // left from before: a load replaces everything
  EXPECT_FALSE(load());
  EXPECT_EQ(get_object_record_count(), 2u);
  EXPECT_EQ(get_object_byte_count(), 3u);
  EXPECT_EQ(get_line_list_head(), nullptr);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "debug1"), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{file + " detected as file type 'S-RECORD/QVN-MAP'.", "cause 1/5",
                                             "Error during load."}));
  EXPECT_EQ(get_debug_info_loaded(), 0);
}

// A failed debug part empties the object list, symbols, source files and modules, even though its
// records and body went in.
TEST_F(LoadTest, FailedDebugPartLeavesTheStoreEmpty) {
  readers[1].accepts = true;
  readers[1].records = {{0x100, {1, 2}}};
  readers[1].debug_error = 9;
  readers[1].debug_body = [] {
    put_debug_file("x.c");
    put_debug_line(0x100, 1, 1);
    put_debug_symbol(8, 0, nullptr, 0, 0, 0x100, "v", nullptr);
  };
  start();
  EXPECT_FALSE(load());
  EXPECT_EQ(get_object_list_head(), nullptr);
  EXPECT_EQ(get_object_byte_count(), 0u);
  EXPECT_EQ(get_symbol_tree_root(), nullptr);
  EXPECT_EQ(get_source_file_count(), 0u);
  EXPECT_EQ(source_modules.source_module_count, 0u);
  EXPECT_EQ(lines.back(), "Error during load.");
  EXPECT_EQ(lines[lines.size() - 2], "cause 2/9");
}

// A debug-only load replaces the object list with nothing and reports 0 object bytes.
TEST_F(LoadTest, DebugOnlyLoadEmptiesTheObjectList) {
  readers[0].accepts = true;
  readers[0].records = {{0x100, {1, 2}}};
  start();
  ASSERT_TRUE(load());
  EXPECT_EQ(get_object_byte_count(), 2u);
  ASSERT_TRUE(load(load_debug_only));
  EXPECT_EQ(get_object_list_head(), nullptr);
  EXPECT_TRUE(has_line("0 object bytes loaded."));
}

// Exactly 256 bytes is accepted and 300 is not, so the byte count stays at the first record's 256.
TEST_F(LoadTest, OversizedObjectRecordIsALoadError) {
  readers[0].accepts = true;
  readers[0].records = {{0x100, std::vector<uint8_t>(256, 1)}, {0x200, std::vector<uint8_t>(300, 2)}};
  start();
  EXPECT_FALSE(load());
  EXPECT_EQ(get_object_byte_count(), 256u);
  EXPECT_TRUE(has_line("Error - object record at $00000200 holds more than 256 bytes."));
}

// Both cores store a line at 0x10. The module number written is the module count plus one, so core
// 2's row points at module 2 ("core2.c"). The load trace is switched on only for the current core.
TEST_F(LoadTest, EachCoreLoadsIntoItsOwnStoreAndModulesFollowOneAnother) {
  make_dual_core();
  readers[2].accepts = true;
  int loads = 0;
  readers[2].debug_body = [&loads] {
    ++loads;
    put_debug_file(loads == 2 ? "core2.c" : "core1.c");
    put_debug_line(0x10, source_modules.source_module_count + 1, 1);
  };
  start();
  ASSERT_TRUE(load());
  set_current_core(2);
  ASSERT_TRUE(load());
  EXPECT_EQ(find_line_by_address(0x10)->file_number(), 2u);
  EXPECT_EQ(source_module_name(2), "core2.c");
  set_current_core(1);
  EXPECT_EQ(find_line_by_address(0x10)->file_number(), 1u);
  set_load_trace(true);
  EXPECT_FALSE(store_of(2).deb.load_trace);
}

TEST_F(LoadTest, ModuleTableStopsAtItsEndAndGetsBackWhatWasAppended) {
  readers[2].accepts = true;
  readers[2].debug_body = [] {
    for (const char* name : {"a.c", "b.c", "c.c"}) put_debug_file(name);
  };
  start();
  // With one free slot, only a.c fits; b.c and c.c are dropped under a single warning line.
  // Freeing hands back just the one appended module.
  source_modules.source_module_count = source_module_capacity - 1;
  ASSERT_TRUE(load());
  EXPECT_EQ(source_modules.source_module_count, source_module_capacity);
  EXPECT_EQ(source_module_name(source_module_capacity), "a.c");
  EXPECT_EQ(source_module_name(source_module_capacity + 1), "");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Warning - source module table full", 0) == 0; }),
            1);
  free_debug_information();
  EXPECT_EQ(source_modules.source_module_count, source_module_capacity - 1);
}

TEST_F(LoadTest, UnwritableDumpIsSkippedAndTheLoadCompletes) {
  readers[0].accepts = true;
  start();
  set_load_trace(true);
  // A directory where line.dat would be written makes that one dump fail. A warning is printed and
  // the load still completes.
  fs::create_directory(folder / "line.dat");  // a folder where the dump would go
  ASSERT_TRUE(load());
  EXPECT_TRUE(has_line("Warning - could not write line.dat."));
  EXPECT_TRUE(has_line("File loaded properly."));
}

// Reader 1 refuses with 7 and reader 2 accepts, so test.dat lists only those two. Names are padded
// to 16 characters.
TEST_F(LoadTest, TraceFilesAreWrittenWithCrLf) {
  readers[0].name = "S-RECORD/QVN-MAP";
  readers[1].accepts = true;
  // Twenty bytes 0 to 19 dump as one line of 16 and one of 4; the length shows as 0014 hex.
  std::vector<uint8_t> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint8_t>(i);
  readers[1].records = {{0x10A4, twenty}};
  readers[1].debug_body = [] {
    put_debug_file("a/b.c");
    put_debug_line(0x10A4, 1, 7);
    put_debug_symbol(8, 0x10, nullptr, 0, 0, 0x4000, "buf", nullptr);
    put_debug_address(0x4000, get_last_symbol_record());
    const uint8_t more[2] = {0xAB, 0xCD};
    put_debug_type("int_t", 0x100, 'T', 2, more);
  };
  start();
  set_load_trace(true);
  ASSERT_TRUE(load());
  EXPECT_EQ(read(folder / "test.dat"),
            "TESTING FOR VALID LOAD FILES FOR EACH EXISTING DLL\r\n"
            "01 - S-RECORD/QVN-MAP - Valid file NOT found.\r\n"
            " Cause = cause 1/7\r\n"
            "02 - IEEE695          - Valid file found.\r\n");
  const std::string block = " 000102030405060708090A0B0C0D0E0F\r\n 10111213\r\n";
  EXPECT_EQ(read("load.dat"), "\r\ndebug_dll_load_address = 000010A4\r\n" + block + "\r\n");
  EXPECT_EQ(read(folder / "datalist.dat"),
            "Total Records = 1\r\nTotal Bytes = 20\r\n\r\nAddress $000010A4(length=0014) :\r\n" + block);
  // A forward slash in the file name is written as a backslash, and the file number as two hex
  // digits.
  EXPECT_EQ(read(folder / "file.dat"), " 01  a\\b.c\r\n");
  EXPECT_EQ(read(folder / "line.dat"), "000010A4 01/    7\r\n");
  EXPECT_EQ(read(folder / "symbol.dat"), "08-0010 00000000...00000000 00004000 buf\r\n");
  EXPECT_EQ(read(folder / "address.dat"), "00004000 0008-0010 buf\r\n");
  // Type 0x100, then its kind 'T' as hex 0054, then the name, then the extra bytes in hex.
  EXPECT_EQ(read(folder / "type.dat"), "T0100(0054) int_t\r\n ABCD\r\n");

  // A debug-only load writes load.dat with only its blank line and writes no datalist.dat.
  fs::remove("load.dat");
  fs::remove(folder / "datalist.dat");
  ASSERT_TRUE(load(load_debug_only));
  EXPECT_EQ(read("load.dat"), "\r\n");
  EXPECT_FALSE(fs::exists(folder / "datalist.dat"));
}

TEST_F(LoadTest, NoTraceFilesWhileTheTraceIsOff) {
  readers[0].accepts = true;
  start();
  ASSERT_TRUE(load());
  EXPECT_FALSE(fs::exists(folder / "test.dat"));
  EXPECT_FALSE(fs::exists("load.dat"));
  EXPECT_FALSE(fs::exists(folder / "line.dat"));
}

// hex2 keeps the low two hex digits (300 is 0x12C, giving "2C"; 256 gives "00"). dec5 does not cut
// off a sixth digit, and an empty block writes nothing.
TEST(DumpFormat, FileNumbersWrapAtTwoHexDigits) {
  std::ostringstream out;
  write_byte_block(out, nullptr, 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(hex2(300), "2C");
  EXPECT_EQ(hex2(256), "00");
  EXPECT_EQ(dec5(123456), "123456");
}

}  // namespace
}  // namespace zdb::debuginfo::test
