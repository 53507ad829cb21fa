// The conversion of a command parameter to a number, and the state it leaves: the shell's own.
// Handlers convert their words through command_line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/strutil.h"

namespace zdb::shell {

// The conversion unit's state: the shared result, the copy that text_to_number leaves, the default radix.
struct number_state_record {
  param_value_record param;  // written by param_to_number
  std::string refusal_said;  // the refusal the current line already wrote
  param_value_record text;   // value, failed, error of the last text_to_number
  uint8_t default_radix = 16;
};
extern number_state_record number_state;
void reset_number_state();

// While it lives, numbers without a radix mark are read in this radix.
class radix_scope {
 public:
  explicit radix_scope(uint8_t radix);
  ~radix_scope();
  radix_scope(const radix_scope&) = delete;
  radix_scope& operator=(const radix_scope&) = delete;

 private:
  uint8_t saved_;
};

// Converts a text as a parameter into number_state.param.
void convert_param_text(std::string_view text, param_use use = param_use::address);

}  // namespace zdb::shell
