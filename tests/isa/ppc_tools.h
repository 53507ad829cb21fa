// Runs the PowerPC binutils for the oracle suites: assemble a source, disassemble an object.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ppc_tools {

// The C locale keeps the tools' messages in the words the parsers look for, and stdin from
// /dev/null keeps a tool that was handed no input file from waiting for a terminal.
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(("LC_ALL=C; export LC_ALL; " + cmd + " </dev/null 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::filesystem::path temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zdb_disasm_XXXXXX").string();
  char* d = mkdtemp(tmpl.data());
  EXPECT_NE(d, nullptr) << "no temporary folder under " << std::filesystem::temp_directory_path();
  return d ? std::filesystem::path(d) : std::filesystem::path("/nonexistent");
}

// Fails the test (never skips) when a tool is missing.
inline bool have(const char* tool) {
  int rc = 0;
  run(std::string("command -v ") + tool, &rc);
  EXPECT_EQ(rc, 0) << tool << " is missing: run scripts/setup";
  return rc == 0;
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace ppc_tools
