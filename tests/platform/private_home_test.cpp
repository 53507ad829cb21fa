// Tests never write into the real home folder: HOME and the XDG folders are a temporary folder of
// each test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/paths.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(PrivateHome, HomeAndXdgFoldersAreATemporaryFolderOfTheTest) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string home = env("HOME");
  EXPECT_NE(home, pw->pw_dir);
  EXPECT_NE(home.find("zdb_test_home_"), std::string::npos) << home;
  // A folder for this test, below the one the process started with.
  EXPECT_EQ(home.substr(home.rfind('/') + 1, 1), "t") << home;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    EXPECT_EQ(env(var).rfind(home, 0), 0u) << var << "=" << env(var);
  unsetenv("ZDB_HOME");
  EXPECT_EQ(zdb::platform::settings_folder().string().rfind(home, 0), 0u);
}

}  // namespace
