// LD_PRELOAD library for tests: the host is held up once, inside one sleep of a given length, the way a
// busy machine or a stopped process holds a program up while it waits.
//   ZDB_HOLD_SLEEP_US  the sleep to hold: the first nanosleep() asking for this many microseconds
//                      (within 500 us)
//   ZDB_HOLD_MS        how long the host is held up on top of that sleep (default 80)
//   ZDB_HOLD_MARK      a file that gets a line when the hold happened
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*nanosleep_fn)(const struct timespec*, struct timespec*);

int nanosleep(const struct timespec* req, struct timespec* rem) {
  static nanosleep_fn real_nanosleep;
  static int held;
  if (!real_nanosleep) real_nanosleep = (nanosleep_fn)dlsym(RTLD_NEXT, "nanosleep");
  const char* which = getenv("ZDB_HOLD_SLEEP_US");
  if (!held && which && req) {
    const long long want = atoll(which), asked = (long long)req->tv_sec * 1000000 + req->tv_nsec / 1000;
    if (asked >= want - 500 && asked <= want + 500) {
      held = 1;
      const char* mark = getenv("ZDB_HOLD_MARK");
      FILE* f = mark ? fopen(mark, "a") : NULL;
      if (f) {
        fprintf(f, "held %lld us\n", asked);
        fclose(f);
      }
      const char* ms = getenv("ZDB_HOLD_MS");
      const long long hold_us = asked + (ms ? atoll(ms) : 80) * 1000;
      const struct timespec longer = {(time_t)(hold_us / 1000000), (long)(hold_us % 1000000) * 1000};
      // The whole hold passes, signals or not: a held-up host does not get back early.
      struct timespec left = longer;
      while (real_nanosleep(&left, &left) != 0) {
      }
      return 0;
    }
  }
  return real_nanosleep(req, rem);
}
