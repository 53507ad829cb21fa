#include "shell/target_commands.h"

#include "shell/command_tables.h"
#include "shell/strutil.h"
#include "shell/parsed_line.h"
#include "shell/tokenizer.h"

namespace zdb::shell {

command_line empty_command_line(const std::string& raw) {
  parsed_command.code = command_code::empty_line;
  return command_line(command_code::empty_line, {}, raw);
}

}  // namespace zdb::shell
