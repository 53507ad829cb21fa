// The desktop seam as the windows of this layer serve it: their own settings here, everything else
// forwarded to the service it wraps (the forms' own).
#pragma once

#include "shell/command_services.h"
#include "shell/log_commands.h"

namespace zdb::windows {

class windows_desk final : public shell::desk_service {
 public:
  explicit windows_desk(shell::desk_service& base) : base_(base) {}
  std::vector<shell::desk_window> windows() override { return base_.windows(); }
  std::optional<bool> memory_ascii(int n) override { return base_.memory_ascii(n); }
  void set_memory_ascii(int n, bool on) override { base_.set_memory_ascii(n, on); }
  void save_user_variables(int n, const std::string& file) override;
  void load_user_variables(int n, const std::string& file) override;
  void save_window_colors(const std::string& file) override { base_.save_window_colors(file); }
  void load_window_colors(const std::string& file) override { base_.load_window_colors(file); }
  void save_hint_options() override { base_.save_hint_options(); }

 private:
  shell::desk_service& base_;
};

}  // namespace zdb::windows
