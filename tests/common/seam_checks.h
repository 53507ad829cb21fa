// The checks both wiring tests make: every seam the program has (each platform::service enters a
// registry where it is defined) has a row in the architecture page's seams table, and the program's
// wiring installs exactly the seams whose row names an installer in the program's column.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/service.h"
#include "tests/common/seams_table.h"

namespace zdb::test {

// A seam that is not a platform::service (the command registries, the platform's stacks).
struct seam {
  const char* name;
  bool installed;
};

// Leaves every registered seam uninstalled, as before a program's wiring runs.
inline void forget_registered_seams() {
  for (auto* s : platform::registered_seam::registered()) s->uninstall();
}

// What disagrees, one line each. column_heading: as seam_rows_in_architecture_page takes it.
inline std::vector<std::string> wiring_faults(const std::string& column_heading, const std::vector<seam>& others) {
  std::vector<seam> seams = others;
  for (auto* s : platform::registered_seam::registered()) seams.push_back({s->seam(), s->installed()});
  const auto rows = seam_rows_in_architecture_page(column_heading);
  std::vector<std::string> faults;
  std::set<std::string> present;
  for (const auto& s : seams) {
    present.insert(s.name);
    const auto row = rows.find(s.name);
    if (row == rows.end())
      faults.push_back(std::string(s.name) + " has no row in the seams table");
    else if (row->second == "-" && s.installed)
      faults.push_back(std::string(s.name) + " is installed, but the page's column says \"-\"");
    else if (row->second != "-" && !s.installed)
      faults.push_back(std::string(s.name) + " is not installed (the page: " + row->second + ")");
  }
  for (const auto& [name, installer] : rows)
    if (installer != "-" && !present.count(name))
      faults.push_back(name + " has an installer on the page, but the program has no such seam");
  return faults;
}

}  // namespace zdb::test
