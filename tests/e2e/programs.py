"""The programs of the end-to-end tests and the waits for them: the built
binary and libfaketime, a started copy of tavolin (Program), helper
processes started and stopped by their ids as a given user (Account,
spawn, run), and the one polling wait.

Every helper process started by spawn() is stopped by its process id (its
process group) in the test's cleanup; stop_process_group() ends one.
Helpers started by spawn() also get a SIGTERM when the test process dies
before its cleanup (a killed test). A missing program skips the test with
the name of the Debian package that brings it."""

import ctypes
import glob
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import time

import procs

FAKE_START = "1997-03-07 14:05:09"
FAKE_RATE = 600
FAKE_DATE = "3/7/97"

# The Python of scripts that other users run (the sandbox's user, nobody):
# the system's, which every user can reach, where the tests' own may be in
# a home closed to others.
SHARED_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else \
    os.path.realpath(sys.executable)
# The Python that has the desktop's modules (pyatspi, gi).
SYSTEM_PYTHON = "/usr/bin/python3"

DEFAULT_TIMEOUT = 30.0  # bound of every wait for something that must happen
QUIET_PERIOD = 1.0  # real seconds (10 program minutes) to see that nothing happens


# --------------------------------------------------------------------------
# The binary and the tools


def binary():
    path = os.environ.get("TAVOLIN_BINARY")
    if not path:
        raise RuntimeError("TAVOLIN_BINARY must name the built tavolin program")
    if not os.access(path, os.X_OK):
        raise RuntimeError("TAVOLIN_BINARY=%s is not an executable file" % path)
    return path


def faketime_library():
    """libfaketime (the thread-safe variant where present), or None."""
    for name in ("libfaketimeMT.so.1", "libfaketime.so.1"):
        found = sorted(glob.glob("/usr/lib/*/faketime/" + name))
        found += sorted(glob.glob("/usr/lib/faketime/" + name))
        if found:
            return found[0]
    return None


def require_faketime(testcase):
    if faketime_library() is None:
        testcase.skipTest("libfaketime is not installed (Debian package libfaketime): "
                          "without it one scheduler minute lasts a real minute")

def require_programs(testcase, **programs):
    """Skips the test unless every program (name=package) is installed."""
    for program, package in programs.items():
        name = program.replace("_", "-")
        if shutil.which(name) is None:
            testcase.skipTest("%s is not installed (Debian package %s)" % (name, package))



# --------------------------------------------------------------------------
# Waiting


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.02, what="condition"):
    """Polls until predicate() gives a true value and returns it."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# --------------------------------------------------------------------------
# Helper programs: the files of helpers/

HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers")


def helper_text(name):
    """The text of a helper program of helpers/ (or of the file `name` names)."""
    with open(os.path.join(HELPERS, name)) as source:
        return source.read()


def write_helper(name, path, mode=0o755, **fields):
    """Writes a helper program to path with its fields filled in: each
    @FIELD@ of its text becomes the value given for FIELD, as it is to stand
    there (quoted for the helper's language by the caller). Returns path."""
    text = helper_text(name)
    for field, value in fields.items():
        if "@%s@" % field not in text:
            raise ValueError("%s has no field @%s@" % (name, field))
        text = text.replace("@%s@" % field, value)
    left = re.findall(r"@[A-Z]+@", text)
    if left:
        raise ValueError("%s: no value for %s" % (name, ", ".join(left)))
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)
    return path


# --------------------------------------------------------------------------
# A started copy of tavolin


class Program:
    """One started copy of tavolin, in a process group of its own."""

    def __init__(self, popen, env):
        self.popen = popen
        self.pid = popen.pid
        self.env = env

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit code; fails the test if the program is still running."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("tavolin still runs after %.0f s: %s" % (
                timeout, procs.describe(self.pid)))

    def kill(self, sig=signal.SIGKILL):
        """Signals the program itself (not the programs it launched)."""
        if self.running():
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                pass
        try:
            self.popen.wait(DEFAULT_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass

    def kill_group(self):
        """Ends the program and everything still running in its group."""
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.popen.wait(DEFAULT_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass


# --------------------------------------------------------------------------
# Who runs the session


class Account:
    """The user a session and the program run as."""

    def __init__(self, uid, gid, name):
        self.uid, self.gid, self.name = uid, gid, name

    @classmethod
    def current(cls):
        return cls(os.geteuid(), os.getegid(), pwd.getpwuid(os.geteuid()).pw_name)

    @classmethod
    def of_sandbox(cls, sandbox):
        """The user a sandbox's programs run as: a user id of its own under
        root (no account has it), else ourselves."""
        if sandbox.uid == os.geteuid():
            return cls.current()
        return cls(sandbox.uid, sandbox.gid, "the sandbox's user %d" % sandbox.uid)

    @classmethod
    def unprivileged(cls, sandbox, testcase):
        """The sandbox's user, which must not be root (sway refuses root)."""
        account = cls.of_sandbox(sandbox)
        if account.uid == 0:
            testcase.skipTest("the session refuses to run as root, and the sandbox has no "
                              "user id of its own (%s)" % sandbox.places.reason)
        return account

    def is_current(self):
        return self.uid == os.geteuid()

    def popen_options(self):
        """Popen arguments that run a process as this user."""
        if self.is_current():
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}


def stop_process_group(pid, popen=None, timeout=10.0):
    """Ends a process and the group it leads, by their id: TERM, then KILL."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for target in (lambda: os.killpg(pid, sig), lambda: os.kill(pid, sig)):
            try:
                target()
            except (ProcessLookupError, PermissionError):
                pass
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if popen is not None:
                if popen.poll() is not None:
                    return
            elif not procs.alive(pid):
                return
            time.sleep(0.02)


def _end_with_parent():
    """In the child before exec (after the change of user, which would clear
    it): a SIGTERM when the test process dies, so that a test killed before
    its cleanup leaves no compositor behind."""
    _LIBC.prctl(1, int(signal.SIGTERM), 0, 0, 0)  # PR_SET_PDEATHSIG


_LIBC = ctypes.CDLL(None, use_errno=True)


def spawn(testcase, argv, account=None, env=None, log=None, **options):
    """Starts a helper process in a group of its own; stopped in cleanup."""
    account = account or Account.current()
    out = open(log, "ab") if log else subprocess.DEVNULL
    options.setdefault("stdout", out)
    try:
        popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=out,
                                 start_new_session=True, preexec_fn=_end_with_parent,
                                 **account.popen_options(), **options)
    finally:
        if log:
            out.close()
    testcase.addCleanup(stop_process_group, popen.pid, popen)
    return popen


def run(argv, account=None, env=None, timeout=20, check=True):
    """Runs a short command as the account and returns its result."""
    account = account or Account.current()
    result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=timeout, **account.popen_options())
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (
            " ".join(argv), result.returncode, result.stderr.decode(errors="replace")[-2000:]))
    return result


def base_env(sandbox):
    """The environment of the session's own processes (with an entry in the
    password database for the sandbox's user, see userplaces)."""
    env = {"PATH": "/usr/bin:/bin", "HOME": sandbox.home, "LANG": "C", "LC_ALL": "C",
           "TZ": "UTC", "XDG_RUNTIME_DIR": sandbox.run,
           "XDG_CONFIG_HOME": os.path.join(sandbox.home, ".config"),
           "XDG_CACHE_HOME": os.path.join(sandbox.root, "cache"),
           "XDG_DATA_HOME": os.path.join(sandbox.home, ".local", "share"),
           "TMPDIR": os.path.join(sandbox.root, "tmp")}
    env.update(sandbox.account_env())
    return env

