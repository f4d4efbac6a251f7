"""Helpers of the fault and security tests: the program seen from /proc,
copies started at the same moment, a probe run as another account,
libfaketime driven through a file, and the gaps between moments."""

import datetime
import errno
import os
import signal
import socket
import subprocess
import time

import procs
import programs

NOBODY = 65534


# --------------------------------------------------------------------------
# The program seen from /proc


def parent_of(pid):
    fields = procs.stat_fields(pid)
    return int(fields[1]) if fields else None


def signal_masks(status_text):
    """SigBlk and SigIgn of a /proc/PID/status text, as integers."""
    masks = {}
    for line in status_text.splitlines():
        key, _, value = line.partition(":")
        if key in ("SigBlk", "SigIgn", "SigCgt"):
            masks[key] = int(value.strip(), 16)
    return masks


def pids_running(command_line_part):
    """Processes whose command line holds the given text."""
    return pids_whose("cmdline", command_line_part)


def pids_whose(entry, part):
    """Processes whose /proc/PID/entry (cmdline, environ) holds the text;
    a process gone, a zombie or one not ours to read is left out."""
    found = []
    needle = part.encode()
    for pid in procs.pids():
        try:
            with open("/proc/%d/%s" % (pid, entry), "rb") as source:
                if needle in source.read():
                    found.append(pid)
        except OSError:
            pass
    return found


# --------------------------------------------------------------------------
# Starting


def start_with(box, env, preexec_fn=None, pass_fds=()):
    """As Sandbox.start, with a function run in the child before exec (in
    the sandbox, as its user) and descriptors of ours left open in it."""
    with open(box.out_path, "ab") as out:
        popen = subprocess.Popen([box.exe], env=env, cwd=box.work,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                 start_new_session=True,
                                 preexec_fn=box.preexec(then=preexec_fn), pass_fds=pass_fds)
    program = programs.Program(popen, env)
    box.programs.append(program)
    return program


class Racers:
    """Copies of the program forked first and held at a gate, then let go
    at the same moment."""

    def __init__(self, box, count, env):
        self.box = box
        self.pids = []
        gate_read, gate_write = os.pipe()
        out = os.open(box.out_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        box.prepare()
        for _ in range(count):
            pid = os.fork()
            if pid == 0:  # the child: wait at the gate, then become tavolin
                try:
                    os.close(gate_write)
                    os.setsid()
                    devnull = os.open(os.devnull, os.O_RDONLY)
                    os.dup2(devnull, 0)
                    os.dup2(out, 1)
                    os.dup2(out, 2)
                    os.chdir(box.work)
                    box.places.enter()
                    os.read(gate_read, 1)
                    os.execve(box.exe, [box.exe], env)
                finally:
                    os._exit(127)
            self.pids.append(pid)
        os.close(gate_read)
        os.close(out)
        self._gate = gate_write
        self.codes = {}
        box.testcase.addCleanup(self.kill_all)

    def go(self):
        os.close(self._gate)  # every child's read returns at once

    def poll(self):
        for pid in self.pids:
            if pid in self.codes:
                continue
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                self.codes[pid] = os.waitstatus_to_exitcode(status)
        return [pid for pid in self.pids if pid not in self.codes]

    def kill(self, pid, sig=signal.SIGKILL):
        try:
            os.killpg(pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        end = time.monotonic() + programs.DEFAULT_TIMEOUT
        while pid not in self.codes and time.monotonic() < end:
            self.poll()
            time.sleep(0.01)

    def kill_all(self):
        for pid in self.pids:
            if pid not in self.codes:
                self.kill(pid)


# --------------------------------------------------------------------------
# Another account


# The environment of a helper run as nobody.
NOBODY_ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}


def nobody_argv(helper, *args):
    """The command that runs a Python helper program of helpers/ with the
    arguments as the account nobody (root only, see can_setpriv)."""
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--",
            programs.SHARED_PYTHON, "-S", "-c", programs.helper_text(helper)] + list(args)


