// Runs every suite with a QApplication on the offscreen platform, so form tests need no display.
// Each test starts on the shared test wiring. HOME and the XDG folders point into a temporary folder
// of this process, and each test gets a fresh one below it, so nothing a test (or Qt) writes reaches
// the real home folder.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_wiring.h"

namespace {

namespace fs = std::filesystem;

void point_home_at(const fs::path& home) {
  std::error_code ec;
  for (const char* sub : {".config", ".local/share", ".cache", ".local/state", "run"}) fs::create_directories(home / sub, ec);
  fs::permissions(home / "run", fs::perms::owner_all, ec);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
}

class PrivateHome : public testing::EmptyTestEventListener {
 public:
  explicit PrivateHome(fs::path root) : root_(std::move(root)) {}
  void OnTestStart(const testing::TestInfo&) override { point_home_at(root_ / ("t" + std::to_string(++count_))); }

 private:
  fs::path root_;
  int count_ = 0;
};

class wiring_listener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { zdb::test::install_test_wiring(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string tmpl = (fs::temp_directory_path() / "zdb_test_home_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  const fs::path root = tmpl;
  point_home_at(root / "process");  // Qt reads its folders once, as it starts
  testing::InitGoogleTest(&argc, argv);
  int rc = 0;
  {
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PrivateHome(root));
    testing::UnitTest::GetInstance()->listeners().Append(new wiring_listener);
    rc = RUN_ALL_TESTS();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
