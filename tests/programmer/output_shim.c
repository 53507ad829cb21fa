// LD_PRELOAD library for tests: a point late in a run that no board sees, and an output whose reader
// goes away at a chosen moment.
//   ZDB_AFTER_TEXT  when the program's fwrite() has written this text, ZDB_AFTER_SIG is raised in it
//   ZDB_AFTER_SIG   that signal (after the write, so the text itself still gets out)
//   ZDB_DEAD_OUTPUT_SIG  this signal (a board's point can send it) makes standard output a pipe whose
//                        reader is gone: every later write there fails with EPIPE and raises SIGPIPE,
//                        as when `| head -1` ended
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void kill_output(int sig) {
  (void)sig;
  int p[2];
  if (pipe(p) != 0) return;
  close(p[0]);
  dup2(p[1], 1);
  close(p[1]);
}

__attribute__((constructor)) static void arm(void) {
  const char* s = getenv("ZDB_DEAD_OUTPUT_SIG");
  if (!s) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = kill_output;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(atoi(s), &sa, NULL);
}

typedef size_t (*fwrite_fn)(const void*, size_t, size_t, FILE*);

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
  static fwrite_fn real_fwrite;
  static int raised;
  if (!real_fwrite) real_fwrite = (fwrite_fn)dlsym(RTLD_NEXT, "fwrite");
  const size_t n = real_fwrite(data, size, count, f);
  const char* text = getenv("ZDB_AFTER_TEXT");
  const char* sig = getenv("ZDB_AFTER_SIG");
  if (!raised && text && sig && *text && memmem(data, size * count, text, strlen(text))) {
    raised = 1;
    fflush(f);
    raise(atoi(sig));
  }
  return n;
}
