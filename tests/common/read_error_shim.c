// Preloaded into a program under test: reads of one file fail with EIO once they reach a given
// offset, as a failing disk would. ZDB_READ_ERROR_FILE names the file (its full path, or any path
// ending in "/" and this name); ZDB_READ_ERROR_AFTER is the offset (default 0). Other files are
// read as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);

static int is_target(int fd) {
  const char* want = getenv("ZDB_READ_ERROR_FILE");
  if (!want || !*want) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  const size_t lp = (size_t)n, lw = strlen(want);
  if (lp == lw) return strcmp(path, want) == 0;
  return lp > lw && path[lp - lw - 1] == '/' && strcmp(path + lp - lw, want) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static read_fn real;
  if (!real) real = (read_fn)dlsym(RTLD_NEXT, "read");
  if (is_target(fd)) {
    const char* after_text = getenv("ZDB_READ_ERROR_AFTER");
    const off_t after = after_text ? (off_t)strtoll(after_text, NULL, 10) : 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= after) {
      errno = EIO;
      return -1;
    }
    if (at >= 0 && (off_t)count > after - at) count = (size_t)(after - at);
  }
  return real(fd, buf, count);
}
