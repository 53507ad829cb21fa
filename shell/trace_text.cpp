#include "shell/trace_text.h"

#include "shell/strutil.h"

#include <stdexcept>

namespace zdb::shell {

debugtext_instance debugtext_trace;
debugtext_instance debugint_trace;

void debugtext_instance::debugtext_add(std::string_view text) {
  if (!pending_) pending_ = std::make_unique<std::vector<std::string>>();
  if (!enabled_) return;
  pending_->push_back(
      short_string("[" + hex_long(sequence_++) + "]    " + std::string(depth_ * 5u, ' ') + std::string(text)));
}

void debugtext_instance::debugtext_writeln(std::string_view text) {
  debugtext_add(std::string(text) + "\r\n");
  line_open_ = false;
}

void debugtext_instance::debugtext_enter(std::string_view routine) {
  if (!enabled_) return;
  if (line_open_) debugtext_writeln("");
  debugtext_writeln(routine);
  ++depth_;
}

void debugtext_instance::debugtext_leave() {
  if (!enabled_) return;
  if (line_open_) debugtext_writeln("");
  if (depth_ > 0)
    --depth_;
  else
    debugtext_writeln("*DEBUGTEXT : error in keeping routine depth");
}

void debugtext_instance::debugtext_write_chars(std::string_view text) {
  if (!enabled_) return;
  if (!line_open_) {
    file_ << std::string(depth_ * 5u, ' ');
    line_open_ = true;
  }
  file_ << text;
}

void debugtext_instance::debugtext_close() {
  if (pending_ && !pending_->empty()) {
    for (const std::string& t : *pending_) debugtext_write_chars(t);
    pending_.reset();
  }
  if (enabled_) file_.close();
  enabled_ = false;
}

void debugtext_instance::trace_file_open(const std::string& file_name) {
  line_open_ = false;
  if (enabled_) debugtext_close();
  file_.open(file_name, std::ios::binary | std::ios::trunc);
  if (!file_) throw std::runtime_error("I/O error: cannot create " + file_name);
  enabled_ = true;
  depth_ = 0;
}

void debugtext_instance::finish() {
  debugtext_writeln("Done.");
  debugtext_close();
}

void debugtext_instance::reset() {
  if (file_.is_open()) file_.close();
  *this = debugtext_instance();
}

void reset_trace_texts() {
  debugtext_trace.reset();
  debugint_trace.reset();
}

}  // namespace zdb::shell
