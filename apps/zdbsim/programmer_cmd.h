#pragma once
// `zdbsim programmer`: simulated stand-alone programmers on loopback UDP and a pseudo-terminal.
namespace zdbsim {
inline constexpr const char* programmer_usage_text =
    "usage: zdbsim programmer --device <name> [--udp <port>] [--pty <link>] [--units <n>] [--lifetime <s>]\n";
int programmer_command(int argc, char** argv);  // argv[0] is "programmer"
}  // namespace zdbsim
