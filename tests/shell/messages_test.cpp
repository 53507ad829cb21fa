#include "tests/common/test_wiring.h"
#include "core_test_support.h"

using namespace zdb;
using namespace zdb::shell;

namespace {

// A log that records what reached it and can be told to fail.
struct RecordingLog : LogSink {
  std::string* text;
  bool* closed;
  bool fail = false;
  RecordingLog(std::string* t, bool* c) : text(t), closed(c) {}
  bool write(std::string_view s) override {
    if (fail) return false;
    *text += s;
    return true;
  }
  void close() override { *closed = true; }
};

class Messages : public test::TextLayerTest {
protected:
  RecordingLog* open_recording_log() {
    auto log = std::make_unique<RecordingLog>(&log_text, &log_closed);
    RecordingLog* raw = log.get();
    attach_log(std::move(log));
    return raw;
  }
  std::string log_text;
  bool log_closed = false;
};

TEST_F(Messages, PartialLineIsCompletedOnScreenAndInTheLogOnce) {
  open_recording_log();
  status_write("abc");
  status_writeln("def");
  status_writeln("next");
  EXPECT_EQ(lines(), (std::vector<std::string>{"abcdef", "next"}));
  EXPECT_EQ(log_text, "abcdef\nnext\n");
  EXPECT_GT(sink.updates, 0);
}

TEST_F(Messages, BackspacesAndBells) {
  status_write("a");
  status_write("b");
  status_write("\b");
  status_write("c");
  status_end_line();
  EXPECT_EQ(lines().back(), "ac");
  EXPECT_FALSE(output_state.partial_line_open);

  status_writeln("x\a");
  EXPECT_EQ(lines().back(), "x");
  EXPECT_EQ(beeps, 0);
  status_write("y");
  status_write("\a");
  EXPECT_EQ(lines().back(), "y");
  EXPECT_EQ(beeps, 1);
  status_end_line();

  status_writeln("\bab\bc");
  EXPECT_EQ(lines().back(), "ac");
}

TEST_F(Messages, OpenLineSurvivesAClearedList) {
  status_write("a");
  output_state.output.clear();
  status_writeln("b");
  EXPECT_EQ(lines(), (std::vector<std::string>{"b"}));
}

TEST_F(Messages, LogCopyDropsMarkerCharactersAndLoneBackspaceWrites) {
  open_recording_log();
  status_writeln(std::string(">\x01go 1000\x02\x03"));
  status_write("a");
  status_write("\bx"); // two characters starting with a backspace: screen only
  status_end_line();
  EXPECT_EQ(lines()[0], std::string(">\x01go 1000\x02\x03"));
  EXPECT_EQ(lines()[1], "x");
  EXPECT_EQ(log_text, ">go 1000\na\n");
}

TEST_F(Messages, ListKeepsTheNewest2000Lines) {
  for (int i = 1; i <= 2001; ++i) status_writeln("line " + std::to_string(i));
  auto l = lines();
  ASSERT_EQ(l.size(), 2000u);
  EXPECT_EQ(l.front(), "line 2");
  EXPECT_EQ(l.back(), "line 2001");
  EXPECT_EQ(output_state.output.total_added(), 2001u);
}

// With no command window a line still reaches the list and the log; suppressed or terminating, nothing does.
TEST_F(Messages, WithoutAWindowTheLogTakesTheLineAndTheGuardDropsTheRest) {
  open_recording_log();
  command_output.install(zdb::test::no_window());
  status_writeln("kept");
  status_write("part");
  status_end_line();
  EXPECT_EQ(log_text, "kept\npart\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"kept", "part"}));
  command_output.install(sink);
  output_state.output_suppressed = true;
  status_writeln("lost");
  show_message(1);
  output_state.output_suppressed = false;
  console_state.terminating = true;
  status_write("lost");
  console_state.terminating = false;
  EXPECT_EQ(log_text, "kept\npart\n");
  EXPECT_EQ(lines(), (std::vector<std::string>{"kept", "part"}));
}

TEST_F(Messages, RepeatFilterShowsTwoOfABurstUnlessALogIsOpen) {
  output_state.error_display_on = true;
  for (int i = 0; i < 3; ++i) {
    show_error(9);
    clock.advance_ms(100);
  }
  EXPECT_EQ(lines().size(), 2u);
  clock.advance_ms(600); // a pause lets it through again
  show_error(9);
  EXPECT_EQ(lines().size(), 3u);

  output_state.output.clear();
  open_recording_log();
  for (int i = 0; i < 3; ++i) {
    show_error(12);
    clock.advance_ms(100);
  }
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[0], "Aborted by user.");
}

TEST_F(Messages, ErrorsAreSilentUntilDisplayIsOn) {
  show_error(1);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Messages, ErrorsWithoutFinalStopLeaveTheLineOpen) {
  output_state.error_display_on = true;
  show_error(22);
  EXPECT_TRUE(output_state.partial_line_open);
  status_writeln("x.map");
  show_error(59);
  status_writeln("2");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Invalid map file : x.map", "DOS error after shell = 2"}));
  show_error(60); // bells inside, final "." after them
  EXPECT_FALSE(output_state.partial_line_open);
  EXPECT_EQ(lines().back(), "Can not enter background mode.");
}

TEST_F(Messages, NumbersOutsideTheTablesSayInvalidCall) {
  output_state.error_display_on = true;
  for (int n : {0, 73, -1}) show_error(n);
  for (int n : {0, 67}) show_message(n);
  ASSERT_EQ(lines().size(), 5u);
  for (auto& l : lines()) EXPECT_EQ(l, "Invalid error call - consult system programmer.");
}

TEST_F(Messages, LogWriteFailureClosesTheLogWithItsText) {
  RecordingLog* log = open_recording_log();
  struct counting_listener final : log_listener_service {
    int closed = 0;
    void log_closed() override { ++closed; }
  } listener;
  auto* previous = log_listener.replace(listener);
  status_write("part");
  log->fail = true;
  status_writeln("rest");
  EXPECT_FALSE(log_open());
  EXPECT_TRUE(log_closed);
  EXPECT_EQ(listener.closed, 1);
  log_listener.restore(previous);
  EXPECT_EQ(lines(), (std::vector<std::string>{"part", "Error in Logfile - Closing", "rest"}));
  EXPECT_EQ(log_text, "part");
}

TEST_F(Messages, BoxedLineIsFramedTo79Characters) {
  log_boxed_line("no log: nothing happens");
  open_recording_log();
  log_boxed_line("hi");
  log_boxed_line(std::string(78, '*'));
  EXPECT_EQ(log_text, "*" + pad_right("hi", 77) + "*\n" + std::string(79, '*') + "\n");
  EXPECT_TRUE(lines().empty());
}

TEST_F(Messages, EveryTextEqualsTheFixture) {
  std::ifstream in(test::fixture_path("message_texts.txt"));
  ASSERT_TRUE(in);
  std::string line;
  int errors = 0, messages = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    int n = std::stoi(line.substr(t1 + 1, t2 - t1 - 1));
    std::string text = line.substr(t2 + 1);
    for (size_t p; (p = text.find("\\a")) != std::string::npos;) text.replace(p, 2, "\a");
    if (line[0] == 'E') {
      EXPECT_EQ(error_table[static_cast<size_t>(n)], text) << "error " << n;
      ++errors;
    } else {
      EXPECT_EQ(message_table[static_cast<size_t>(n)], text) << "message " << n;
      ++messages;
    }
  }
  EXPECT_EQ(errors, 72);
  EXPECT_EQ(messages, 66);
}

TEST_F(Messages, ByteValueTextAndAddressMask) {
  EXPECT_EQ(byte_value_text(257), "UU");
  EXPECT_EQ(byte_value_text(256), "XX");
  EXPECT_EQ(byte_value_text(300), "XX");
  EXPECT_EQ(byte_value_text(10), "0A");
  EXPECT_EQ(mask_address(0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_TRUE(lines().empty());
  console_state.address_mask = 0xFFFF;
  EXPECT_EQ(mask_address(0x12345), 0x2345u);
  EXPECT_EQ(lines().back(), "Warning: input value is being masked to proper size.");
}

TEST_F(Messages, LogFileOnDiskReceivesLines) {
  std::string path = std::string(ZDB_BINARY_DIR) + "/messages_test.log";
  auto log = open_log_file(path, false);
  ASSERT_TRUE(log);
  attach_log(std::move(log));
  status_writeln("one");
  close_log();
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "one\n");
  EXPECT_EQ(open_log_file("/nonexistent-folder/x.log", false), nullptr);
}

}  // namespace
