/* The cost of one program start, timed on the calling thread, for three ways
 * of starting the stamp job:
 *   posix_spawn   bare posix_spawnp, default attributes (the floor)
 *   g_spawn_async GLib's call with Tavolin's flags: G_SPAWN_SEARCH_PATH and a
 *                 child-setup function that resets every signal disposition
 *                 and the mask (GLib then forks twice: no posix_spawn path)
 *   posix_spawn+  posix_spawnp keeping the same launch contract without a
 *                 fork: all dispositions to default, empty mask, stdin from
 *                 /dev/null, descriptors from 3 up closed; the caller reaps
 *   posix_spawn+journal  the same as a launch of an entry makes it: a journal
 *                 stream made just before (sd_journal_stream_fd), handed to
 *                 the job as fds 1 and 2 and closed at once, and the end
 *                 record (sd_journal_sendv) sent when the job is reaped; its
 *                 single calls count the record's time too. Without a
 *                 journal it prints "call posix_spawn+journal none".
 *
 *   spawn [-b MB] [-n CALLS] [-r BURSTS] STAMP OUTDIR
 *
 * -b touches MB megabytes first, so that fork has as much to copy as in a
 * bigger program. Prints "call METHOD MEDIAN MIN MAX" in microseconds over
 * CALLS single calls per method (interleaved), and writes BURSTS bursts of 20
 * back-to-back starts per method as stamps to OUTDIR/burst-METHOD.txt (tag
 * "BURST.INDEX"), the same measure as the spread of one Tavolin tick. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kPosixSpawn, kGSpawnAsync, kPosixSpawnContract, kPosixSpawnJournal, kMethods };
static const char* const kNames[kMethods] = {"posix_spawn", "g_spawn_async", "posix_spawn+",
                                             "posix_spawn+journal"};

static double NowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static void ResetSignalState(gpointer unused) {
  (void)unused;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    sigaction(number, &action, NULL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, NULL);
}

static posix_spawnattr_t contractAttr;
static posix_spawn_file_actions_t contractActions;

static void SetUpContract(void) {
  posix_spawnattr_init(&contractAttr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&contractAttr, &all);
  posix_spawnattr_setsigmask(&contractAttr, &none);
  posix_spawnattr_setflags(&contractAttr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_init(&contractActions);
  posix_spawn_file_actions_addopen(&contractActions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&contractActions, 3);
}

static int Start(int method, char** argv) {
  pid_t pid;
  switch (method) {
    case kPosixSpawn: return posix_spawnp(&pid, argv[0], NULL, NULL, argv, environ) == 0;
    case kGSpawnAsync: {
      GError* error = NULL;
      gboolean ok = g_spawn_async(NULL, argv, NULL, G_SPAWN_SEARCH_PATH, ResetSignalState, NULL,
                                  NULL, &error);
      g_clear_error(&error);
      return ok;
    }
    case kPosixSpawnContract:
      return posix_spawnp(&pid, argv[0], &contractActions, &contractAttr, argv, environ) == 0;
    default: {
      const int stream = sd_journal_stream_fd("tavolin-entry-1", LOG_INFO, 0);
      if (stream < 0) return 0;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, stream, 1);
      posix_spawn_file_actions_adddup2(&actions, stream, 2);
      posix_spawn_file_actions_addclosefrom_np(&actions, 3);
      const int err = posix_spawnp(&pid, argv[0], &actions, &contractAttr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      close(stream);
      return err == 0;
    }
  }
}

/* The end record of one job, with the fields an entry's end has. */
static void SendEndRecord(pid_t pid, int status) {
  char message[128], code[32], pidField[32];
  snprintf(message, sizeof message, "MESSAGE=entry 1 (stamp) exited with status %d after 0 s",
           WEXITSTATUS(status));
  snprintf(code, sizeof code, "EXIT_STATUS=%d", WEXITSTATUS(status));
  snprintf(pidField, sizeof pidField, "TAVOLIN_PID=%d", (int)pid);
  const char* fields[] = {message, "PRIORITY=6", "SYSLOG_IDENTIFIER=tavolin",
                          "TAVOLIN_EVENT=end", "TAVOLIN_LOG=/bench/tavolin.log",
                          "TAVOLIN_ENTRY=1", "TAVOLIN_COMMAND=stamp", "EXIT_CODE=exited", code,
                          pidField, "TAVOLIN_STARTED_USEC=0", "TAVOLIN_RUNTIME_USEC=0"};
  struct iovec parts[sizeof fields / sizeof fields[0]];
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    parts[i].iov_base = (void*)fields[i];
    parts[i].iov_len = strlen(fields[i]);
  }
  sd_journal_sendv(parts, (int)(sizeof parts / sizeof parts[0]));
}

