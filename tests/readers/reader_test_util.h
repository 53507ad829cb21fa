#pragma once
// Shared by the reader suites: fixture paths, outside tools, and a builder of small big-endian ELF files.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/srecord_writer.h"
#include "debuginfo/reader_interface.h"

namespace zdb::readers::test {

// One reader entry driven by itself, in a session of its own over the file named: the session holds
// what the entry handed back (its error, its text, its record).
inline debuginfo::reader_session run_entry(void (*entry)(debuginfo::reader_session&), const std::string& file = {}) {
  debuginfo::reader_session session(file);
  entry(session);
  return session;
}

inline std::string fixture(const std::string& name) {
  return std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/elf/" + name;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One S-record data line of the type asked for (1, 2 or 3), through the product's writer.
inline std::string srecord_line(int type, uint32_t address, const std::vector<uint8_t>& data) {
  return shell::srecord_line(address, data, type);
}

// Runs a shell command in the C locale (the tools' texts untranslated) and returns its standard output;
// a failing command (a missing tool too) fails the test with what the tool wrote to its error output.
inline std::string run_tool(const std::string& command) {
  char err_path[] = "/tmp/zdb_tool_err_XXXXXX";
  int fd = mkstemp(err_path);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file for " + command);
  close(fd);
  std::string out;
  FILE* p = popen(("export LC_ALL=C LANG=C LANGUAGE=; " + command + " 2>" + err_path).c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  std::ifstream ef(err_path);
  std::string err((std::istreambuf_iterator<char>(ef)), {});
  unlink(err_path);
  if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command + "\n" + err);
  return out;
}

// gdb in batch mode, answering the same on every machine: no init files, no debuginfod, no paging or
// line wrapping, and one indexing thread (with several, which of two equal names a lookup finds can
// follow the thread timing). Commands must not contain single quotes.
inline std::string gdb_batch(const std::string& file, const std::vector<std::string>& commands) {
  std::string cmd = "gdb-multiarch -batch -nx -iex 'set debuginfod enabled off' -iex 'set width 0' "
                    "-iex 'set height 0' -iex 'set confirm off' -iex 'maint set worker-threads 0'";
  for (const std::string& c : commands) {
    if (c.find('\'') != std::string::npos) throw std::runtime_error("quote in gdb command " + c);
    cmd += " -ex '" + c + "'";
  }
  return run_tool(cmd + " " + file);
}

// Splits tool output into lines without trailing blanks or carriage returns.
inline std::vector<std::string> tool_lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string l = out.substr(at, end - at);
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
    lines.push_back(std::move(l));
    at = end + 1;
  }
  return lines;
}

inline std::string temp_path(const std::string& name) {
  return std::string(ZDB_BINARY_DIR) + "/readers_tmp_" + name;
}

// Big-endian byte assembly.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x) { v.push_back(static_cast<uint8_t>(x)); return *this; }
  Bytes& u16(uint32_t x) { return u8(x >> 8).u8(x); }
  Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x); }
  Bytes& uleb(uint32_t x) {
    do {
      uint8_t b = x & 0x7F;
      x >>= 7;
      u8(x ? b | 0x80 : b);
    } while (x);
    return *this;
  }
  Bytes& sleb(int32_t x) {
    while (true) {
      uint8_t b = x & 0x7F;
      x >>= 7;
      bool done = (x == 0 && !(b & 0x40)) || (x == -1 && (b & 0x40));
      u8(done ? b : b | 0x80);
      if (done) return *this;
    }
  }
  Bytes& str(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return u8(0);
  }
  Bytes& raw(const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  size_t size() const { return v.size(); }
};

// A small executable: program headers with data, then named sections, then the section table.
struct TestElf {
  struct Segment {
    uint32_t vaddr = 0, paddr = 0;
    std::vector<uint8_t> data;
    uint32_t memsz = 0;  // 0: the data size
    uint32_t type = 1;
  };
  struct Section {
    std::string name;
    uint32_t type = 1, flags = 0, addr = 0;
    std::vector<uint8_t> data;
  };
  std::vector<Segment> segments;
  std::vector<Section> sections;
  uint16_t e_type = 2;
  uint32_t entry = 0x00010000;
  bool section_table = true;

  std::vector<uint8_t> build() const {
    Bytes out;
    uint32_t phoff = 52;
    uint32_t data_at = phoff + 32 * static_cast<uint32_t>(segments.size());
    std::vector<uint32_t> seg_offsets, sec_offsets;
    uint32_t at = data_at;
    for (auto& s : segments) { seg_offsets.push_back(at); at += static_cast<uint32_t>(s.data.size()); }
    for (auto& s : sections) { sec_offsets.push_back(at); at += static_cast<uint32_t>(s.data.size()); }
    Bytes names;
    names.u8(0);
    std::vector<uint32_t> name_offsets;
    for (auto& s : sections) { name_offsets.push_back(static_cast<uint32_t>(names.size())); names.str(s.name); }
    uint32_t shstrtab_name = static_cast<uint32_t>(names.size());
    names.str(".shstrtab");
    uint32_t names_at = at;
    at += static_cast<uint32_t>(names.size());
    uint32_t shoff = section_table ? at : 0;
    uint16_t shnum = section_table ? static_cast<uint16_t>(sections.size() + 2) : 0;
    out.u8(0x7F).u8('E').u8('L').u8('F').u8(1).u8(2).u8(1);
    while (out.size() < 16) out.u8(0);
    out.u16(e_type).u16(20).u32(1).u32(entry).u32(phoff).u32(shoff).u32(0);
    out.u16(52).u16(32).u16(static_cast<uint16_t>(segments.size())).u16(40).u16(shnum);
    out.u16(section_table ? shnum - 1 : 0);
    for (size_t i = 0; i < segments.size(); ++i) {
      auto& s = segments[i];
      uint32_t size = static_cast<uint32_t>(s.data.size());
      out.u32(s.type).u32(seg_offsets[i]).u32(s.vaddr).u32(s.paddr).u32(size).u32(s.memsz ? s.memsz : size);
      out.u32(5).u32(4);
    }
    for (auto& s : segments) out.raw(s.data);
    for (auto& s : sections) out.raw(s.data);
    out.raw(names.v);
    if (!section_table) return out.v;
    for (int i = 0; i < 10; ++i) out.u32(0);
    for (size_t i = 0; i < sections.size(); ++i) {
      auto& s = sections[i];
      out.u32(name_offsets[i]).u32(s.type).u32(s.flags).u32(s.addr).u32(sec_offsets[i]);
      out.u32(static_cast<uint32_t>(s.data.size())).u32(0).u32(0).u32(1).u32(0);
    }
    out.u32(shstrtab_name).u32(3).u32(0).u32(0).u32(names_at).u32(static_cast<uint32_t>(names.size()));
    out.u32(0).u32(0).u32(1).u32(0);
    return out.v;
  }
};

inline std::vector<uint8_t> filled(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

}  // namespace zdb::readers::test
