#pragma once
#include <array>
#include <cstddef>
#include <string>

namespace zdb::programmer {

// Reads a script one line at a time: CR LF, LF or a lone CR ends a line; a line keeps at most
// 255 characters. NUL and other bytes pass through as they are. A read error ends the lines too:
// failed() then tells it from the end of the file, with the system's reason.
class ScriptReader {
 public:
  ScriptReader() = default;
  ~ScriptReader() { close(); }
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  void close();
  // False at the end of the file (a last line without a line end still counts) and on a read error
  // (a line cut by the error is not returned).
  bool read_line(std::string& line);
  // The number of the last line read, from 1.
  int line_number() const { return line_number_; }
  bool failed() const { return error_ != 0; }
  std::string error_text() const;

 private:
  int fd_ = -1;
  std::array<char, 65536> buf_{};
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  int error_ = 0;
  int line_number_ = 0;
  int get();
  int peek();
};

}  // namespace zdb::programmer
