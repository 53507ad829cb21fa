// Object files read as streams: the lines (and line numbers) every text reader sees, whatever the
// buffer boundaries; and memory that stays flat while hundreds of megabytes of text go by.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "readers/line_stream.h"

using namespace zdb::readers;
namespace fs = std::filesystem;

namespace {

struct seen_line {
  std::string text;
  uint64_t number;
  bool cut;
  bool operator==(const seen_line&) const = default;
};

// Every line a stream over `text` gives, the text fed through a pipe in pieces of `piece` bytes.
std::vector<seen_line> lines_of(const std::string& text, size_t piece = 1 << 20) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::thread writer([&] {
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t n = std::min(piece, text.size() - at);
      if (::write(fds[1], text.data() + at, n) != ssize_t(n)) break;
    }
    ::close(fds[1]);
  });
  LineStream s;
  s.attach(fds[0]);
  std::vector<seen_line> out;
  std::string_view line;
  while (s.next(line)) out.push_back({std::string(line), s.line_number(), s.cut()});
  writer.join();
  ::close(fds[0]);
  return out;
}

long peak_rss_kb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(LineStream, GivesEveryLineThatHoldsMoreThanBlanksWithItsNumber) {
  using L = std::vector<seen_line>;
  const std::string long_line(5000, 'A');
  struct Case {
    const char* what;
    std::string text;
    L want;
  } cases[] = {
      {"LF and CR LF ends; the last line needs no LF", "S1\r\nS2\nS3",
       L{{"S1", 1, false}, {"S2", 2, false}, {"S3", 3, false}}},
      {"blank lines are counted, not given", "\n \t\r\n\r\nS1\n\n", L{{"S1", 4, false}}},
      {"the blanks that start a line stay with it", "  S1 \n\tx\n", L{{"  S1 ", 1, false}, {"\tx", 2, false}}},
      {"only blanks: nothing", " \r\n\t\n  ", L{}},
      {"a carriage return inside a line stays", "a\rb\n", L{{"a\rb", 1, false}}},
      {"a line past the longest comes cut", "x\n" + long_line + "\ny\n",
       L{{"x", 1, false}, {long_line.substr(0, LineStream::longest_line), 2, true}, {"y", 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_of(c.text), c.want);
    EXPECT_EQ(lines_of(c.text, 1), c.want);  // a piece a byte: every boundary falls inside a line
  }
}

TEST(LineStream, LinesAcrossTheBufferEndComeWholeAndNumbered) {
  // Lines of 1 to 97 characters after a run of blank lines of odd length: the 64 KB buffer ends
  // everywhere, inside the blanks, inside a line and between CR and LF.
  std::string text(70001, '\n');
  std::vector<seen_line> want;
  uint64_t number = 70001;
  for (int k = 0; text.size() < 400000; ++k) {
    std::string line = "S" + std::string(size_t(k % 97), char('0' + k % 10));
    text += " " + line + (k % 3 ? "\r\n" : "\n") + std::string(size_t(k % 5), '\n');
    want.push_back({" " + line, ++number, false});
    number += uint64_t(k % 5);
  }
  EXPECT_EQ(lines_of(text, 4093), want);
}

TEST(LineStream, MemoryStaysFlatWhileHundredsOfMegabytesGoBy) {
  // 320 MB of blank lines and one junk line of 64 MB, between two records: the stream gives the three
  // lines (the junk cut) and the process grows by far less than the text.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const long before = peak_rss_kb();
  std::thread writer([&] {
    const std::string first = "S1130000000102030405060708090A0B0C0D0E0FE2\n";
    std::string chunk(1 << 20, '\n');
    bool ok = ::write(fds[1], first.data(), first.size()) == ssize_t(first.size());
    for (int k = 0; ok && k < 320; ++k) ok = ::write(fds[1], chunk.data(), chunk.size()) == ssize_t(chunk.size());
    std::memset(chunk.data(), 'J', chunk.size());
    for (int k = 0; ok && k < 64; ++k) ok = ::write(fds[1], chunk.data(), chunk.size()) == ssize_t(chunk.size());
    const std::string last = "\nS9030000FC\n";
    if (ok) ok = ::write(fds[1], last.data(), last.size()) == ssize_t(last.size());
    ::close(fds[1]);
  });
  LineStream s;
  s.attach(fds[0]);
  std::vector<std::pair<char, bool>> got;  // first character, cut
  std::string_view line;
  while (s.next(line)) got.push_back({line.empty() ? 0 : line[0], s.cut()});
  const uint64_t last_number = s.line_number();
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(got, (std::vector<std::pair<char, bool>>{{'S', false}, {'J', true}, {'S', false}}));
  EXPECT_EQ(last_number, 1u + (320u << 20) + 2);
  EXPECT_LT(peak_rss_kb() - before, 16 * 1024) << "peak RSS grew from " << before << " KB";
}
