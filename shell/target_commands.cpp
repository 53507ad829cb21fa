#include "shell/target_commands.h"

#include <map>

#include "shell/command_tables.h"
#include "shell/command_window.h"
#include "shell/messages.h"
#include "platform/service.h"
#include "shell/strutil.h"
#include "shell/tokenizer.h"

namespace zdb::shell {

namespace {

command_registry& registered() {
  static command_registry handlers;  // part of the dispatcher's state
  return handlers;
}

}  // namespace

platform::service<target_command_rules_service> target_command_rules("shell::target_command_rules",
                                                                     "the target command dispatcher's rules");

void add_named_handler(command_registry& registry, const char* dispatcher, int32_t code, named_handler entry) {
  auto [at, added] = registry.try_emplace(code, entry);
  if (added) return;
  if (!at->second.placeholder && !entry.placeholder)
    throw duplicate_command_handler(dispatcher, code, at->second.name, entry.name);
  if (at->second.placeholder) at->second = std::move(entry);
}

void register_target_command(int32_t code, std::string name, command_handler handler) {
  add_named_handler(registered(), "target", code, named_handler{std::move(name), std::move(handler)});
}

void clear_registered_target_commands() { registered().clear(); }

std::string target_command_name(int32_t code) {
  return handler_name(registered(), code);
}

void dispatch_target_command(const command_line& line) {
  const int32_t code = line.code();
  const auto h = registered().find(code);
  if (h == registered().end() || !h->second.handler)
    throw platform::service_missing("the handler of target command code " + std::to_string(code));
  if (h->second.placeholder) return h->second.handler(line);
  const command_handler handler = h->second.handler;  // a handler may register others while it runs
  target_command_rules().run_handler(handler, line);
}

std::string handler_name(const command_registry& registry, int32_t code) {
  const auto h = registry.find(code);
  return h == registry.end() ? std::string() : h->second.name;
}

std::string handler_name_for(const std::string& command_word) {
  std::string name;
  for (char c : command_word) {
    if (c == '.') c = '_';
    if (c == '_' && name.empty()) continue;
    if (c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name + "_command";
}

std::vector<command_word_row> first_command_words(std::string_view table) {
  constant_table t;
  load_constant_array(table, t);
  std::vector<command_word_row> out;
  for (int32_t n = 1; n <= t.row_count; ++n) {
    const int32_t code = table_code(t, n);
    if (out.empty() || out.back().code != code) out.push_back({code, trim_blanks(table_keyword(t, n))});
  }
  return out;
}

void register_target_placeholders(std::string_view table) {
  for (const auto& row : first_command_words(table)) {
    if (registered().count(row.code)) continue;
    registered()[row.code] = {handler_name_for(row.word),
                              [](const command_line&) { status_writeln(no_target_link_text); }, true};
  }
  // An empty line does nothing unless a table gives it a command.
  if (!registered().count(code_empty_line))
    registered()[code_empty_line] = {"empty_line", [](const command_line&) {}, true};
}

std::vector<int32_t> target_codes_without_handler(std::string_view table) {
  std::vector<int32_t> out;
  for (const auto& row : first_command_words(table))
    if (!registered().count(row.code)) out.push_back(row.code);
  if (!registered().count(code_empty_line)) out.push_back(code_empty_line);
  return out;
}

}  // namespace zdb::shell
