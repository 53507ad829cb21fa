// Runs every suite with a QApplication on the offscreen platform, so form tests need no display.
// Each test starts on the shared test wiring.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "test_wiring.h"

namespace {

class wiring_listener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { zdb::test::install_test_wiring(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new wiring_listener);
  return RUN_ALL_TESTS();
}
