#include "platform/ini_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unordered_map>
#include <sstream>
#include <system_error>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_read.h"
#include "platform/paths.h"

namespace zdb::platform {

namespace fs = std::filesystem;

// What one stat of the file says; a change of any part means someone else wrote it.
struct DiskStamp {
  bool exists = false;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;  // no user can set it: any write moves it
  int64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const DiskStamp&) const = default;
};

// The file read once into sections, each with an index of its keys, so a lookup costs the same in a
// file of ten lines and one of sixteen megabytes. A deleted line or section stays as a tombstone, so
// the indexes of everything else keep pointing at the right line.
constexpr size_t none = SIZE_MAX;

struct IniLine {
  std::string text;
  bool gone = false;
  size_t next_same = none;  // the next line of the section with the same key
};

struct IniSection {
  std::string header;  // the header line as in the file; the part before the first header has none
  std::string name;    // as spelt in the header
  bool gone = false;
  size_t next_same = none;  // the next section of the same name
  std::vector<IniLine> body;
  std::unordered_map<std::string, size_t> keys;  // folded key -> its first body line
  std::unordered_map<std::string, size_t> last;  // folded key -> its last body line (while reading)
};

struct IniDocument {
  std::vector<IniSection> sections;  // [0] is what stands before the first header
  std::unordered_map<std::string, size_t> by_name;  // folded name -> its first section
  std::unordered_map<std::string, size_t> last_named;  // folded name -> its last section
  bool crlf = false;
  bool dirty = false;
  bool write_failed = false;  // the last write of the pending changes failed; nothing changed since
  DiskStamp disk;
};

