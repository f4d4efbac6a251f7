/* Starts a program and reports, in CLOCK_REALTIME nanoseconds, when it was
 * exec'ed, when its window was mapped (on an X display or on sway), and when
 * lines with given prefixes landed in a log file.
 *
 *   watch [-m TITLE | -w SWAYSOCK] [-l LOGFILE] [-p PREFIX]... [-t SECONDS]
 *         [-u UID:GID] [-r REAPER] [-k] -- PROGRAM [ARG]...
 *
 * Output, one event a line: "pid N", "exec NS", "map NS", "cpu NS" (the CPU
 * time the program had used when its window was seen mapped), "line NS TEXT",
 * "timeout". On X11 (-m) the window is the top-level window with that title,
 * seen through MapNotify on the root window; on Wayland (-w) it is the
 * program's first window, seen through sway's "window" event "new" (sway
 * sends it when the window is mapped) for the program's pid. The log is
 * watched through inotify on its folder. Nothing is polled. -u runs the
 * program as that user and group (the watcher itself stays as it is).
 *
 * Once every wanted event was seen (or on timeout) the watcher stops
 * watching; with -k it then ends the program (SIGTERM). It always waits for
 * the program, so it never leaves a zombie behind: end the program by its
 * pid to let the watcher finish. With -r it waits by exec'ing REAPER (bench/
 * reap.c, static) with the program's pid: the program stays its child, and
 * no library the watcher used (Xlib) stays mapped beside the program while
 * its memory is read. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <libgen.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_PREFIXES 16

static long long NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* True when the window's _NET_WM_NAME or WM_NAME is exactly `title`. */
static int HasTitle(Display* dpy, Window w, const char* title) {
  Atom props[2] = {XInternAtom(dpy, "_NET_WM_NAME", False), XA_WM_NAME};
  for (int i = 0; i < 2; ++i) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(dpy, w, props[i], 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != NULL) {
      int same = format == 8 && count == strlen(title) && memcmp(data, title, count) == 0;
      XFree(data);
      if (same) return 1;
    }
  }
  return 0;
}

/* sway's IPC (the i3 protocol): "i3-ipc", payload length, type, payload. */
#define IPC_SUBSCRIBE 2
#define IPC_EVENT_WINDOW 0x80000003u

static int IpcSend(int fd, uint32_t type, const char* payload) {
  char head[14];
  uint32_t len = (uint32_t)strlen(payload);
  memcpy(head, "i3-ipc", 6);
  memcpy(head + 6, &len, 4);
  memcpy(head + 10, &type, 4);
  return write(fd, head, sizeof head) == (ssize_t)sizeof head &&
                 write(fd, payload, len) == (ssize_t)len
             ? 0
             : -1;
}

