// The windows that the memory, code and register-block commands drive. Each window installs
// its part; a build without the window installs the no_ part, whose built() is false, and the command
// says "Command not available in this build." instead of doing nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/service.h"

namespace zdb::shell {

inline constexpr const char* not_in_build_text = "Command not available in this build.";
void write_not_in_build();

// Memory windows 1 and 2 and the memory-edit dialog.
class memory_window_commands_service {
 public:
  virtual ~memory_window_commands_service() = default;
  virtual bool built() { return true; }
  virtual bool memory_window_visible(int window) = 0;
  virtual void show_memory_window(int window) = 0;
  // Shows memory from the address, or writes "Memory Window : Parameter out of range".
  virtual void set_memory_window_address(int window, uint32_t address) = 0;
  // The core whose memory the window shows: 1 (Z1) or 2 (Z0) on the dual-core device, else 0.
  virtual uint8_t memory_window_core(int window) = 0;
  // The memory-edit dialog, modal, at the address with its size choice (1, 2 or 4 bytes).
  virtual void open_memory_modify(int unit_size, uint32_t address) = 0;
};

// Code windows 1 and 2.
class code_window_commands_service {
 public:
  virtual ~code_window_commands_service() = default;
  virtual bool built() { return true; }
  virtual bool code_window_exists(int window) = 0;
  virtual bool code_window_visible(int window) = 0;
  virtual void show_code_window(int window) = 0;
  virtual void show_code_at_address(int window, uint32_t address) = 0;
  virtual void show_code_at_pc(int window) = 0;
};

// The register-block window of a variables window.
class register_block_commands_service {
 public:
  virtual ~register_block_commands_service() = default;
  virtual bool built() { return true; }
  // Lists the register-block files matching the pattern for variables window 1 or 2 (nothing when
  // that window does not exist); true when one was chosen and shown.
  virtual bool choose_register_block(int window, const std::string& file_pattern) = 0;
};

extern platform::service<memory_window_commands_service> memory_window_commands;
extern platform::service<code_window_commands_service> code_window_commands;
extern platform::service<register_block_commands_service> register_block_commands;

// Installs the no_ part of every window above (a build, or a test, without those windows).
void install_no_window_commands();

class no_memory_window_commands final : public memory_window_commands_service {
 public:
  bool built() override { return false; }
  bool memory_window_visible(int) override { return false; }
  void show_memory_window(int) override {}
  void set_memory_window_address(int, uint32_t) override {}
  uint8_t memory_window_core(int) override { return 0; }
  void open_memory_modify(int, uint32_t) override {}
};

class no_code_window_commands final : public code_window_commands_service {
 public:
  bool built() override { return false; }
  bool code_window_exists(int) override { return false; }
  bool code_window_visible(int) override { return false; }
  void show_code_window(int) override {}
  void show_code_at_address(int, uint32_t) override {}
  void show_code_at_pc(int) override {}
};

class no_register_block_commands final : public register_block_commands_service {
 public:
  bool built() override { return false; }
  bool choose_register_block(int, const std::string&) override { return false; }
};

}  // namespace zdb::shell
