#pragma once
// Untrusted text files held in memory and walked line by line: CR LF (or LF) ends a line, a line may
// be of any length, and the last line need not end with a line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/byte_reader.h"

namespace zdb::readers {

// The whole file, or false (with the reason, when asked for) when it cannot be read whole.
bool read_file_bytes(const std::string& name, std::vector<uint8_t>& bytes, std::string* error = nullptr);
// The same, read once into a buffer that is not zero-filled first.
bool read_file_bytes(const std::string& name, file_bytes& bytes, std::string* error = nullptr);
// An object file: of an ELF file only the part its headers name (headers, segments, sections), so that
// padding or junk after it is never read; any other file whole. False with the reason when it cannot be
// read, or when what it names does not fit in memory.
bool read_object_file_bytes(const std::string& name, std::vector<uint8_t>& bytes, std::string* error = nullptr);
bool read_object_file_bytes(const std::string& name, file_bytes& bytes, std::string* error = nullptr);
// At most `limit` bytes from the start of the file.
bool read_file_head(const std::string& name, std::vector<uint8_t>& bytes, size_t limit);

class TextLines {
 public:
  TextLines() = default;
  explicit TextLines(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  bool at_end() const { return pos_ >= size_; }
  // The next line without its CR LF; false at the end of the text.
  bool next(std::string_view& line);
  void rewind() { pos_ = 0; }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace zdb::readers
