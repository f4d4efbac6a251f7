/* How late a one-minute wait ends, for two ways of waiting:
 *   poll     poll() with a 60000 ms timeout, as an event loop waits for its
 *            next timer; the kernel lets a non-real-time task's poll end up
 *            to 0.1 % of the timeout late (60 ms for a minute)
 *   timerfd  a periodic CLOCK_MONOTONIC timerfd, which gets only the task's
 *            timer slack (50 us by default)
 *
 *   slack poll|timerfd COUNT      prints COUNT lines "METHOD LATENESS_MS"
 * Each wait is measured against its own ideal moment start + n x 60 s, so
 * drift would show as growing lateness. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static int64_t NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: slack poll|timerfd COUNT\n");
    return 2;
  }
  const int count = atoi(argv[2]);
  const int64_t period = 60000000000LL;
  const int64_t start = NowNs();
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (strcmp(argv[1], "poll") == 0) {
    for (int n = 1; n <= count; ++n) {
      /* Like an event loop: wait for whatever is left to the due moment,
       * in whole milliseconds rounded up, then look at the clock. */
      int64_t due = start + n * period;
      int64_t left;
      while ((left = due - NowNs()) > 0) poll(NULL, 0, (int)((left + 999999) / 1000000));
      printf("poll %.3f\n", (NowNs() - due) / 1e6);
    }
    return 0;
  }
  int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  struct itimerspec every = {{60, 0}, {60, 0}};
  if (fd < 0 || timerfd_settime(fd, 0, &every, NULL) != 0) return 1;
  const int64_t armed = NowNs();
  for (int n = 1; n <= count; ++n) {
    uint64_t expirations;
    if (read(fd, &expirations, sizeof expirations) != sizeof expirations) return 1;
    printf("timerfd %.3f\n", (NowNs() - (armed + n * period)) / 1e6);
  }
  return 0;
}
