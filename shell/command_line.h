// A command as its handler receives it: the words of one parsed line, their conversion to numbers,
// and the line as typed. The handler holds its own copy, so a line it tokenizes or runs in turn
// leaves it as it was.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/command_codes.h"
#include "shell/strutil.h"

namespace zdb::shell {

// Linux paths pass 80 characters routinely: a line and each parameter hold up to 255.
constexpr int32_t max_param_length = 255;
constexpr size_t max_line_length = 255;
// Every parameter a line holds: one character and a separator each, so a full line never loses its last
// values (MM.B with 45 bytes writes 45).
constexpr int32_t max_params = static_cast<int32_t>((max_line_length + 1) / 2);

class command_line {
 public:
  command_line() = default;
  command_line(command_code code, std::vector<std::string> words, std::string raw)
      : code_(code), words_(std::move(words)), raw_(std::move(raw)) {}

  // The command's code in the command tables (unknown, empty_line when it has none).
  command_code code() const { return code_; }
  // Words on the line, the command word included.
  int32_t count() const { return static_cast<int32_t>(words_.size()); }
  // Word n (1 is the command word, upper case), trimmed; empty outside 1..count.
  const std::string& word(int n) const;
  // Word n as a symbol or a number; not ok outside 1..count or when it does not convert. A number
  // without a radix mark is read in radix (0: the session's default radix).
  // A symbol is its address: one whose value has no address (a register variable) is refused, and the
  // command fails, saying why.
  param_number number(int n, uint8_t radix = 0) const;
  // Word n as number does, where a value is wanted: a register variable gives its register's value.
  param_number value(int n, uint8_t radix = 0) const;
  // The line before its comment was cut.
  const std::string& raw() const { return raw_; }

 private:
  param_number convert(int n, uint8_t radix, param_use use) const;

  command_code code_ = command_code::unknown;
  std::vector<std::string> words_;
  std::string raw_;
};

// Converts a text as a command parameter: symbol first (as typed, then upper-cased), else a number with
// sign, radix mark ("%" "!" "$" "@" "0X") or suffix (H O Q T).
param_value_record text_to_number(std::string_view text, param_use use = param_use::address);
// text_to_number, leaving the last parameter conversion as it was.
param_value_record text_to_number_keep(std::string_view text, param_use use = param_use::address);

// An owner's command function either runs the handler of a code or only says whether it has one
// (the dispatchers ask first, to run an owned handler inside the target layer's rules).
enum class command_pass { ask, run };

// One case of an owner's switch: the code is owned; its handler runs in the run pass only.
//   case code::step: return shell::owns(pass, [&] { step_handler(line); });
template <typename Handler>
bool owns(command_pass pass, Handler&& handler) {
  if (pass == command_pass::run) handler();
  return true;
}

}  // namespace zdb::shell
