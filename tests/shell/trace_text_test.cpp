#include "shell/trace_text.h"
#include "core_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace zdb::shell;
using zdb::test::slurp;

namespace {

struct TraceTextTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("zdb_trace_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    reset_trace_texts();
  }
  void TearDown() override {
    reset_trace_texts();
    fs::remove_all(dir);
  }
};

TEST_F(TraceTextTest, OpenedTraceEndsWithOneDoneLine) {
  const fs::path f = dir / "ieee695.dat";
  std::ofstream(f) << "old contents\n";
  debugint_trace.trace_file_open(f.string());
  debugint_trace.finish();
  EXPECT_TRUE(std::regex_match(slurp(f), std::regex(R"(\[[0-9A-F]{8}\]    Done\.\r\n)"))) << slurp(f);
}

TEST_F(TraceTextTest, SecondOpenEmptiesTheFileAgain) {
  const fs::path f = dir / "ieee695.dat";
  debugint_trace.trace_file_open(f.string());
  debugint_trace.debugtext_writeln("first");
  debugint_trace.trace_file_open(f.string());
  EXPECT_EQ(slurp(f), "");
  debugint_trace.finish();
  EXPECT_EQ(slurp(f).find("first"), std::string::npos);
}

TEST_F(TraceTextTest, DisabledTraceWritesNothing) {
  debugtext_trace.debugtext_enter("routine");
  debugtext_trace.debugtext_writeln("text");
  debugtext_trace.finish();
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(TraceTextTest, IndentsPerRoutineLevelAndReportsUnbalancedLeave) {
  const fs::path f = dir / "t.dat";
  debugint_trace.trace_file_open(f.string());
  debugint_trace.debugtext_enter("outer");
  debugint_trace.debugtext_writeln("inside");
  debugint_trace.debugtext_leave();
  debugint_trace.debugtext_leave();
  EXPECT_EQ(debugint_trace.depth(), 0);
  debugint_trace.debugtext_close();
  const std::string s = slurp(f);
  EXPECT_NE(s.find("]    outer\r\n"), std::string::npos);
  EXPECT_NE(s.find("]         inside\r\n"), std::string::npos);
  EXPECT_NE(s.find("]    *DEBUGTEXT : error in keeping routine depth\r\n"), std::string::npos);
}

TEST_F(TraceTextTest, UncreatableFileThrows) {
  EXPECT_THROW(debugint_trace.trace_file_open((dir / "no" / "x.dat").string()), std::runtime_error);
  EXPECT_FALSE(debugint_trace.enabled());
}

}  // namespace
