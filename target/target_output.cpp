#include "target/target_output.h"

#include <cstdio>

namespace zdb::target {

void target_writeln(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
void target_end_line() {}

} // namespace zdb::target
