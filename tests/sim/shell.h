#pragma once
// Runs a shell command line built only from our own paths; returns its exit status (-1 when it could
// not run or ended by a signal) and its output, error output included unless merge_stderr is false.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace simtest {

inline int run_shell(const std::string& cmd, std::string& out, bool merge_stderr = true) {
  out.clear();
  FILE* p = popen((merge_stderr ? cmd + " 2>&1" : cmd).c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace simtest
