/*
 * Gives a parsed line's words by position and converts them to numbers through the shared
 * number_state, whose default radix and last conversion record every conversion here passes
 * through.
 */
#include "shell/command_line.h"

#include "shell/messages.h"
#include "shell/number_state.h"

namespace zdb::shell {

const std::string& command_line::word(int n) const {
  // One shared empty string lets an out-of-range position be returned by reference without a
  // dangling temporary.
  static const std::string none;
  return n < 1 || n > count() ? none : words_[static_cast<size_t>(n - 1)];
}

param_number command_line::number(int n, uint8_t radix) const { return convert(n, radix, param_use::address); }

param_number command_line::value(int n, uint8_t radix) const { return convert(n, radix, param_use::value); }

param_number command_line::convert(int n, uint8_t radix, param_use use) const {
  if (n > count()) return {};
  // Radix 0 falls back to the session's default radix for this conversion.
  const radix_scope in(radix ? radix : number_state.default_radix);
  convert_param_text(word(n), use);
  const param_value_record& p = number_state.param;
  // Said once a line, however often its handler converts the word.
  if (!p.refusal.empty() && p.refusal != number_state.refusal_said) {
    number_state.refusal_said = p.refusal;
    command_error(p.refusal);
  }
  return {!p.failed, static_cast<uint32_t>(p.value)};
}

param_value_record text_to_number(std::string_view text, param_use use) {
  // Only the first 80 characters of the text are converted.
  convert_param_text(text.substr(0, 80), use);
  number_state.text = number_state.param;
  return number_state.text;
}

param_value_record text_to_number_keep(std::string_view text, param_use use) {
  // The last parameter conversion is saved and put back, so only number_state.text keeps this
  // result.
  const param_value_record saved = number_state.param;
  text_to_number(text, use);
  number_state.param = saved;
  return number_state.text;
}

}  // namespace zdb::shell