static int ReadFull(int fd, void* buf, size_t n) {
  for (size_t got = 0; got < n;) {
    ssize_t r = read(fd, (char*)buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    got += (size_t)r;
  }
  return 0;
}

/* One message: its type, and its payload (malloc'ed, zero-ended). */
static char* IpcReceive(int fd, uint32_t* type) {
  char head[14];
  if (ReadFull(fd, head, sizeof head) != 0 || memcmp(head, "i3-ipc", 6) != 0) return NULL;
  uint32_t len;
  memcpy(&len, head + 6, 4);
  memcpy(type, head + 10, 4);
  if (len > (64u << 20)) return NULL;
  char* payload = malloc((size_t)len + 1);
  if (payload == NULL || ReadFull(fd, payload, len) != 0) {
    free(payload);
    return NULL;
  }
  payload[len] = '\0';
  return payload;
}

/* The value of the first "key": NUMBER in a JSON text, or -1. */
static long long JsonNumber(const char* json, const char* key) {
  char quoted[64];
  snprintf(quoted, sizeof quoted, "\"%s\"", key);
  const char* p = strstr(json, quoted);
  if (p == NULL) return -1;
  p += strlen(quoted);
  while (*p == ' ' || *p == ':') ++p;
  return *p >= '0' && *p <= '9' ? strtoll(p, NULL, 10) : -1;
}

/* A window event says a window was mapped: "change": "new" (the first key
 * of the event), and the container is the program's (its "pid"). */
static int IsNewWindowOf(const char* json, pid_t pid) {
  const char* change = strstr(json, "\"change\"");
  if (change == NULL) return 0;
  change += strlen("\"change\"");
  while (*change == ' ' || *change == ':') ++change;
  return strncmp(change, "\"new\"", 5) == 0 && JsonNumber(json, "pid") == (long long)pid;
}

/* CPU time the program's threads have run so far, from the scheduler's own
 * accounting (/proc/PID/task/TID/schedstat, nanoseconds); -1 if unreadable. */
static long long CpuNs(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* tasks = opendir(path);
  if (tasks == NULL) return -1;
  long long sum = 0;
  struct dirent* task;
  while ((task = readdir(tasks)) != NULL) {
    if (task->d_name[0] == '.') continue;
    char stat[300];
    snprintf(stat, sizeof stat, "/proc/%d/task/%s/schedstat", (int)pid, task->d_name);
    FILE* f = fopen(stat, "re");
    long long ns = 0;
    if (f != NULL) {
      if (fscanf(f, "%lld", &ns) == 1) sum += ns;
      fclose(f);
    }
  }
  closedir(tasks);
  return sum;
}

static int IgnoreXErrors(Display* dpy, XErrorEvent* e) {
  (void)dpy;
  (void)e; /* a window may be gone before its name is read */
  return 0;
}

int main(int argc, char** argv) {
  const char* title = NULL;
  const char* logPath = NULL;
  const char* prefixes[MAX_PREFIXES];
  int prefixSeen[MAX_PREFIXES] = {0};
  int nPrefixes = 0;
  const char* swaySocket = NULL;
  const char* reaper = NULL;
  double timeout = 30;
  int killAtEnd = 0;
  long runUid = -1, runGid = -1;
  int opt;
  while ((opt = getopt(argc, argv, "+m:w:l:p:t:u:r:k")) != -1) {
    switch (opt) {
      case 'm': title = optarg; break;
      case 'w': swaySocket = optarg; break;
      case 'r': reaper = optarg; break;
      case 'u':
        if (sscanf(optarg, "%ld:%ld", &runUid, &runGid) != 2 || runUid < 0 || runGid < 0) {
          fprintf(stderr, "watch: -u wants UID:GID\n");
          return 2;
        }
        break;
      case 'l': logPath = optarg; break;
      case 'p':
        if (nPrefixes < MAX_PREFIXES) prefixes[nPrefixes++] = optarg;
        break;
      case 't': timeout = atof(optarg); break;
      case 'k': killAtEnd = 1; break;
      default: return 2;
    }
  }
  if (optind >= argc || (nPrefixes > 0 && logPath == NULL) ||
      (title != NULL && swaySocket != NULL)) {
    fprintf(stderr,
            "usage: watch [-m TITLE | -w SWAYSOCK] [-l LOG] [-p PREFIX]... [-t S] "
            "[-u UID:GID] [-r REAPER] [-k] -- PROG...\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);

  Display* dpy = NULL;
  if (title != NULL) {
    dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
      fprintf(stderr, "watch: cannot open display\n");
      return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
  }

  /* Subscribed before the program starts, so that no event is missed. */
  int ipc = -1;
  if (swaySocket != NULL) {
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    if (strlen(swaySocket) >= sizeof addr.sun_path) return 2;
    strcpy(addr.sun_path, swaySocket);
    ipc = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint32_t type = 0;
    char* reply = NULL;
    if (ipc < 0 || connect(ipc, (struct sockaddr*)&addr, sizeof addr) != 0 ||
        IpcSend(ipc, IPC_SUBSCRIBE, "[\"window\"]") != 0 ||
        (reply = IpcReceive(ipc, &type)) == NULL || strstr(reply, "true") == NULL) {
      fprintf(stderr, "watch: cannot subscribe to sway's window events at %s\n", swaySocket);
      return 1;
    }
    free(reply);
  }

  int ino = -1;
  char logName[4096] = "";
  if (logPath != NULL) {
    char dirBuf[4096], baseBuf[4096];
    snprintf(dirBuf, sizeof dirBuf, "%s", logPath);
    snprintf(baseBuf, sizeof baseBuf, "%s", logPath);
    snprintf(logName, sizeof logName, "%s", basename(baseBuf));
    ino = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ino < 0 ||
        inotify_add_watch(ino, dirname(dirBuf), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
      perror("watch: inotify");
      return 1;
    }
  }

  /* The child stamps the moment just before exec through a close-on-exec pipe. */
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 1;
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (runUid >= 0 &&
        (setgroups(0, NULL) != 0 || setgid((gid_t)runGid) != 0 || setuid((uid_t)runUid) != 0)) {
      _exit(126);
    }
    long long t = NowNs();
    if (write(report[1], &t, sizeof t) != sizeof t) _exit(127);
    execvp(argv[optind], argv + optind);
    _exit(127);
  }
  close(report[1]);
  long long execNs = 0;
  if (read(report[0], &execNs, sizeof execNs) != sizeof execNs) execNs = 0;
  close(report[0]);
  printf("pid %d\nexec %lld\n", (int)pid, execNs);

  const long long deadline = NowNs() + (long long)(timeout * 1e9);
  int mapped = title == NULL && ipc < 0;
  long long logOffset = 0;
  char pending[8192];
  size_t pendingLen = 0;
  int logFd = -1;

  for (;;) {
    int allPrefixes = 1;
    for (int i = 0; i < nPrefixes; ++i) allPrefixes &= prefixSeen[i];
    if (mapped && allPrefixes) break;
    long long left = deadline - NowNs();
    if (left <= 0) {
      printf("timeout\n");
      break;
    }
    struct pollfd fds[3];
    int n = 0;
    int xIndex = -1, inoIndex = -1, ipcIndex = -1;
    if (ipc >= 0 && !mapped) {
      fds[n].fd = ipc;
      fds[n].events = POLLIN;
      ipcIndex = n++;
    }
    if (dpy != NULL && !mapped) {
      if (XPending(dpy) == 0) {
        fds[n].fd = ConnectionNumber(dpy);
        fds[n].events = POLLIN;
        xIndex = n++;
      } else {
        xIndex = -2; /* events already queued */
      }
    }
    if (ino >= 0 && !allPrefixes) {
      fds[n].fd = ino;
      fds[n].events = POLLIN;
      inoIndex = n++;
    }
    int ready = xIndex == -2 ? 0 : poll(fds, (nfds_t)n, (int)(left / 1000000) + 1);
    if (ready < 0 && errno != EINTR) break;
    long long t = NowNs();

    if (dpy != NULL && !mapped && (xIndex == -2 || (xIndex >= 0 && fds[xIndex].revents))) {
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify && !mapped && HasTitle(dpy, ev.xmap.window, title)) {
          printf("map %lld\ncpu %lld\n", t, CpuNs(pid));
          mapped = 1;
        }
      }
    }
    if (ipcIndex >= 0 && fds[ipcIndex].revents) {
      uint32_t type = 0;
      char* event = IpcReceive(ipc, &type);
      if (event == NULL) {
        fprintf(stderr, "watch: sway's IPC connection ended\n");
        close(ipc);
        ipc = -1;
        mapped = 1; /* nothing more to wait for; the timeout line says so */
        printf("timeout\n");
      } else {
        if (type == IPC_EVENT_WINDOW && IsNewWindowOf(event, pid)) {
          printf("map %lld\ncpu %lld\n", t, CpuNs(pid));
          mapped = 1;
        }
        free(event);
      }
    }
    if (inoIndex >= 0 && fds[inoIndex].revents) {
      char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
      int touched = 0;
      ssize_t len;
      while ((len = read(ino, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + len;) {
          struct inotify_event* e = (struct inotify_event*)p;
          if (e->len > 0 && strcmp(e->name, logName) == 0) touched = 1;
          p += sizeof *e + e->len;
        }
      }
      if (touched) {
        if (logFd < 0) logFd = open(logPath, O_RDONLY | O_CLOEXEC);
        ssize_t got;
        while (logFd >= 0 && pendingLen < sizeof pending &&
               (got = pread(logFd, pending + pendingLen, sizeof pending - pendingLen, logOffset)) >
                   0) {
          logOffset += got;
          pendingLen += (size_t)got;
          char* start = pending;
          char* nl;
          while ((nl = memchr(start, '\n', pendingLen - (size_t)(start - pending))) != NULL) {
            *nl = '\0';
            if (nl > start && nl[-1] == '\r') nl[-1] = '\0';
            for (int i = 0; i < nPrefixes; ++i) {
              if (!prefixSeen[i] && strncmp(start, prefixes[i], strlen(prefixes[i])) == 0) {
                printf("line %lld %s\n", t, start);
                prefixSeen[i] = 1;
                break;
              }
            }
            start = nl + 1;
          }
          pendingLen -= (size_t)(start - pending);
          memmove(pending, start, pendingLen);
        }
      }
    }
  }
  fflush(stdout);
  if (dpy != NULL) XCloseDisplay(dpy);
  if (ipc >= 0) close(ipc);
  /* SIGTERM ends the program without its exit line, as a killed task. */
  if (killAtEnd) kill(pid, SIGTERM);
  if (reaper != NULL) {
    char pidText[32];
    snprintf(pidText, sizeof pidText, "%d", (int)pid);
    execl(reaper, reaper, pidText, (char*)NULL);
    perror("watch: reaper");
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}
