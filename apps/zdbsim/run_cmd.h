#pragma once
// `zdbsim run`: load an ELF into a simulated device, run it, print the registers and memory.
namespace zdbsim {
int run_command(int argc, char** argv); // argv[0] is "run"
}
