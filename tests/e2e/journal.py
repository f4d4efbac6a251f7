"""A real systemd-journald of a sandbox's own, for the tests of what the
program tells the user's journal.

The system's /lib/systemd/systemd-journald runs as a plain process in a
private mount namespace in which /run/systemd, /run/log and
/var/log/journal are fresh tmpfs mounts: its sockets
(/run/systemd/journal/socket, .../stdout) and its files are the sandbox's
alone, and nothing reaches the machine's own journal. No fake: the records
are written and read back by systemd's own code.

  As root ("uid" sandboxes) journald runs as root in a mount namespace of
  its own (/ made private in it, so that its mounts never reach the
  machine); the sandbox's copies, running as the sandbox's user id, join
  that namespace before they change user, so journald sees them as the
  user they are and splits their records into user-UID.journal, as Debian
  12 keeps a user's journal on disk.
  As a plain user ("namespace" sandboxes) journald runs as that user in a
  user namespace that maps the user to itself, with the mount namespace
  inside; the copies join both before they make the sandbox's own
  namespace inside them.

journald stamps each line of a stream (sd_journal_stream_fd) with the
credentials of the process that wrote it, read at each write: a launched
program's output carries that program's _PID (its end record's
TAVOLIN_PID), not the pid of the copy that made the stream; each stream has
a _STREAM_ID of its own.

journald keeps its records in /run/log/journal until it is told to flush
them to /var; its flag that this was done (/run/systemd/journal/flushed) is
written before it starts, so that it writes to /var/log/journal at once,
split by user, as on a booted system.

Use:
    box = self.sandbox()
    log = journal.Journal(self, box)   # skips with the reason where it cannot
    program = box.start()              # the copies log to it
    log.wait_records(lambda records: ..., TAVOLIN_EVENT="end")
    box.call(["tavolin-check", ...])   # the checker reads it as the user

Journal(self, box, daemon=False) gives the same namespace without a
journald: the program finds no journal (no /run/systemd/journal/stdout),
whatever the machine runs. Every sandbox gets one of those by itself where
the machine runs a journald (keep_from_machine, at its first start), so that
no test writes into the user's own journal; where that namespace cannot be
had, its programs reach the machine's.
"""

import json
import os
import signal
import stat
import subprocess

import procs
import programs
import userplaces

JOURNALD = "/lib/systemd/systemd-journald"
JOURNALCTL = "journalctl"
MOUNTS = ("/run/systemd", "/run/log", "/var/log/journal")
# Where journald writes once its flag says the runtime journal was flushed.
STORAGE = "/var/log/journal"
SOCKETS = ("/run/systemd/journal/socket", "/run/systemd/journal/stdout")
# There where the machine runs a journald.
MACHINE_SOCKET = SOCKETS[0]
FLUSHED = "/run/systemd/journal/flushed"
# journald's settings in the namespace, read after the machine's own (a
# drop-in of /run/systemd, named to come last), so that what the machine
# sets in /etc (volatile storage, another split, forwarding) changes
# nothing: the files on disk, split by user, as Debian 12 keeps them; no
# kernel messages read in, nothing forwarded out of the namespace.
SETTINGS = ("/run/systemd/journald.conf.d/zz-tavolin-e2e.conf",
            "[Journal]\nStorage=persistent\nSplitMode=uid\nReadKMsg=no\nForwardToSyslog=no\n"
            "ForwardToKMsg=no\nForwardToConsole=no\nForwardToWall=no\n")
# journald keeps the records of the system's user ids (up to this one), of
# the dynamic ones and of nobody in system.journal (systemd 252).
SYSTEM_UID_MAX = 999
DYNAMIC_UIDS = range(61184, 65519 + 1)
NOBODY = 65534
JOURNAL_FILES_BOUND = 64  # MiB of each tmpfs; "a program that writes a lot" fits

MS_PRIVATE = 1 << 18

# The libc calls and their errors are userplaces' (libc, check, mount).
CLONE_NEWNS, CLONE_NEWUSER, MS_REC = userplaces.CLONE_NEWNS, userplaces.CLONE_NEWUSER, \
    userplaces.MS_REC


def _setns(path, kind):
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        userplaces.check(userplaces.libc.setns(fd, kind), "setns %s" % path)
    finally:
        os.close(fd)


