/* A stand-in job for the launch measurements: the first thing it does is
 * read CLOCK_REALTIME, then it appends "TAG NANOSECONDS" to FILE and ends.
 * Built static so that no dynamic loading sits between exec and the clock. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (argc < 3) return 2;
  char line[256];
  int n = snprintf(line, sizeof line, "%s %lld\n", argv[2],
                   (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  if (n <= 0 || n >= (int)sizeof line) return 2;
  int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  /* One write of a short line with O_APPEND: concurrent stamps never mix. */
  ssize_t w = write(fd, line, (size_t)n);
  close(fd);
  return w == n ? 0 : 1;
}
