/* Connects to a Unix socket as fast as it can, from COUNT processes, for
 * SECONDS: the flood of connections one user's runaway script could send
 * to Tavolin's one-copy socket. Prints the connections each process made.
 *
 *   flood SOCKET COUNT SECONDS */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stop;
static void on_term(int sig) { (void)sig; stop = 1; }

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (strlen(argv[1]) >= sizeof address.sun_path) return 2;
  strcpy(address.sun_path, argv[1]);
  const int count = atoi(argv[2]);
  const double end = now() + atof(argv[3]);
  /* SIGTERM ends the flood early: each process still tells its count. */
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_term;
  sigaction(SIGTERM, &action, NULL);
  pid_t children[256];
  int started = 0;
  for (int i = 0; i < count && i < 256; ++i) {
    const pid_t pid = fork();
    if (pid != 0) {
      if (pid > 0) children[started++] = pid;
      continue;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM); /* ends with the bench's flood */
    long made = 0;
    while (!stop && now() < end) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (fd < 0) break;
      if (connect(fd, (struct sockaddr*)&address, sizeof address) == 0) ++made;
      close(fd);
    }
    printf("%ld\n", made);
    return 0;
  }
  for (;;) {
    if (wait(NULL) > 0) continue;
    if (errno != EINTR) break;
    for (int i = 0; i < started; ++i) kill(children[i], SIGTERM);
  }
  return 0;
}
