/*
 * Works out where the program keeps its settings and its data, and finds files whose names may use
 * backslashes or differ in case from the entries on disk. Settings come from ZDB_HOME, else
 * XDG_CONFIG_HOME, else HOME, and the folder is created quietly. Data comes from ZDB_DATA, else
 * the installed folder beside the program, else the compiled-in data folder when a build-tree
 * program has no installed one. find_existing_path tries the exact path before a case-blind walk,
 * and refuses results longer than max_len.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

#ifndef ZDB_DATA_DIR
#define ZDB_DATA_DIR "data"
#endif
#ifndef ZDB_BUILD_DIR
#define ZDB_BUILD_DIR ""
#endif
#ifndef ZDB_INSTALLED_DATA
#define ZDB_INSTALLED_DATA "../share/zdbppc"
#endif

namespace zdb::platform {

namespace fs = std::filesystem;

namespace {

// Unset and empty give the same empty string, so callers treat an empty variable as unset.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::optional<fs::path> fits(const fs::path& p, std::size_t max_len) {
  if (p.string().size() > max_len) return std::nullopt;
  return p;
}

}  // namespace

fs::path settings_folder() {
  fs::path p;
  if (std::string h = env("ZDB_HOME"); !h.empty()) {
    p = h;
  } else if (std::string x = env("XDG_CONFIG_HOME"); !x.empty()) {
    p = fs::path(x) / "zdbppc";
  } else {
    std::string home = env("HOME");
    p = fs::path(home.empty() ? "." : home) / ".config" / "zdbppc";
  }
  std::error_code ec;
  // A failure to create the folder is ignored; the path is returned anyway.
  fs::create_directories(p, ec);
  return p;
}

fs::path program_location() {
  std::error_code ec;
  // Reads the Linux /proc link; on failure the empty path tells data_folder the program's place is
  // unknown.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// Purely lexical: /usr/bin with the default setting gives /usr/share/zdbppc, with no check that it
// exists.
fs::path installed_data_folder(const fs::path& program) { return (program / ZDB_INSTALLED_DATA).lexically_normal(); }

namespace {

// A program of the build tree (or a test) reads the data of the source tree it was built from.
bool in_build_tree(const fs::path& program) {
  if (std::string_view(ZDB_BUILD_DIR).empty() || program.empty()) return false;
  std::error_code ec;
  // The program's folder comes with its links resolved; so must the build's.
  const fs::path build = fs::weakly_canonical(fs::path(ZDB_BUILD_DIR), ec);
  if (ec) return false;
  const fs::path rel = program.lexically_relative(build);
  // Example: build /src/build and program /src/build/tests give "tests", true; program /usr/bin
  // gives a path starting "..", false.
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

fs::path data_folder() {
  if (std::string d = env("ZDB_DATA"); !d.empty()) return fs::path(d);
  if (const fs::path program = program_location(); !program.empty()) {
    const fs::path installed = installed_data_folder(program);
    std::error_code ec;
    // An installed folder is returned even when missing, unless the program lives in the build
    // tree.
    if (fs::is_directory(installed, ec) || !in_build_tree(program)) return installed;
  }
  return fs::path(ZDB_DATA_DIR);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters fold; other bytes, such as UTF-8 letters, must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string convert_separators(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::optional<fs::path> find_existing_path(std::string_view name, const fs::path& base, std::size_t max_len) {
  std::string conv = convert_separators(name);
  if (conv.empty()) return std::nullopt;
  fs::path p(conv);
  if (p.is_relative() && !base.empty()) p = base / p;
  std::error_code ec;
  // An exact match wins before any case-blind search.
  if (fs::exists(p, ec)) return fits(p, max_len);

  // Walk component by component, taking the first entry that matches without regard to case.
  fs::path cur = p.has_root_path() ? p.root_path() : fs::path(".");
  // Relative paths walk from ".", which the normalising below removes again: "Data\Foo.ini" may
  // become "data/foo.ini".
  bool relative_dot = !p.has_root_path();
  for (const fs::path& part : p.relative_path()) {
    std::string want = part.string();
    if (want.empty() || want == ".") continue;
    if (want == "..") {
      cur /= "..";
      continue;
    }
    fs::path next = cur / part;
    if (!fs::exists(next, ec)) {
      bool found = false;
      // The first matching entry in directory order is taken; a read error ends the loop and
      // counts as not found.
      for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
        if (equal_ignoring_case(it->path().filename().string(), want)) {
          next = it->path();
          found = true;
          break;
        }
      }
      if (!found) return std::nullopt;
    }
    cur = next;
  }
  if (relative_dot) cur = cur.lexically_normal();
  return fits(cur, max_len);
}

}  // namespace zdb::platform
