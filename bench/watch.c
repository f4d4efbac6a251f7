/* Starts a program and reports, in CLOCK_REALTIME nanoseconds, when it was
 * exec'ed, when a top-level window with a given title was mapped on the X
 * display, and when lines with given prefixes landed in a log file.
 *
 *   watch [-m TITLE] [-l LOGFILE] [-p PREFIX]... [-t SECONDS] [-k] -- PROGRAM [ARG]...
 *
 * Output, one event a line: "pid N", "exec NS", "map NS", "line NS TEXT",
 * "timeout". The window is seen through MapNotify on the root window (no
 * polling), the log through inotify on its folder. Once every wanted event
 * was seen (or on timeout) the watcher stops watching; with -k it then ends
 * the program (SIGTERM). It always waits for the program, so it never leaves
 * a zombie behind: end the program by its pid to let the watcher finish. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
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
  double timeout = 30;
  int killAtEnd = 0;
  int opt;
  while ((opt = getopt(argc, argv, "+m:l:p:t:k")) != -1) {
    switch (opt) {
      case 'm': title = optarg; break;
      case 'l': logPath = optarg; break;
      case 'p':
        if (nPrefixes < MAX_PREFIXES) prefixes[nPrefixes++] = optarg;
        break;
      case 't': timeout = atof(optarg); break;
      case 'k': killAtEnd = 1; break;
      default: return 2;
    }
  }
  if (optind >= argc || (nPrefixes > 0 && logPath == NULL)) {
    fprintf(stderr, "usage: watch [-m TITLE] [-l LOG] [-p PREFIX]... [-t S] [-k] -- PROG...\n");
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
  int mapped = title == NULL;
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
    struct pollfd fds[2];
    int n = 0;
    int xIndex = -1, inoIndex = -1;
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
          printf("map %lld\n", t);
          mapped = 1;
        }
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
  /* SIGTERM ends the program without its exit line, as a killed task. */
  if (killAtEnd) kill(pid, SIGTERM);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}
