/* What the watcher (bench/watch.c) becomes once it has seen what it waited
 * for: it waits for its child, the program, and nothing else. Built static,
 * so that no shared library is mapped beside the program while the bench
 * reads the program's memory.
 *
 *   reap PID */
#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pid_t pid = (pid_t)atoi(argv[1]);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}
