#pragma once
// `zdbsim run`: load an ELF into a simulated device, run it, print the registers and memory.
namespace zdbsim {
inline constexpr const char* usage_text =
    "usage: zdbsim run --device <name> <program.elf> [--core N] [--max N] [--dump ADDR:LEN]\n";
int run_command(int argc, char** argv); // argv[0] is "run"
}
