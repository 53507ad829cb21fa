// LD_PRELOAD library for tests: the host is held up inside a sleep of a given length, the way a busy
// machine or a stopped process holds a program up while it waits.
//   ZDB_HOLD_SLEEP_US  the sleep to hold: the first nanosleep() asking for this many microseconds
//                      (within 500 us)
//   ZDB_HOLD_MS        how long the host is held up on top of that sleep (default 80)
//   ZDB_HOLD_EVERY     N: from that sleep on, every Nth sleep at least as long is held too (default:
//                      only the first)
//   ZDB_HOLD_TIMES     at most this many holds in all (default: no limit)
//   ZDB_HOLD_MARK      a file that gets a line at each hold
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*nanosleep_fn)(const struct timespec*, struct timespec*);

int nanosleep(const struct timespec* req, struct timespec* rem) {
  static nanosleep_fn real_nanosleep;
  static long long since_first = -1;  // sleeps at least as long as the held one, counted from it
  static long long holds;
  if (!real_nanosleep) real_nanosleep = (nanosleep_fn)dlsym(RTLD_NEXT, "nanosleep");
  const char* which = getenv("ZDB_HOLD_SLEEP_US");
  if (which && req) {
    const long long want = atoll(which), asked = (long long)req->tv_sec * 1000000 + req->tv_nsec / 1000;
    const char* every = getenv("ZDB_HOLD_EVERY");
    const long long n = every ? atoll(every) : 0;
    const char* times = getenv("ZDB_HOLD_TIMES");
    int hold = 0;
    if (since_first < 0 && asked >= want - 500 && asked <= want + 500) {
      since_first = 0;
      hold = 1;
    } else if (since_first >= 0 && asked >= want - 500) {
      ++since_first;
      hold = n > 0 && since_first % n == 0;
    }
    if (hold && times && holds >= atoll(times)) hold = 0;
    if (hold) {
      ++holds;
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
