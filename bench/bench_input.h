// The large firmware-shaped program the load and lookup benchmarks read: ZDB_BENCH_ELF when set, else one
// made once by bench/gen_large_elf.py in the build folder (as bench/elf_load_compare.sh makes it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zdb::bench {

inline std::string bench_elf() {
  if (const char* set = std::getenv("ZDB_BENCH_ELF")) return std::filesystem::exists(set) ? set : std::string();
  const std::string path = std::string(ZDB_BINARY_DIR) + "/bench_large_1200.elf";
  if (std::filesystem::exists(path)) return path;
  const std::string cmd = std::string("python3 ") + ZDB_SOURCE_DIR + "/bench/gen_large_elf.py " + path + " 1200 15";
  if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(path)) return std::string();
  return path;
}

}  // namespace zdb::bench
