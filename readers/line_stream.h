#pragma once
// Object files read as streams. Text files read as a stream of lines through one fixed buffer: the memory a reader of
// S-record or Intel HEX text holds does not grow with the file, nor with a line of it. Lines that hold nothing but
// blanks, tabs and carriage returns are passed over (no reader of these files does anything with them)
// and only counted, so a file padded with millions of them costs a scan, not a call a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zdb::readers {

class LineStream {
 public:
  // Far above any record line (an S-record is at most 514 characters, an Intel HEX line 523); a longer
  // line comes cut to this length, with cut() set.
  static constexpr size_t longest_line = 4096;

  LineStream() = default;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;
  ~LineStream() { close(); }

  // False with errno's value in error() when the file cannot be opened.
  bool open(const std::string& name);
  // Reads from a descriptor the stream does not own (a pipe in tests; a file already open).
  void attach(int fd);
  // The same, closing it with the stream.
  void attach_owned(int fd) {
    attach(fd);
    owned_ = true;
  }
  void close();

  // True when the text still to be read starts with these bytes (looked at, not taken).
  bool starts_with(std::string_view bytes);

  // The next line that holds more than blanks, without its line feed and the carriage return before it;
  // false at the end of the text or on a read error. The view lives until the next call.
  bool next(std::string_view& line);
  // The 1-based number of the line next() gave last.
  uint64_t line_number() const { return number_; }
  // The line next() gave last was longer than longest_line.
  bool cut() const { return cut_; }
  // The text ended in a read error (errno's value), not at the end of the file; 0 otherwise.
  int error() const { return error_; }

 private:
  bool fill();
  void restart();
  void keep(const char* from, size_t n);

  int fd_ = -1;
  bool owned_ = false;
  std::vector<char> buffer_;
  size_t pos_ = 0, end_ = 0;
  std::string line_;  // a line that crosses the end of the buffer, at most longest_line characters
  uint64_t newlines_ = 0, number_ = 0;
  bool cut_ = false, at_eof_ = false;
  int error_ = 0;
};

// A binary file read front to back through one fixed buffer (the MAP file: a header, then records up to
// its end). Every read past the end or after a read error sets a sticky failure and yields 0.
class ByteStream {
 public:
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream() { close(); }

  bool open(const std::string& name);
  void close();
  // Back to the first byte.
  bool rewind();
  bool ok() const { return !failed_; }
  // True at the end of the file (and on a read error, which error() then names).
  bool at_end();
  int error() const { return error_; }

  uint8_t u8();
  uint16_t u16();  // most significant byte first
  bool bytes(uint8_t* into, size_t n);
  // Characters up to a NUL byte, of which the first `keep` are kept; a file that ends first fails.
  std::string cstr(size_t keep);

 private:
  bool fill();

  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0, end_ = 0;
  bool failed_ = false, at_eof_ = false;
  int error_ = 0;
};

}  // namespace zdb::readers
