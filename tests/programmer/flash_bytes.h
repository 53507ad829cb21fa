#pragma once
// Flash images for the programmer's end-to-end suites: data without erased bytes, and what a save or an
// upload holds.
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/shell/core_test_support.h"

namespace zdb::test {

// Pseudo-random bytes without 0xFF (so every byte of a stretch is one the erase takes).
inline std::string random_bytes(size_t n, uint32_t seed) {
  std::string d(n, '\0');
  for (auto& b : d) {
    seed = seed * 1103515245u + 12345u;
    b = char(uint8_t(seed >> 16) % 0xFF);
  }
  return d;
}

// The data bytes an S-record file holds, by address (a header record left out).
inline std::map<uint32_t, uint8_t> srecord_bytes(const std::filesystem::path& file) {
  std::map<uint32_t, uint8_t> out;
  std::istringstream in(slurp(file));
  std::string l;
  while (std::getline(in, l)) {
    if (l.size() < 4 || l[0] != 'S' || l[1] < '1' || l[1] > '3') continue;
    const size_t alen = size_t(l[1] - '0') + 1;
    const size_t count = std::stoul(l.substr(2, 2), nullptr, 16);
    const uint32_t at = uint32_t(std::stoul(l.substr(4, 2 * alen), nullptr, 16));
    for (size_t k = 0; k + alen + 1 < count; ++k)
      out[at + uint32_t(k)] = uint8_t(std::stoul(l.substr(4 + 2 * alen + 2 * k, 2), nullptr, 16));
  }
  return out;
}

}  // namespace zdb::test