def run_as_nobody(helper, *args, timeout=30):
    """Runs a Python helper program of helpers/ with the arguments as the
    account nobody; the completed process."""
    return subprocess.run(nobody_argv(helper, *args), env=NOBODY_ENV, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout, cwd="/")


def can_setpriv():
    return os.geteuid() == 0 and subprocess.run(
        ["sh", "-c", "command -v setpriv"], capture_output=True).returncode == 0


# --------------------------------------------------------------------------
# The single-instance socket, from the owner's side


def connect(path, timeout=5.0, box=None):
    """A connection to a listening socket; a full backlog is waited out.
    With a sandbox, made as the sandbox's user: the program tells its owner
    by the peer's credentials, and under root the test is another user."""
    end = time.monotonic() + timeout
    while True:
        try:
            s = _connect_as(box, path) if box is not None and box.places.is_other_user() \
                else _connect_here(path)
        except BlockingIOError:
            if time.monotonic() > end:
                raise
            time.sleep(0.02)
            continue
        s.settimeout(timeout)
        return s


def _connect_here(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
    except OSError:
        s.close()
        raise
    return s


def _connect_as(box, path):
    """Connects in a child that has become the sandbox's user, which hands
    the connected socket back."""
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    pid = os.fork()
    if pid == 0:
        try:
            ours.close()
            box.places.enter()
            try:
                s = _connect_here(path)
                socket.send_fds(theirs, [b"ok"], [s.fileno()])
            except OSError as error:
                theirs.sendall(b"%d" % error.errno)
        finally:
            os._exit(0)
    theirs.close()
    try:
        message, fds, _, _ = socket.recv_fds(ours, 64, 1)
    finally:
        ours.close()
        os.waitpid(pid, 0)
    if fds:
        return socket.socket(fileno=fds[0])
    number = int(message or b"0") or errno.EIO
    raise OSError(number, os.strerror(number), path) if number != errno.EAGAIN \
        else BlockingIOError(number, os.strerror(number), path)


def wait_cut_off(sock, timeout):
    """Reads until the peer closes or resets; True when it did within timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        sock.settimeout(max(0.05, end - time.monotonic()))
        try:
            data = sock.recv(4096)
        except socket.timeout:
            continue
        except (ConnectionResetError, BrokenPipeError):
            return True
        if not data:
            return True
    return False


# --------------------------------------------------------------------------
# libfaketime driven through a file


def write_faketime(path, setting):
    """Replaces the FAKETIME setting that a running program reads."""
    temporary = path + ".new"
    with open(temporary, "w") as out:
        out.write(setting + "\n")
    os.rename(temporary, path)


def offset_to(moment):
    """Whole seconds from the real time (UTC) now to moment."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    return int(round((moment - now).total_seconds()))


def stepped_clock_env(box, rc_path, offset):
    """Environment of a program whose wall clock runs offset seconds from
    the real one, as the file rc_path says at each reading ("+N" or "-N"),
    and whose monotonic clock (the one of the timers) is the real one. An
    offset, unlike a start date, means the same whenever it is read."""
    write_faketime(rc_path, "%+d" % offset)
    env = box.env(fast=False)
    library = programs.faketime_library()
    if library is None:
        box.testcase.skipTest("libfaketime is not installed (Debian package libfaketime)")
    env.update({
        "LD_PRELOAD": library,
        "FAKETIME_TIMESTAMP_FILE": rc_path,
        "FAKETIME_NO_CACHE": "1",
        "FAKETIME_DONT_FAKE_MONOTONIC": "1",
    })
    env.pop("FAKETIME", None)  # it would take precedence over the file
    return env


def fast_env(box, rate, **options):
    """The sandbox's fast environment at another speed."""
    env = box.env(**options)
    env["FAKETIME"] = "@%s x%d" % (programs.FAKE_START, rate)
    return env


# --------------------------------------------------------------------------
# Moments


def gaps_seconds(moments):
    return [(b - a).total_seconds() for a, b in zip(moments, moments[1:])]
