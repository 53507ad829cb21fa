// Indented trace texts written to a text file, one indentation step per routine level.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zdb::shell {

class debugtext_instance {
 public:
  void debugtext_add(std::string_view text);
  void debugtext_writeln(std::string_view text);
  void debugtext_enter(std::string_view routine);
  void debugtext_leave();
  void debugtext_write_chars(std::string_view text);
  void debugtext_close();
  // Creates (or empties) the file and enables the trace; throws std::runtime_error when it can't.
  void trace_file_open(const std::string& file_name);
  // Program end: a closing line, then close.
  void finish();
  void reset();

  bool enabled() const { return enabled_; }
  uint16_t depth() const { return depth_; }

 private:
  bool enabled_ = false;
  uint16_t depth_ = 0;
  bool line_open_ = false;
  std::unique_ptr<std::vector<std::string>> pending_;
  std::ofstream file_;
  uint32_t sequence_ = 0;  // the value in brackets: the number of the text in this trace
};

extern debugtext_instance debugtext_trace;  // the readers' and the store's trace (never switched on)
extern debugtext_instance debugint_trace;   // the DEBUGINT trace

void reset_trace_texts();

}  // namespace zdb::shell
