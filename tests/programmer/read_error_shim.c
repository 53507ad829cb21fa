// LD_PRELOAD library for tests: read() on one file fails with EIO once the file offset reaches a
// given byte, the way a failing disk or a network share that went away answers.
//   ZDB_READ_ERROR_FILE   the file (any spelling that realpath resolves)
//   ZDB_READ_ERROR_AFTER  bytes that still read (default 0)
//   ZDB_READ_ERROR_PASS   only this pass over the file fails (1 the first read from its start, 2 the
//                         next, ...); unset: every pass
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*read_fn)(int, void*, size_t);

static int is_the_file(int fd) {
  static char target[PATH_MAX];
  static int resolved = 0;
  const char* name = getenv("ZDB_READ_ERROR_FILE");
  if (!name) return 0;
  if (!resolved) {
    if (!realpath(name, target)) return 0;
    resolved = 1;
  }
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return strcmp(path, target) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static read_fn real_read;
  if (!real_read) real_read = (read_fn)dlsym(RTLD_NEXT, "read");
  static int pass;
  if (is_the_file(fd)) {
    const char* after = getenv("ZDB_READ_ERROR_AFTER");
    const char* only = getenv("ZDB_READ_ERROR_PASS");
    const off_t limit = after ? (off_t)strtoll(after, NULL, 0) : 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at == 0) ++pass;
    if (only && atoi(only) != pass) return real_read(fd, buf, count);
    if (at >= limit) {
      errno = EIO;
      return -1;
    }
    if ((off_t)count > limit - at) count = (size_t)(limit - at);
  }
  return real_read(fd, buf, count);
}
