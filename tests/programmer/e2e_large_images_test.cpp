// Text images far larger than the data they hold, through the shipped programs: the debugger's LOAD
// and VERIFY and Flshw's PM and VM read S-records as a stream, so a run's peak resident memory stays far
// below the size of the file, and the file says what its lines are (blank and junk lines between the
// records load; in Flshw a line that is no record stops PM).
#include "tests/shell/core_test_support.h"
#include "tests/programmer/program_process.h"
#include "shell/srecord_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zdb::test::slurp;

constexpr uint64_t mib = 1 << 20;

struct E2ELargeImages : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = zdb::test::fresh_program_folder("zli");
    fs::create_directories(dir / "home");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string out() const { return slurp(dir / "program.err") + slurp(dir / "home" / "run.log"); }

  // The program's exit code and its peak resident memory in MB.
  std::pair<int, long> run(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    const pid_t pid = zdb::test::start_program(dir, program, args, env);
    int status = 0;
    rusage usage{};
    for (int i = 0; i < 240 * 20; ++i) {
      if (::wait4(pid, &status, WNOHANG, &usage) == pid)
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss / 1024};
      ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return {-1, 0};
  }
};

// text, then `gap` bytes of fill (a hole when fill is 0: a sparse file that costs no disk), then tail.
void write_image(const fs::path& file, const std::string& head, uint64_t gap, char fill, const std::string& tail) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
  if (fill == 0) {
    ASSERT_EQ(::lseek(fd, off_t(gap), SEEK_CUR), off_t(head.size() + gap));
  } else {
    const std::string chunk(mib, fill);
    for (uint64_t at = 0; at < gap; at += mib) ASSERT_EQ(::write(fd, chunk.data(), mib), ssize_t(mib));
  }
  ASSERT_EQ(::write(fd, tail.data(), tail.size()), ssize_t(tail.size()));
  ::close(fd);
}

// An S3 record of 16 bytes counting up from `first`.
std::string record(uint32_t address, uint8_t first) {
  std::vector<uint8_t> data(16);
  for (auto& b : data) b = first++;
  return zdb::shell::srecord_file_line(address, data);
}

}  // namespace

// A GB of NUL bytes between two records (one junk line, never in memory): LOAD loads the two records
// and VERIFY finds them in target memory, in a process that stays far smaller than the file.
TEST_F(E2ELargeImages, TheDebuggerLoadsAndVerifiesAGigabyteImageInLittleMemory) {
  const fs::path image = dir / "big.s19";
  write_image(image, record(0x40000000, 1), 1024 * mib, 0, "\n" + record(0x40001000, 0x80) + "S70500000000FA\n");
  std::ofstream(dir / "t.mac") << "logfile run.log\nload " << image.string() << "\nverify " << image.string()
                               << "\nquit\n";
  const auto [code, peak_mb] = run("ZdbPPCw", {"-SCRIPTFILE", (dir / "t.mac").string()}, {{"ZDB_SIM", "mpc5554"}});
  EXPECT_EQ(code, 0) << out();
  EXPECT_NE(out().find("File loaded properly."), std::string::npos) << out();
  EXPECT_NE(out().find(" verified."), std::string::npos) << out();
  EXPECT_LT(peak_mb, 400) << "a 1 GB image";
}

// Flshw's PM and VM of images with hundreds of megabytes between their two records: blank lines go by
// (S-records and Intel HEX alike) and both records are programmed and verified; a line that is no
// record (a GB of NUL bytes, never held) stops PM with its number before a byte is programmed.
TEST_F(E2ELargeImages, FlshwProgramsAndVerifiesImagesFarLargerThanTheirDataInLittleMemory) {
  const auto hex_line = [](uint32_t offset, uint8_t first) {
    std::vector<uint8_t> b = {16, uint8_t(offset >> 8), uint8_t(offset), 0};
    for (int k = 0; k < 16; ++k) b.push_back(uint8_t(first + k));
    unsigned sum = 0;
    for (uint8_t v : b) sum += v;
    b.push_back(uint8_t(-sum));
    std::string line = ":";
    for (uint8_t v : b) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", v);
      line += two;
    }
    return line + "\r\n";
  };
  struct Case {
    const char* what;
    std::string head, tail;
    uint64_t gap;
    char fill;
    int code;
    const char* said;
  } cases[] = {
      {"S-records, 300 MB of blank lines", record(0x1000, 1), "\r\n" + record(0x2000, 0x80), 300 * mib, '\n', 0,
       "Verified."},
      {"Intel HEX, 300 MB of blank lines", hex_line(0x1000, 1), "\r\n" + hex_line(0x2000, 0x80) + ":00000001FF\r\n",
       300 * mib, '\n', 0, "Verified."},
      {"a GB of NUL bytes", record(0x1000, 1), "\n" + record(0x2000, 0x80), 1024 * mib, 0, 2,
       "Line 2 of big.s19 is no valid record."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_image(dir / "big.s19", c.head, c.gap, c.fill, c.tail);
    fs::remove(dir / "flash.bin");
    std::ofstream(dir / "job.cfg") << "CM " << zdb::test::shipped_algorithm("mpc5554")
                                   << " 0\nSS big.s19\nEM\nPM\nVM\n";
    const auto [code, peak_mb] =
        run("Flshw", {"LPT1", "job.cfg"}, {{"ZDB_SIM", "mpc5554"}, {"ZDB_SIM_FLASH", (dir / "flash.bin").string()}});
    EXPECT_EQ(code, c.code) << out();
    EXPECT_NE(out().find(c.said), std::string::npos) << out();
    EXPECT_LT(peak_mb, 200) << "a " << c.gap / mib << " MB image";
    const std::string flash = slurp(dir / "flash.bin");
    ASSERT_GE(flash.size(), 0x2010u);
    EXPECT_EQ(flash.substr(0x1000, 2), c.code ? "\xFF\xFF" : "\x01\x02");
    EXPECT_EQ(flash.substr(0x2000, 2), c.code ? "\xFF\xFF" : "\x80\x81");
  }
}
