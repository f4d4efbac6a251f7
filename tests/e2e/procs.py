"""Processes as the tests see them, shared by the end-to-end tests and the
soak: descriptors, processes found by a mark in their environment, a CPU
load beside a test, and libfaketime kept to one process.

libfaketime and a killed program
--------------------------------
The first process that loads libfaketime creates a named semaphore and a
shared memory segment (/dev/shm/sem.faketime_sem_PID, faketime_shm_PID) and
puts their names into its own environment (FAKETIME_SHARED). Every program
it launches inherits that name, and libfaketime in the launched program
takes the semaphore while it starts (before main) and around every stat()
and fstat(). The program takes it around the stat() and fstat() with which
it checks its log before each line. When a test kills the program with
SIGKILL while it holds the semaphore, the semaphore stays taken for good:
every program launched just before the kill that has not yet passed its
own start waits on it forever, so a launch the log calls "Ok" never leaves
its record. No_shared_faketime() stops that sharing: run in the child
before exec, it occupies the semaphore's name for the new pid, libfaketime
in the program then quietly does without one (as on a system without
named semaphores), and each launched program creates its own.
"""

import os
import signal
import subprocess
import sys
import time

SEMAPHORE = "/dev/shm/sem.faketime_sem_%d"


# --------------------------------------------------------------------------
# One process


def open_fds(pid):
    """Descriptor number -> what it leads to."""
    fds = {}
    folder = "/proc/%d/fd" % pid
    for name in os.listdir(folder):
        try:
            fds[int(name)] = os.readlink(os.path.join(folder, name))
        except OSError:
            pass
    return fds


def environment(pid):
    """The environment a process was started with, as a dict ({} when gone)."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as env_file:
            data = env_file.read()
    except OSError:
        return {}
    result = {}
    for item in data.split(b"\0"):
        key, sep, value = item.partition(b"=")
        if sep:
            result[key.decode("latin-1")] = value.decode("latin-1")
    return result


def describe(pid):
    """A line about a process for a failure message: command, state, wait."""
    parts = []
    for name in ("cmdline", "wchan"):
        try:
            with open("/proc/%d/%s" % (pid, name), "rb") as info:
                parts.append(info.read().replace(b"\0", b" ").decode("latin-1").strip())
        except OSError:
            parts.append("?")
    try:
        with open("/proc/%d/stat" % pid) as stat_file:
            state = stat_file.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        state = "gone"
    return "pid %d [%s] %r waiting in %s" % (pid, state, parts[0], parts[1] or "-")


def zombies_staying(pid, seconds, children):
    """The zombie children of a running process that stay through `seconds`
    real seconds (the ones of its launches meanwhile come and go): those it
    leaves behind rather than collects late. Returns early once none is
    left of the first ones seen."""
    end = time.monotonic() + seconds
    staying = None
    while True:
        zombies = {child for child, state in children(pid) if state == "Z"}
        staying = zombies if staying is None else staying & zombies
        if not staying or time.monotonic() > end:
            return staying
        time.sleep(0.05)


# --------------------------------------------------------------------------
# Processes found by a mark in their environment


def marked(key, value, exclude=()):
    """Live processes (not zombies) whose environment holds key=value."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in exclude:
            continue
        pid = int(name)
        if environment(pid).get(key) == value:
            found.append(pid)
    return found


def wait_none_marked(key, value, timeout, exclude=()):
    """Polls until no process holds the mark; returns those left at the end."""
    end = time.monotonic() + timeout
    while True:
        left = marked(key, value, exclude)
        if not left or time.monotonic() > end:
            return left
        time.sleep(0.05)


# --------------------------------------------------------------------------
# libfaketime kept to one process


def no_shared_faketime():
    """Run in a new process before exec (preexec_fn): libfaketime in it will
    not create the semaphore that its launched programs would share."""
    try:
        os.close(os.open(SEMAPHORE % os.getpid(), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    except OSError:
        pass  # taken already: libfaketime cannot create it either


def release_faketime_name(pid):
    """Removes the name that no_shared_faketime took for pid, once pid ended."""
    try:
        if os.path.getsize(SEMAPHORE % pid) == 0:  # ours; a real one has content
            os.unlink(SEMAPHORE % pid)
    except OSError:
        pass


# --------------------------------------------------------------------------
# A CPU load beside a test


class CpuLoad:
    """CPU-bound processes, stopped by their ids when the test ends."""

    def __init__(self, testcase, count, cpus=None):
        self.processes = []
        for _ in range(count):
            process = subprocess.Popen(
                [sys.executable, "-S", "-c", "while True: pass"], stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            self.processes.append(process)
            if cpus:
                os.sched_setaffinity(process.pid, cpus)
        testcase.addCleanup(self.stop)

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
            process.wait()
        self.processes = []
