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
its record. release_faketime() undoes what the kill left: the semaphore of
a program that has ended, still taken after a generous moment (a live
process holds it for microseconds), is given back, so that the programs
waiting on it run on; once they have ended, the two names are removed
(a killed program cannot remove them itself).
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

SEMAPHORE = "/dev/shm/sem.faketime_sem_%d"

# Every process of one `make test` run carries the run's id in its
# environment.
RUN_MARK = "TAVOLIN_TEST_RUN"
# Passed on from the test run to the program: the run's mark and the
# sanitizers' settings of `make sanitize`.
PASSED_ON = (RUN_MARK, "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def passed_on():
    """Those of PASSED_ON this run has, as a dict to put into a program's
    environment."""
    return {key: os.environ[key] for key in PASSED_ON if key in os.environ}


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


def has_open(pid, path):
    """Whether a process has the file at path open, told by the file itself
    (device and inode), so also where the process sees it under another
    path (a sandbox's mounts)."""
    try:
        wanted = os.stat(path)
    except OSError:
        return False
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            info = os.stat(os.path.join(folder, name))
        except OSError:
            continue
        if (info.st_dev, info.st_ino) == (wanted.st_dev, wanted.st_ino):
            return True
    return False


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


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (state first,
    then the parent's id, ...); None when the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def real_uid(pid):
    """The real user id of a process, None when it is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("Uid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def flock_holders(path):
    """The processes that hold an flock on the file at path (none when
    there is no such file)."""
    try:
        info = os.stat(path)
    except OSError:
        return []
    device = "%02x:%02x:%d" % (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)
    holders = []
    with open("/proc/locks") as locks:
        for line in locks:
            fields = line.split()
            if "->" not in fields and fields[1] == "FLOCK" and fields[5] == device:
                holders.append(int(fields[4]))
    return holders


def describe(pid):
    """A line about a process for a failure message: command, state, wait."""
    parts = []
    for name in ("cmdline", "wchan"):
        try:
            with open("/proc/%d/%s" % (pid, name), "rb") as info:
                parts.append(info.read().replace(b"\0", b" ").decode("latin-1").strip())
        except OSError:
            parts.append("?")
    fields = stat_fields(pid)
    state = fields[0] if fields else "gone"
    return "pid %d [%s] %r waiting in %s" % (pid, state, parts[0], parts[1] or "-")


def pids():
    """The ids of the processes there are now (some may end while the
    caller reads them)."""
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def children(pid):
    """(pid, state) of every process whose parent is pid."""
    found = []
    for child in pids():
        fields = stat_fields(child)
        if fields and int(fields[1]) == pid:
            found.append((child, fields[0]))
    return found


def zombies_staying(pid, seconds):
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
    return [pid for pid in pids() if pid not in exclude and environment(pid).get(key) == value]


def wait_none_marked(key, value, timeout, exclude=()):
    """Polls until no process holds the mark; returns those left at the end."""
    end = time.monotonic() + timeout
    while True:
        left = marked(key, value, exclude)
        if not left or time.monotonic() > end:
            return left
        time.sleep(0.05)


# --------------------------------------------------------------------------
# libfaketime after a killed program

SHARED_MEMORY = "/dev/shm/faketime_shm_%d"
SEMAPHORE_BYTES = 32  # a glibc sem_t; its first 4 bytes hold the value
TAKEN_FOR_GOOD = 2.0  # real seconds


def alive(pid):
    fields = stat_fields(pid)
    return bool(fields) and fields[0] != "Z"


def semaphore_value(pid):
    """The value of libfaketime's semaphore of pid, None when there is none."""
    try:
        with open(SEMAPHORE % pid, "rb") as sem_file:
            data = sem_file.read(SEMAPHORE_BYTES)
    except OSError:
        return None
    return int.from_bytes(data[:4], "little") if len(data) == SEMAPHORE_BYTES else None


def release_faketime(pid):
    """Gives back the semaphore of an ended program that it left taken;
    True when it had to."""
    if alive(pid) or semaphore_value(pid) != 0:
        return False
    end = time.monotonic() + TAKEN_FOR_GOOD
    while time.monotonic() < end:
        if semaphore_value(pid) != 0:
            return False  # a launched program held it a moment
        time.sleep(0.05)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.sem_open.restype = ctypes.c_void_p
    libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int]
    libc.sem_post.argtypes = [ctypes.c_void_p]
    libc.sem_close.argtypes = [ctypes.c_void_p]
    semaphore = libc.sem_open(("/faketime_sem_%d" % pid).encode(), 0)
    if not semaphore or semaphore == ctypes.c_void_p(-1).value:  # SEM_FAILED
        return False
    libc.sem_post(semaphore)
    libc.sem_close(semaphore)
    return True


def remove_faketime_names(pid):
    """Removes the semaphore and shared memory names of an ended program."""
    if alive(pid):
        return
    for path in (SEMAPHORE % pid, SHARED_MEMORY % pid):
        try:
            os.unlink(path)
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
