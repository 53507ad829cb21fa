// Host commands that show and change target memory from the command window: DUMP, MD, MM,
// UPLOAD_SREC, DASM, ASM, SHOWCODE, SHOWPC and EVAL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "platform/service.h"

namespace zdb::isa {

struct memory_commands_state_record {
  uint32_t dasm_next_address = 0;  // after the last DASM line
  bool dasm_used = false;
  bool asm_used = false;
};
void reset_memory_commands_state();

// The Assembly window shown modally when ASM is typed (not played from a macro).
class assembly_window_service {
 public:
  virtual ~assembly_window_service() = default;
  virtual void show_assembly_window() = 0;
};
extern platform::service<assembly_window_service> assembly_window;
// A build without the window: ASM typed says it is not in this build.
class no_assembly_window final : public assembly_window_service {
 public:
  void show_assembly_window() override;
};

void dump_command(const shell::command_line& line);
void memory_display_command(const shell::command_line& line);
void memory_modify_command(const shell::command_line& line);
void upload_srecord_command(const shell::command_line& line);
void disassemble_command(const shell::command_line& line);
void assemble_command(const shell::command_line& line);
void show_code_command(const shell::command_line& line);
void show_pc_command(const shell::command_line& line);
void evaluate_command(const shell::command_line& line);

// EVAL's rewriting: a blank on each side of every operator, signs kept with their number.
std::string spread_operators(const std::string& expression);
// EVAL's result line in four radixes.
std::string evaluation_text(int32_t value);

// Runs the line's handler when one of the commands above owns its code; says whether one does.
bool handle_host_command(const shell::command_line& line, shell::command_pass pass);

}  // namespace zdb::isa
