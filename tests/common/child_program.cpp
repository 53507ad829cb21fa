// A child for the tests that start programs: child <out file> <exit code | "term"> [words...]
// writes each word on a line, then the descriptors it holds beyond 0..2, then ends as told.
#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  // Listed before the output file opens, which holds a descriptor of its own.
  std::string fds = "fds:";
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) fds += " " + std::string(e->d_name);
    }
    ::closedir(d);
  }
  {
    std::ofstream out(argv[1]);
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    out << fds << "\n";
  }
  if (std::string(argv[2]) == "term") ::raise(SIGTERM);
  return std::atoi(argv[2]);
}