/* Whether a journal takes the streams of posix_spawn+journal. */
static int JournalReachable(void) {
  const int stream = sd_journal_stream_fd("tavolin-bench", LOG_INFO, 0);
  if (stream < 0) return 0;
  close(stream);
  return 1;
}

/* Reaps whatever ended: direct children and, as subreaper, the orphans;
 * with `record`, each with its end record. The time spent on the records. */
static double ReapAll(int block, int record) {
  double spent = 0;
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, block ? 0 : WNOHANG)) > 0) {
    if (!record) continue;
    const double t0 = NowUs();
    SendEndRecord(pid, status);
    spent += NowUs() - t0;
  }
  return spent;
}

static int CompareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  long ballastMb = 0;
  int calls = 200, bursts = 10, opt;
  while ((opt = getopt(argc, argv, "b:n:r:")) != -1) {
    switch (opt) {
      case 'b': ballastMb = atol(optarg); break;
      case 'n': calls = atoi(optarg); break;
      case 'r': bursts = atoi(optarg); break;
      default: return 2;
    }
  }
  if (argc - optind != 2 || calls < 1) {
    fprintf(stderr, "usage: spawn [-b MB] [-n CALLS] [-r BURSTS] STAMP OUTDIR\n");
    return 2;
  }
  const char* stamp = argv[optind];
  const char* outDir = argv[optind + 1];
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  SetUpContract();
  if (ballastMb > 0) {
    size_t size = (size_t)ballastMb << 20;
    char* ballast = malloc(size);
    if (ballast == NULL) return 1;
    memset(ballast, 1, size);
  }

  char sink[4096];
  snprintf(sink, sizeof sink, "%s/calls.txt", outDir);
  char tag[64];
  char* jobArgv[] = {(char*)stamp, sink, tag, NULL};
  double* times[kMethods];
  for (int m = 0; m < kMethods; ++m) times[m] = calloc((size_t)calls, sizeof(double));

  const int methods = JournalReachable() ? kMethods : kPosixSpawnJournal;
  for (int i = 0; i < calls; ++i) {
    for (int m = 0; m < methods; ++m) {
      snprintf(tag, sizeof tag, "%s.%d", kNames[m], i);
      double t0 = NowUs();
      if (!Start(m, jobArgv)) return 1;
      times[m][i] = NowUs() - t0;
      times[m][i] += ReapAll(1, m == kPosixSpawnJournal);
    }
  }
  if (methods < kMethods) printf("call %s none\n", kNames[kPosixSpawnJournal]);
  for (int m = 0; m < methods; ++m) {
    qsort(times[m], (size_t)calls, sizeof(double), CompareDoubles);
    printf("call %s %.1f %.1f %.1f\n", kNames[m], times[m][calls / 2], times[m][0],
           times[m][calls - 1]);
  }

  for (int b = 0; b < bursts; ++b) {
    for (int m = 0; m < methods; ++m) {
      char file[4096];
      snprintf(file, sizeof file, "%s/burst-%s.txt", outDir, kNames[m]);
      jobArgv[1] = file;
      for (int i = 0; i < 20; ++i) {
        snprintf(tag, sizeof tag, "%d.%d", b, i);
        if (!Start(m, jobArgv)) return 1;
      }
      usleep(50000);
      ReapAll(0, m == kPosixSpawnJournal);
    }
  }
  usleep(50000);
  ReapAll(0, 0);
  return 0;
}
