#include "readers/text_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace zdb::readers {

namespace {

// One read of the size the file has; a file without one (a pipe) is read to its end.
template <class Bytes>
bool read_whole(const std::string& name, Bytes& bytes) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  Bytes().swap(bytes);
  if (size > 0 && f.seekg(0)) {
    bytes.resize(static_cast<size_t>(size));
    f.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<size_t>(f.gcount()));
    return !f.bad();
  }
  f.clear();
  f.seekg(0);
  bytes.assign(std::istreambuf_iterator<char>(f), {});
  return !f.bad();
}

}  // namespace

bool read_file_bytes(const std::string& name, std::vector<uint8_t>& bytes) { return read_whole(name, bytes); }
bool read_file_bytes(const std::string& name, file_bytes& bytes) { return read_whole(name, bytes); }

bool read_file_head(const std::string& name, std::vector<uint8_t>& bytes, size_t limit) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return false;
  bytes.resize(limit);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return !f.bad();
}

bool TextLines::next(std::string_view& line) {
  if (pos_ >= size_) return false;
  const char* start = reinterpret_cast<const char*>(data_ + pos_);
  const void* lf = std::memchr(start, '\n', size_ - pos_);
  size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : size_ - pos_;
  pos_ += len + (lf ? 1 : 0);
  if (len > 0 && start[len - 1] == '\r') --len;
  line = std::string_view(start, len);
  return true;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace zdb::readers
