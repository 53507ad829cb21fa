// `zdbsim programmer` refuses what it cannot do with a reason, and ends by itself.
#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace {

int zdbsim(const std::string& args, std::string& out) {
  return simtest::run_shell(std::string("'") + ZDB_BINARY_DIR + "/bin/zdbsim' programmer " + args, out);
}

TEST(ZdbsimProgrammer, BadInvocationsFailWithAReason) {
  struct Case {
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"--udp 0", "--device is required"},
      {"--device mpc9999", "unknown device mpc9999"},
      {"--device mpc5554 --udp 70000", "bad --udp port"},
      {"--device mpc5554 --units 0", "--units takes 1..254"},
      {"--device mpc5554 --units 255", "--units takes 1..254"},
      {"--device mpc5554 --lifetime -1", "bad --lifetime"},
      {"--device mpc5554 --frobnicate", "unexpected argument --frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(zdbsim(c.args, out), 2);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

TEST(ZdbsimProgrammer, SaysWhereItListensAndEndsAtItsLifetime) {
  std::string out;
  EXPECT_EQ(zdbsim("--device mpc5554 --udp 0 --units 2 --lifetime 1 < /dev/null", out), 0);
  EXPECT_EQ(out.rfind("udp 127.0.0.1:", 0), 0u) << out;
}

}  // namespace
