// The checks both wiring tests make of their seam lists: each seam installed, and the architecture
// page's column for the program naming exactly the listed seams.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/common/seams_table.h"

namespace zdb::test {

struct seam {
  const char* name;
  bool installed;
};

inline void expect_every_seam_installed(const std::vector<seam>& seams) {
  for (const auto& s : seams) EXPECT_TRUE(s.installed) << s.name << " is not installed";
}

// column_heading: as seams_in_architecture_page takes it.
inline void expect_the_page_lists_exactly(const std::vector<seam>& seams, const std::string& column_heading) {
  std::set<std::string> checked;
  for (const auto& s : seams) checked.insert(s.name);
  const auto listed = seams_in_architecture_page(column_heading);
  for (const auto& name : checked) EXPECT_TRUE(listed.count(name)) << name << " is missing in the seams table";
  for (const auto& name : listed) EXPECT_TRUE(checked.count(name)) << name << " is in the seams table but not checked";
}

}  // namespace zdb::test
