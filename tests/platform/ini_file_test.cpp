#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zdb::platform;
namespace fs = std::filesystem;

namespace {

class Ini : public ::testing::Test {
protected:
  void SetUp() override {
    reset_ini_cache();
    dir = fs::path(ZDB_BINARY_DIR) / "ini_tests" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "t.ini";
  }
  void put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::string get() {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path dir, file;
};

TEST_F(Ini, NamesMatchWithoutCaseAndOtherLinesAreKept) {
  put("; comment\n[Main]\nKey = value \n\n  junk line\n[other]\na=1\n");
  {
    IniFile ini(file);
    EXPECT_EQ(ini.read_string("MAIN", "key", "d"), "value");
    EXPECT_EQ(ini.read_string("main", "KEY2", "d"), "d");
    ini.write_string("MAIN", "KEY", "new");
    ini.write_string("main", "second", "2");
    ini.write_string("Third", "x", "y");
  }
  EXPECT_EQ(get(), "; comment\n[Main]\nKey=new\n\n  junk line\nsecond=2\n[other]\na=1\n[Third]\nx=y\n");
}

TEST_F(Ini, NewKeyGoesBeforeTheBlankLinesThatEndItsSection) {
  put("[a]\nk=1\n\n[b]\nk=2\n");
  {
    IniFile ini(file);
    ini.write_string("a", "n", "3");
  }
  EXPECT_EQ(get(), "[a]\nk=1\nn=3\n\n[b]\nk=2\n");
}

TEST_F(Ini, SectionsAndKeysListInFileOrder) {
  put("[z]\nb=1\na=2\n[A]\nq=0\n[Z]\nc=3\n");
  IniFile ini(file);
  EXPECT_EQ(ini.read_sections(), (std::vector<std::string>{"z", "A"}));
  EXPECT_EQ(ini.read_section("Z"), (std::vector<std::string>{"b", "a"})); // the first section of a name
  EXPECT_TRUE(ini.section_exists("a"));
  EXPECT_TRUE(ini.value_exists("A", "Q"));
  EXPECT_FALSE(ini.value_exists("A", "b"));
  ini.delete_key("z", "b");
  ini.erase_section("a");
  EXPECT_EQ(ini.read_sections(), (std::vector<std::string>{"z"}));
  EXPECT_FALSE(ini.value_exists("z", "b"));
}

// The key index follows deletes, duplicates and inserts the way a walk over the lines would.
TEST_F(Ini, DeletedAndDuplicateKeysAndSectionsResolveLikeTheFileReads) {
  put("[a]\nk=1\nK=2\nj=3\n\n[b]\nx=1\n[A]\nk=9\n");
  {
    IniFile ini(file);
    ini.delete_key("a", "k");
    EXPECT_EQ(ini.read_string("a", "k", "d"), "2");  // the second spelling is the first now
    ini.write_string("a", "k", "5");
    ini.delete_key("a", "j");
    ini.write_string("a", "n", "6");  // before the blank line, where j stood
    EXPECT_EQ(ini.read_section("a"), (std::vector<std::string>{"K", "n"}));
    ini.erase_section("a");
    EXPECT_EQ(ini.read_string("a", "k", "d"), "9");  // the later [A] is the first of its name now
    EXPECT_EQ(ini.read_sections(), (std::vector<std::string>{"b", "A"}));
  }
  EXPECT_EQ(get(), "[b]\nx=1\n[A]\nk=9\n");
  put("[a]\nk=1\nK=2\nj=3\n\n[b]\nx=1\n");
  {
    IniFile ini(file);
    ini.delete_key("a", "k");
    ini.write_string("a", "k", "5");
    ini.delete_key("a", "j");
    ini.write_string("a", "n", "6");
  }
  EXPECT_EQ(get(), "[a]\nK=5\nn=6\n\n[b]\nx=1\n");
}

// A file just under the size limit with an 11.5 MB line and 400,000 short ones: each line is read once,
// and twenty thousand lookups and writes walk none of them again.
TEST_F(Ini, LookupsInAFileAtTheSizeLimitReadEachLineOnce) {
  size_t lines = 0;
  {
    std::ofstream out(file, std::ios::binary);
    out << "[Head]\nk=1\n[" << std::string(11'500'000, 'x') << "]\n";
    lines += 3;
    out << "[Many]\n";
    ++lines;
    for (int i = 0; i < 400'000; ++i) out << "k" << i << "=" << i % 10 << "\n";
    lines += 400'000;
    out << "[Ethernet IP]\n";
    ++lines;
    for (int i = 1; i <= 20'000; ++i) out << "virtualip" << i << "=10.0." << i / 256 << "." << i % 256 << "\n";
    lines += 20'000;
  }
  ASSERT_GT(fs::file_size(file), uint64_t(15 * 1024 * 1024));
  ASSERT_LT(fs::file_size(file), uint64_t(16 * 1024 * 1024));
  const uint64_t before = ini_lines_walked();
  IniFile ini(file);
  for (int i = 1; i <= 20'000; i += 1) {
    ASSERT_EQ(ini.read_string("ethernet ip", "VIRTUALIP" + std::to_string(i), ""),
              "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    ASSERT_EQ(ini.read_integer("many", "K" + std::to_string(i * 19), -1), i * 19 % 10);
    ASSERT_EQ(ini.read_string("Head", "missing" + std::to_string(i), "d"), "d");
    ASSERT_FALSE(ini.section_exists("nowhere" + std::to_string(i)));
  }
  for (int i = 0; i < 1000; ++i) ini.write_string("Head", "new" + std::to_string(i), "v");
  EXPECT_EQ(ini_lines_walked() - before, lines);
  EXPECT_EQ(ini.read_string("head", "new999", ""), "v");
  EXPECT_EQ(ini.read_string("head", "k", ""), "1");
}

TEST_F(Ini, IntegersAndBooleans) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {{"12", true, 12},           {"-12", true, -12},          {"$1F", true, 31},
                        {"0x1f", true, 31},         {"0XFFFFFFFF", true, -1},    {"2147483647", true, INT32_MAX},
                        {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"abc", false, 0},
                        {"12abc", false, 0},        {"", false, 0},              {"$", false, 0},
                        {"1F", false, 0},           {"$100000000", false, 0}};
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(parse_ini_integer(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  put("[s]\nb2=2\nb0=0\nbx=x\n");
  IniFile ini(file);
  EXPECT_TRUE(ini.read_bool("s", "b2", false));
  EXPECT_FALSE(ini.read_bool("s", "b0", true));
  EXPECT_TRUE(ini.read_bool("s", "bx", true));
  ini.write_bool("s", "w", true);
  ini.write_integer("s", "i", -7);
  EXPECT_EQ(ini.read_string("s", "w", ""), "1");
  EXPECT_EQ(ini.read_string("s", "i", ""), "-7");
}

TEST_F(Ini, OneCachedDocumentSharedBetweenObjectsUntilFlushed) {
  put("[s]\nk=1\n");
  IniFile a(file);
  IniFile b(file);
  a.write_string("s", "k", "2");
  EXPECT_EQ(b.read_string("s", "k", ""), "2"); // seen before it is written out
  EXPECT_EQ(get(), "[s]\nk=1\n");
  a.update_file();
  EXPECT_EQ(get(), "[s]\nk=2\n");
  // A change made on disk by someone else is seen on the next access.
  put("[s]\nk=three\n");
  EXPECT_EQ(IniFile(file).read_string("s", "k", ""), "three");
}

TEST_F(Ini, AnOpenDocumentNoticesOutsideChanges) {
  put("[s]\nk=1\n");
  IniFile a(file);
  EXPECT_EQ(a.read_string("s", "k", ""), "1");
  put("[s]\nk=22\n"); // another size
  EXPECT_EQ(a.read_string("s", "k", ""), "22");
  put("[s]\nk=33\n"); // same size: only the time tells
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_EQ(a.read_string("s", "k", ""), "33");
  fs::remove(file);
  EXPECT_EQ(a.read_string("s", "k", "gone"), "gone");
  put("[s]\nk=4\n");
  EXPECT_EQ(a.read_string("s", "k", ""), "4");
}

TEST_F(Ini, CrLfFilesStayCrLfAndMissingFilesAreCreated) {
  put("[s]\r\nk=1\r\n");
  {
    IniFile ini(file);
    EXPECT_EQ(ini.read_string("s", "k", ""), "1");
    ini.write_string("s", "n", "2");
  }
  EXPECT_EQ(get(), "[s]\r\nk=1\r\nn=2\r\n");
  fs::path fresh = dir / "fresh.ini";
  {
    IniFile ini(fresh);
    EXPECT_EQ(ini.read_string("a", "b", "d"), "d");
    ini.write_integer("a", "b", 5);
  }
  EXPECT_TRUE(fs::exists(fresh));
  for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
}

TEST_F(Ini, WriteIntoAMissingFolderReportsAnError) {
  IniFile ini(dir / "no" / "t.ini");
  ini.write_string("a", "b", "c");
  EXPECT_THROW(ini.update_file(), IniIoError);
}

// A save keeps what the user set on the file: its mode, a symlink to where it really lives, and a
// read-only mark (a message, not a replacement).
TEST_F(Ini, SaveKeepsModeSymlinkAndReadOnlyFiles) {
  put("[A]\nk=1\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  {
    IniFile ini(file);
    ini.write_string("A", "k", "2");
    ini.update_file();
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path link = dir / "link.ini";
  fs::create_symlink("t.ini", link);
  {
    IniFile ini(link);
    ini.write_string("A", "k", "3");
    ini.update_file();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(get(), "[A]\nk=3\n");

  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  IniFile ini(file);
  ini.write_string("A", "k", "4");
  try {
    ini.update_file();
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const IniIoError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": Permission denied");
  }
  EXPECT_EQ(get(), "[A]\nk=3\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<std::string> failed = flush_all_ini_files();  // what quitting could not save
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], file.string() + ": Permission denied");
  fs::permissions(file, fs::perms::owner_all);
}

TEST_F(Ini, FileOver16MBIsRefusedAsDamaged) {
  {
    std::ofstream out(file, std::ios::binary);
    out << "[A]\nk=";
    out.seekp(16 * 1024 * 1024 + 10);
    out << "x";
  }
  IniFile ini(file);
  try {
    ini.read_string("A", "k", "d");
    ADD_FAILURE() << "a 16 MB file was read";
  } catch (const IniIoError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": larger than 16 MB, refused as damaged");
  }
}

}  // namespace

namespace {

// The inode of the file: a new one for each replacement (new file and rename).
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Keys changed while a batch is open wait in memory, flushes and freed objects included; the file is
// replaced once when the batch's owner writes what waits. A value written again unchanged is no change.
TEST_F(Ini, ABatchWritesEachChangedFileOnceAndAnUnchangedValueNotAtAll) {
  put("[A]\nx=1\n");
  const fs::path other = dir / "u.ini";
  const ino_t first = inode_of(file);
  {
    IniWriteBatch batch;
    EXPECT_TRUE(batch.outermost());
    for (int i = 0; i < 20; ++i) {
      IniFile ini(file);
      ini.write_integer("A", "n" + std::to_string(i), i);
      ini.update_file();
      IniFile(other).write_string("B", "k", "v");
    }
    {
      IniWriteBatch inner;
      EXPECT_FALSE(inner.outermost());
    }
    EXPECT_EQ(get(), "[A]\nx=1\n");
    EXPECT_EQ(inode_of(file), first);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(IniFile(file).read_integer("A", "n19", -1), 19);  // readers see what waits
    EXPECT_TRUE(write_pending_ini_files().empty());
  }
  EXPECT_NE(inode_of(file), first);
  EXPECT_EQ(IniFile(other).read_string("B", "k", ""), "v");
  const ino_t written = inode_of(file);
  {
    IniFile ini(file);
    ini.write_integer("A", "x", 1);
    ini.write_string("A", "n3", "3");
    ini.update_file();
  }
  EXPECT_EQ(inode_of(file), written);  // nothing changed: not written again
  EXPECT_TRUE(fs::directory_iterator(dir) != fs::directory_iterator());
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// What a writer killed during a save leaves behind is removed once that writer is gone; a living
// writer's file, the user's own files named like ours without our prefix, and the settings stay.
TEST_F(Ini, TemporaryFilesOfWritersNoLongerRunningAreRemoved) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = ".zdbppc-t.ini.tmp" + std::to_string(gone);
  const std::string living = ".zdbppc-t.ini.tmp" + std::to_string(::getppid());
  const std::string own = ".zdbppc-t.ini.tmp" + std::to_string(::getpid());
  const std::string users = "thesis.tmp" + std::to_string(gone);
  const std::vector<std::string> kept = {
      living, own, users, "t.ini", "notes.tmp", ".zdbppc-t.ini.tmpx1", ".zdbppc-.tmp" + std::to_string(gone)};
  std::ofstream(dir / dead) << "x";
  for (const std::string& name : kept) std::ofstream(dir / name) << "x";
  EXPECT_EQ(remove_stale_temporaries(dir), 1u);
  EXPECT_FALSE(fs::exists(dir / dead));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

}  // namespace

namespace {

// A path that cannot be read as a settings file (the bare folder, a folder, an oversized file) fails
// with its reason; the pending writes of the other files go on, and a write to it fails, never crashes.
TEST_F(Ini, APathThatIsNoFileFailsWithItsReasonAndLeavesNothingPending) {
  const fs::path big = dir / "big.ini";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(16 * 1024 * 1024 + 10);
    out << "x";
  }
  fs::create_directories(dir / "sub");
  const std::pair<fs::path, std::string> cases[] = {
      {dir, "not a regular file"},
      {dir / "sub", "not a regular file"},
      {big, "larger than 16 MB, refused as damaged"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path.string());
    reset_ini_cache();
    IniFile(file).write_string("A", "k", "v");  // a change waiting in another file
    try {
      IniFile(path).read_string("A", "k", "d");
      ADD_FAILURE() << "read";
    } catch (const IniIoError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    IniFile bad(path);
    EXPECT_THROW(bad.write_string("A", "k", "v"), IniIoError);
    EXPECT_TRUE(write_pending_ini_files().empty());
    EXPECT_TRUE(flush_all_ini_files().empty());
    EXPECT_EQ(get(), "[A]\nk=v\n");
    fs::remove(file);
  }
}

}  // namespace