namespace {

DiskStamp disk_stamp(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  return {true, int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec, int64_t(st.st_size), uint64_t(st.st_ino)};
}

struct ini_cache_record {
  std::map<std::string, std::shared_ptr<IniDocument>> docs; // by the path as given, made absolute
  int deferring = 0;  // open IniWriteBatch scopes: changes wait in the cached documents
};
ini_cache_record ini_cache;

std::string key_of(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return (ec ? p : a).lexically_normal().string();
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// "[name]" -> name; false for other lines.
bool section_name(const std::string& line, std::string& name) {
  std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

// "key=value" -> key, value; false for comments, blanks and section lines.
bool key_value(const std::string& line, std::string& key, std::string& value) {
  std::string t = trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = trim(t.substr(0, eq));
  value = trim(t.substr(eq + 1));
  return !key.empty();
}

uint64_t lines_walked = 0;

std::string fold(const std::string& s) {
  std::string f = s;
  for (char& c : f)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return f;
}

// The key of a "key=value" line without copying its value; false for what key_value refuses.
bool line_key(const std::string& line, std::string& key) {
  size_t b = 0;
  while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
  if (b == line.size() || line[b] == ';' || line[b] == '[') return false;
  const size_t eq = line.find('=', b);
  if (eq == std::string::npos) return false;
  size_t e = eq;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
  key.assign(line, b, e - b);
  return !key.empty();
}

bool blank(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

IniSection* find_section(IniDocument& d, const std::string& section) {
  auto it = d.by_name.find(fold(section));
  return it == d.by_name.end() || it->second == none ? nullptr : &d.sections[it->second];
}

// The body line of the key's first occurrence; npos when missing.
size_t find_key(const IniSection* sec, const std::string& key) {
  if (!sec) return std::string::npos;
  auto it = sec->keys.find(fold(key));
  return it == sec->keys.end() || it->second == none ? std::string::npos : it->second;
}

// Appends a key's line to the chain of its spelling: the first one is found, the others follow.
void index_key(IniSection& sec, const std::string& folded, size_t at) {
  auto [it, fresh] = sec.last.try_emplace(folded, at);
  if (fresh || sec.keys[folded] == none) {
    sec.keys[folded] = at;
  } else {
    sec.body[it->second].next_same = at;
  }
  it->second = at;
}

void add_line(IniDocument& d, std::string line) {
  ++lines_walked;
  std::string name;
  if (section_name(line, name)) {
    const std::string folded = fold(name);
    const size_t at = d.sections.size();
    d.sections.push_back({std::move(line), std::move(name), false, none, {}, {}, {}});
    auto [it, fresh] = d.last_named.try_emplace(folded, at);
    if (fresh || d.by_name[folded] == none) d.by_name[folded] = at;
    else d.sections[it->second].next_same = at;
    it->second = at;
    return;
  }
  IniSection& sec = d.sections.back();
  const size_t at = sec.body.size();
  const bool keyed = line_key(line, name);
  sec.body.push_back({std::move(line), false, none});
  if (keyed) index_key(sec, fold(name), at);
}

// A settings file is a few kilobytes; one this large is damaged, and reading it would take minutes.
constexpr int64_t max_ini_size = 16 * 1024 * 1024;

std::string reason(const fs::path& p, const std::string& why) { return p.string() + ": " + why; }

void load(IniDocument& d, const fs::path& p) {
  d = IniDocument{};
  d.sections.emplace_back();
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw IniIoError(reason(p, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) throw IniIoError(reason(p, "not a regular file"));
  const std::string too_large = "larger than 16 MB, refused as damaged";
  std::string all;
  int error = 0;
  if (!read_whole_file(p.string(), all, error, size_t(max_ini_size)))
    throw IniIoError(reason(p, error == EFBIG ? too_large : std::strerror(error)));
  d.crlf = all.find("\r\n") != std::string::npos;
  size_t b = 0;
  while (b < all.size()) {
    size_t e = all.find('\n', b);
    std::string line = all.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    add_line(d, std::move(line));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  d.disk = disk_stamp(p);
}

// The file a write lands in: a symlink is followed to its target, so the link stays a link.
fs::path write_target(const fs::path& p) {
  fs::path t = p;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(t, ec); ++hops) {
    fs::path next = fs::read_symlink(t, ec);
    if (ec) break;
    t = next.is_absolute() ? next : t.parent_path() / next;
  }
  return t;
}

void write_all(int fd, const std::string& text, const fs::path& p) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw IniIoError(reason(p, n < 0 ? std::strerror(errno) : "write error"));
    done += static_cast<size_t>(n);
  }
}

// The name a file is written under before it replaces the settings file: our own prefix, so the sweep
// at start-up never takes a user's file that merely ends like ours.
constexpr std::string_view temporary_prefix = ".zdbppc-";

std::string temporary_name(const fs::path& target) {
  return (target.parent_path() /
          (std::string(temporary_prefix) + target.filename().string() + ".tmp" + std::to_string(::getpid())))
      .string();
}

// Replaces the file atomically (temp file + rename), keeping its mode and owner; a file its owner
// marked read-only is refused, not replaced. While a write batch is open nothing is written unless now.
void save_document(IniDocument& d, const fs::path& p, bool now = false) {
  if (!d.dirty) return;
  if (ini_cache.deferring > 0 && !now) return;
  const fs::path target = write_target(p);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    const bool writable = st.st_uid == ::getuid() ? (st.st_mode & S_IWUSR) != 0 : ::access(target.c_str(), W_OK) == 0;
    if (!writable) throw IniIoError(reason(target, std::strerror(EACCES)));
    if (!S_ISREG(st.st_mode)) throw IniIoError(reason(target, "not a regular file"));
  }
  const std::string tmp = temporary_name(target);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The text goes into a file without a name, which gets one only when complete: a process killed while
  // writing leaves nothing behind. Where the file system has no such files, the named one is written.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, exists ? 0600 : 0666);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
  if (fd < 0) throw IniIoError(reason(target, std::strerror(errno)));
  auto drop = [&] {
    std::error_code ec;
    fs::remove(tmp, ec);
  };
  try {
    if (exists) {
      if (::fchmod(fd, st.st_mode & 07777) != 0) throw IniIoError(reason(target, std::strerror(errno)));
      if (st.st_uid != ::getuid() || st.st_gid != ::getgid()) (void)!::fchown(fd, st.st_uid, st.st_gid);
    }
    std::string text;
    const char* eol = d.crlf ? "\r\n" : "\n";
    for (const IniSection& sec : d.sections) {
      if (sec.gone) continue;
      if (&sec != &d.sections.front()) text.append(sec.header).append(eol);
      for (const IniLine& l : sec.body)
        if (!l.gone) text.append(l.text).append(eol);
    }
    write_all(fd, text, target);
    if (unnamed) {
      ::unlink(tmp.c_str());  // one left by an earlier copy with this process number
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw IniIoError(reason(target, std::strerror(errno)));
    }
    if (::close(fd) != 0) {
      fd = -1;
      throw IniIoError(reason(target, std::strerror(errno)));
    }
    fd = -1;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    drop();
    throw;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    drop();
    throw IniIoError(reason(target, std::strerror(err)));
  }
  d.dirty = false;
  d.disk = disk_stamp(p);
}

// The cached document is reused while the file on disk is unchanged (one stat, not a re-read).
bool stale(const IniDocument& d, const fs::path& p) { return !d.dirty && disk_stamp(p) != d.disk; }

}  // namespace

bool parse_ini_integer(const std::string& text, int32_t& value) {
  std::string t = trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  bool hex = false;
  if (i < t.size() && t[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= t.size()) return false;
  uint64_t v = 0;
  for (size_t k = i; k < t.size(); ++k) {
    char c = t[k];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (v > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
  }
  if (hex) {
    uint32_t u = static_cast<uint32_t>(v);
    value = static_cast<int32_t>(neg ? 0u - u : u);
    return true;
  }
  if (!neg && v > 0x7FFFFFFFull) return false;
  value = neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

IniFile::IniFile(const fs::path& path) : path_(path) {}

IniFile::~IniFile() {
  try {
    if (doc_ && doc_->dirty) save_document(*doc_, path_);
  } catch (...) {
  }
}

std::shared_ptr<IniDocument> IniFile::doc() {
  if (doc_ && !stale(*doc_, path_)) return doc_;
  std::string k = key_of(path_);
  auto it = ini_cache.docs.find(k);
  if (it == ini_cache.docs.end() || stale(*it->second, path_)) {
    // Cached only once read: a path that cannot be read (a folder, a refused file) leaves no entry
    // for a later write of the pending changes to meet.
    auto fresh = std::make_shared<IniDocument>();
    load(*fresh, path_);
    it = ini_cache.docs.insert_or_assign(k, std::move(fresh)).first;
  }
  doc_ = it->second;
  return doc_;
}

std::string IniFile::read_string(const std::string& section, const std::string& key, const std::string& def) {
  auto d = doc();
  const IniSection* sec = find_section(*d, section);
  const size_t at = find_key(sec, key);
  if (at == std::string::npos) return def;
  std::string k, v;
  key_value(sec->body[at].text, k, v);
  return v;
}

int32_t IniFile::read_integer(const std::string& section, const std::string& key, int32_t def) {
  int32_t v = 0;
  return parse_ini_integer(read_string(section, key, ""), v) ? v : def;
}

bool IniFile::read_bool(const std::string& section, const std::string& key, bool def) {
  return read_integer(section, key, def ? 1 : 0) != 0;
}

void IniFile::write_string(const std::string& section, const std::string& key, const std::string& value) {
  auto d = doc();
  IniSection* sec = find_section(*d, section);
  if (!sec) {
    add_line(*d, "[" + section + "]");
    add_line(*d, key + "=" + value);
    d->dirty = true;
    d->write_failed = false;
    return;
  }
  const size_t at = find_key(sec, key);
  if (at != std::string::npos) {
    std::string k, old;
    key_value(sec->body[at].text, k, old);
    if (old == value) return;  // the same value: the file need not be written again
    line_key(sec->body[at].text, k);
    sec->body[at].text = k + "=" + value;  // the key keeps the spelling it has in the file
  } else {
    // After the last non-blank line of the section, so blank separator lines stay between sections.
    // Only blank and deleted lines follow that place, so no indexed line moves.
    size_t pos = sec->body.size();
    while (pos > 0 && (sec->body[pos - 1].gone || blank(sec->body[pos - 1].text))) {
      ++lines_walked;
      --pos;
    }
    sec->body.insert(sec->body.begin() + static_cast<std::ptrdiff_t>(pos), {key + "=" + value, false, none});
    // Only blank and deleted lines moved, and none of them is in a chain; the key had no line left.
    std::string k;
    if (line_key(sec->body[pos].text, k)) {
      const std::string folded = fold(k);
      sec->keys[folded] = pos;
      sec->last[folded] = pos;
    }
  }
  d->dirty = true;
  d->write_failed = false;
}

void IniFile::write_integer(const std::string& section, const std::string& key, int32_t value) {
  write_string(section, key, std::to_string(value));
}

void IniFile::write_bool(const std::string& section, const std::string& key, bool value) {
  write_string(section, key, value ? "1" : "0");
}

bool IniFile::section_exists(const std::string& section) {
  auto d = doc();
  return find_section(*d, section) != nullptr;
}

bool IniFile::value_exists(const std::string& section, const std::string& key) {
  auto d = doc();
  return find_key(find_section(*d, section), key) != std::string::npos;
}

std::vector<std::string> IniFile::read_sections() {
  auto d = doc();
  std::vector<std::string> out;
  for (size_t i = 1; i < d->sections.size(); ++i) {
    const IniSection& sec = d->sections[i];
    if (sec.gone) continue;
    if (d->by_name[fold(sec.name)] == i) out.push_back(sec.name);
  }
  return out;
}

std::vector<std::string> IniFile::read_section(const std::string& section) {
  auto d = doc();
  const IniSection* sec = find_section(*d, section);
  std::vector<std::string> out;
  if (!sec) return out;
  std::string k, v;
  for (const IniLine& l : sec->body) {
    ++lines_walked;
    if (!l.gone && line_key(l.text, k)) out.push_back(k);
  }
  return out;
}

void IniFile::erase_section(const std::string& section) {
  auto d = doc();
  IniSection* sec = find_section(*d, section);
  if (!sec) return;
  sec->gone = true;
  sec->body.clear();
  sec->keys.clear();
  sec->last.clear();
  d->by_name[fold(sec->name)] = sec->next_same;
  d->dirty = true;
  d->write_failed = false;
}

void IniFile::delete_key(const std::string& section, const std::string& key) {
  auto d = doc();
  IniSection* sec = find_section(*d, section);
  const size_t at = find_key(sec, key);
  if (at == std::string::npos) return;
  sec->body[at].gone = true;
  sec->body[at].text.clear();
  sec->keys[fold(key)] = sec->body[at].next_same;
  d->dirty = true;
  d->write_failed = false;
}

void IniFile::save() {
  if (doc_ && doc_->dirty) save_document(*doc_, path_);
}

void IniFile::write_now() {
  auto d = doc();
  save_document(*d, path_, true);
}

void IniFile::update_file() {
  std::string k = key_of(path_);
  auto it = ini_cache.docs.find(k);
  std::shared_ptr<IniDocument> d = doc_ ? doc_ : (it != ini_cache.docs.end() ? it->second : nullptr);
  if (d && d->dirty) save_document(*d, path_);
  // The next access reads the file afresh when anyone changed it since; an unchanged file is not read
  // again, so a flush costs one stat, not a read of the whole file.
  if (it != ini_cache.docs.end() && it->second == d && d && stale(*d, path_)) ini_cache.docs.erase(it);
  doc_.reset();
}

IniWriteBatch::IniWriteBatch() { ++ini_cache.deferring; }
IniWriteBatch::~IniWriteBatch() { --ini_cache.deferring; }
bool IniWriteBatch::outermost() const { return ini_cache.deferring == 1; }

std::vector<IniWriteFailure> write_pending_ini_files(bool retry_failed) {
  std::vector<IniWriteFailure> failures;
  for (auto& [path, d] : ini_cache.docs) {
    if (d->write_failed && !retry_failed) continue;
    try {
      save_document(*d, path, true);
      d->write_failed = false;
    } catch (const IniIoError& e) {
      d->write_failed = true;
      failures.push_back({path, e.what()});
    }
  }
  return failures;
}

size_t remove_stale_temporaries(const fs::path& folder) {
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(temporary_prefix)) continue;
    const size_t mark = name.rfind(".tmp");
    if (mark == std::string::npos || mark <= temporary_prefix.size() || mark + 4 == name.size()) continue;
    const std::string digits = name.substr(mark + 4);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0 || pid == ::getpid()) continue;
    // Only a file of ours whose writer is gone: a living writer (or another user's) may still rename it.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::vector<std::string> flush_all_ini_files() {
  std::vector<std::string> failures;
  for (auto& [path, d] : ini_cache.docs) {
    try {
      if (d->dirty) save_document(*d, path, true);
    } catch (const IniIoError& e) {
      failures.emplace_back(e.what());
    }
  }
  ini_cache.docs.clear();
  return failures;
}

void reset_ini_cache() { ini_cache.docs.clear(); }

uint64_t ini_lines_walked() { return lines_walked; }

}  // namespace zdb::platform
