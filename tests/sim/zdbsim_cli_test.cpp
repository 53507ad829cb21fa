// `zdbsim run` refuses what it cannot do with a reason and a non-zero exit status.
#include "shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int zdbsim(const std::string& args, std::string& out) {
  return simtest::run_shell(std::string("'") + ZDB_BINARY_DIR + "/bin/zdbsim' " + args, out);
}

}  // namespace

TEST(ZdbsimRun, BadInvocationsFailWithAReason) {
  const std::string elf = std::string(ZDB_SOURCE_DIR) + "/tests/fixtures/sim/link.ld"; // exists, not an ELF
  struct Case { std::string args; int rc; const char* says; };
  const Case cases[] = {
      {"run " + elf, 2, "--device is required"},
      {"run --device mpc9999 " + elf, 2, "unknown device 'mpc9999'"},
      {"run --device mpc5554", 2, "no program given"},
      {"run --device mpc5554 " + elf + " --max -5", 2, "--max needs a number"},
      {"run --device mpc5554 " + elf + " --dump 40000000", 2, "--dump needs ADDR:LEN"},
      {"run --device mpc5554 " + elf + " --dump FFFFFFF0:32", 2, "--dump needs ADDR:LEN"},
      {"run --device mpc5554 /nonexistent.elf", 1, "cannot open"},
      {"run --device mpc5554 " + elf, 1, "not an ELF file"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(zdbsim(c.args, out), c.rc);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}
