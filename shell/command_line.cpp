#include "shell/command_line.h"

#include "shell/parsed_line.h"

namespace zdb::shell {

const std::string& command_line::word(int n) const {
  static const std::string none;
  return n < 1 || n > count() ? none : words_[static_cast<size_t>(n - 1)];
}

param_number command_line::number(int n, uint8_t radix) const {
  if (n > count()) return {};
  const radix_scope in(radix ? radix : number_state.default_radix);
  convert_param_text(word(n));
  return {!number_state.param.failed, static_cast<uint32_t>(number_state.param.value)};
}

}  // namespace zdb::shell