def _machine_problem():
    """Why journald cannot run here, or None."""
    if not os.access(JOURNALD, os.X_OK):
        return "%s is not installed (package systemd)" % JOURNALD
    if subprocess.run(["sh", "-c", "command -v %s" % JOURNALCTL],
                      stdout=subprocess.DEVNULL).returncode != 0:
        return "journalctl is not installed (package systemd)"
    try:
        with open("/etc/machine-id") as source:
            machine = source.read().strip()
    except OSError as error:
        return "journald needs /etc/machine-id: %s" % error
    if len(machine) != 32:
        return "journald needs a machine id, and /etc/machine-id holds none"
    missing = [path for path in MOUNTS if not os.path.isdir(path)]
    if missing:
        return "no folder to mount the journal's tmpfs on: %s" % ", ".join(missing)
    return None


class Journal:
    """A journald of one sandbox (or, with daemon=False, the sandbox's
    programs kept from every journal). Stopped at the test's cleanup."""

    def __init__(self, testcase, sandbox, daemon=True, required=True):
        """Skips the test where it cannot be had, unless not `required`
        (then the sandbox keeps the journal it had)."""
        self.testcase = testcase
        self.sandbox = sandbox
        self.daemon = daemon
        self.process = None
        sandbox.journal_chosen = True
        if sandbox.journal is not None:
            sandbox.journal.stop()  # the one keep_from_machine gave it
        problem = _machine_problem() if daemon else None
        if problem is None:
            sandbox.prepare()  # skips where the sandbox has no way at all
            problem = self._start()
        if problem is not None:
            if not required:
                return
            testcase.skipTest("no journal of the test's own: %s" % problem)
        sandbox.journal = self
        testcase.addCleanup(self.stop)

    # The namespace ----------------------------------------------------

    @property
    def user_namespace(self):
        """Whether journald's namespace is a user namespace of the test's
        user (a plain user's sandbox)."""
        return self.sandbox.places.mode == "namespace"

    def _make_namespace(self):
        """In journald's process before exec: the namespace and its mounts."""
        if self.user_namespace:
            uid, gid = os.geteuid(), os.getegid()
            userplaces.check(userplaces.libc.unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare")
            with open("/proc/self/setgroups", "w") as out:
                out.write("deny")
            with open("/proc/self/uid_map", "w") as out:
                out.write("%d %d 1\n" % (uid, uid))
            with open("/proc/self/gid_map", "w") as out:
                out.write("%d %d 1\n" % (gid, gid))
        else:
            userplaces.check(userplaces.libc.unshare(CLONE_NEWNS), "unshare")
            # A plain mount namespace would pass its mounts back to the
            # machine's through shared mounts.
            userplaces.mount(None, "/", flags=MS_REC | MS_PRIVATE)
        for path in MOUNTS:
            userplaces.mount("tmpfs", path, "tmpfs", 0, "mode=0755,size=%dm" % JOURNAL_FILES_BOUND)
        os.mkdir(os.path.dirname(FLUSHED), 0o755)
        if self.daemon:
            with open(FLUSHED, "w"):
                pass
            os.mkdir(os.path.dirname(SETTINGS[0]), 0o755)
            with open(SETTINGS[0], "w") as out:
                out.write(SETTINGS[1])

    def _start(self):
        """Starts journald (or, without the daemon, a process that only
        holds the namespace); None, or why it cannot be had."""
        problem = userplaces._try_in_child(self._make_namespace)
        if problem is not None:
            return "a mount namespace with tmpfs at %s cannot be had (%s)" % (
                ", ".join(MOUNTS), problem)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C"}
        env.update(procs.passed_on())
        argv = [JOURNALD] if self.daemon else ["sleep", "infinity"]
        self.out_path = os.path.join(self.sandbox.root, "journald.txt")
        with open(self.out_path, "ab") as out:
            self.process = subprocess.Popen(argv, env=env, cwd="/", stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=out, start_new_session=True,
                                            preexec_fn=self._make_namespace)
        if self.daemon:
            self._wait_ready()
        else:
            programs.wait_until(lambda: self.ns("mnt") != os.readlink("/proc/self/ns/mnt"),
                                what="the namespace without a journal")
        return None

    def ns(self, kind):
        return os.readlink("/proc/%d/ns/%s" % (self.process.pid, kind))

    def _wait_ready(self):
        root = "/proc/%d/root" % self.process.pid

        def ready():
            if self.process.poll() is not None:
                raise AssertionError("journald ended with %r: %s" % (
                    self.process.returncode, self.daemon_output()))
            try:
                return all(stat.S_ISSOCK(os.stat(root + path).st_mode) for path in SOCKETS)
            except OSError:
                return False
        programs.wait_until(ready, what="journald's sockets")

    def join(self):
        """In a child before exec (before it enters the sandbox): puts it
        into journald's namespace. Async-signal-safe enough for a
        preexec_fn: no allocation of note, no lock. The child keeps its
        current folder (setns would make it the namespace's root)."""
        here = os.open(".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            if self.user_namespace:
                _setns("/proc/%d/ns/user" % self.process.pid, CLONE_NEWUSER)
            _setns("/proc/%d/ns/mnt" % self.process.pid, CLONE_NEWNS)
            os.fchdir(here)
        finally:
            os.close(here)

    def stop(self):
        """Ends journald (it writes out its files on SIGTERM)."""
        process, self.process = self.process, None
        if self.sandbox.journal is self:
            self.sandbox.journal = None
        if process is None or process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(programs.DEFAULT_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def daemon_output(self):
        try:
            with open(self.out_path, "rb") as out:
                return out.read()[-2000:].decode(errors="replace")
        except OSError:
            return ""

    # Reading it back --------------------------------------------------

    def run(self, argv, timeout=120, **options):
        """Runs a program in journald's namespace as the test's own user
        (not the sandbox's), to its end; its CompletedProcess."""
        options.setdefault("stdout", subprocess.PIPE)
        options.setdefault("stderr", subprocess.PIPE)
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("env", {"PATH": "/usr/bin:/bin", "LANG": "C", "SYSTEMD_PAGER": ""})
        return subprocess.run(argv, preexec_fn=self.join, timeout=timeout, **options)

    def records(self, *matches, **fields):
        """Every record of the journal's files, oldest first, as dicts of
        journalctl -o json (a field written more than once, or binary,
        is a list); `fields` are matches FIELD=VALUE, `matches` journalctl
        arguments (for instance "_UID=1000")."""
        if not self.daemon:
            raise AssertionError("this sandbox has no journal")
        argv = [JOURNALCTL, "--directory", STORAGE, "-o", "json", "--no-pager", "-q",
                "--all"]
        argv += list(matches) + ["%s=%s" % item for item in sorted(fields.items())]
        done = self.run(argv)
        if done.returncode not in (0, 1) or (done.returncode == 1 and done.stdout):
            raise AssertionError("%s failed (%d): %s" % (" ".join(argv), done.returncode,
                                                         done.stderr.decode(errors="replace")))
        return [json.loads(line) for line in done.stdout.decode().splitlines() if line]

    def wait_records(self, predicate, *matches, timeout=programs.DEFAULT_TIMEOUT,
                     what="journal records", **fields):
        """Polls the records (as records() selects them) until
        predicate(records) is true; returns them."""
        last = []

        def check():
            nonlocal last
            last = self.records(*matches, **fields)
            return predicate(last)
        try:
            programs.wait_until(check, timeout, interval=0.1, what=what)
        except AssertionError as error:
            raise AssertionError("%s\nrecords so far: %s\n%s" % (
                error, json.dumps(last[-20:], indent=1)[-4000:], self.sandbox.output())) from None
        return last

    def wait_count(self, count, *matches, **options):
        return self.wait_records(lambda records: len(records) >= count, *matches,
                                 what="%d journal records %r" % (count, matches), **options)

    def user_files(self, uid):
        """The journal files of user `uid` (as journald split them), as the
        test finds them."""
        base = "/proc/%d/root%s" % (self.process.pid, STORAGE)
        found = []
        for folder, _dirs, files in os.walk(base):
            found += [os.path.join(folder, name) for name in files
                      if name.startswith("user-%d" % uid) and name.endswith(".journal")]
        return sorted(found)


def has_user_journal(uid):
    """Whether journald splits the records of `uid` into a user-UID.journal
    of their own (else they stay in system.journal)."""
    return uid > SYSTEM_UID_MAX and uid not in DYNAMIC_UIDS and uid != NOBODY


def keep_from_machine(testcase, sandbox):
    """Where the machine runs a journald, keeps the sandbox's programs from
    it (a Journal without the daemon); where no namespace can be had, they
    reach it."""
    if sandbox.journal is None and os.path.exists(MACHINE_SOCKET):
        Journal(testcase, sandbox, daemon=False, required=False)


def text(record, field):
    """A record's field as text (journalctl gives bytes as a list of numbers
    and a repeated field as a list)."""
    value = record.get(field)
    if isinstance(value, list) and value and isinstance(value[0], int):
        return bytes(value).decode(errors="replace")
    return value

