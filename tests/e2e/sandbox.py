"""The sandbox of an end-to-end test: the real tavolin binary in a
throw-away folder of its own.

A Sandbox holds
  app/      a copy of the binary; the log and the cron file live beside it
  bin/      fake programs, first on PATH (recorders, a fake notepad, ...)
  run/      a private XDG_RUNTIME_DIR (mode 0700)
  home/     HOME and the XDG data and config folders, empty
  cache/    XDG_CACHE_HOME (a toolkit's caches, outside the home)
  work/     the current directory of the program
  records/  what the fake programs write
  out.txt   the program's standard output and error

Its programs run as its own user where the tests run as root, else in a
namespace of its own (userplaces.py), so that their one-copy places are the
sandbox's alone.

Program time is sped up with libfaketime: the program starts on
7 March 1997 at 14:05:09 and its clock runs 600 times faster, so one
scheduler minute passes in a tenth of a real second. Waits poll with
generous bounds; no test asserts a real duration other than an upper bound.

Tests that press keys get an Xvfb server of their own, so that tests running
in parallel never take the keyboard focus from one another; without Xvfb they
use $DISPLAY, and they are skipped when neither exists.
"""

import glob
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import atspi
import journal
import loglines
import procs
import programs
import sessions
import userplaces

US = "\x1f"  # separates the arguments in a record line

# Every process started from a sandbox carries the sandbox's folder in its
# environment.
SANDBOX_MARK = "TAVOLIN_E2E_SANDBOX"


def failed(testcase):
    """Whether the running test (or one of its subtests) has failed so far."""
    result = getattr(getattr(testcase, "_outcome", None), "result", None)
    reported = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
    return any(test is testcase or getattr(test, "test_case", None) is testcase
               for test, _ in reported)


def write_tail(path, count=15):
    """Writes the last lines of a file to stderr, if it has any."""
    try:
        with open(path, "rb") as source:
            lines = source.read().decode(errors="replace").splitlines()[-count:]
    except OSError:
        return
    if lines:
        sys.stderr.write("--- the end of %s:\n%s\n" % (os.path.basename(path), "\n".join(lines)))


# --------------------------------------------------------------------------
# The sandbox


class Sandbox:
    def __init__(self, testcase, app_dir_name="app", session_name=None):
        self.testcase = testcase
        # The desktop session of the windows (a name of sessions.SESSIONS);
        # None: a bare private Xvfb.
        self.session_name = session_name
        self.atspi = None
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="tavolin-e2e-"))
        testcase.addCleanup(self._remove)
        self.app = os.path.join(self.root, app_dir_name)
        self.bin = os.path.join(self.root, "bin")
        self.run = os.path.join(self.root, "run")
        self.home = os.path.join(self.root, "home")
        self.work = os.path.join(self.root, "work")
        self.records_dir = os.path.join(self.root, "records")
        for folder in (self.app, self.bin, self.home, self.work, self.records_dir):
            os.makedirs(folder)
        os.mkdir(self.run, 0o700)
        os.chmod(self.run, 0o700)
        self.programs = []
        # The one-copy places of the sandbox's system, read at each start
        # (userplaces): /run/user/UID, /tmp and /var/tmp of its own to plant
        # in, an entry in the password database with the sandbox's home.
        self.run_user = True
        self.private_tmp = False
        self.own_tmp = False
        self.private_home = False
        self.places = userplaces.Places(self)
        self.exe = os.path.join(self.app, "tavolin")
        shutil.copy2(programs.binary(), self.exe)
        self.log_path = os.path.join(self.app, "tavolin.log")
        self.cron_path = os.path.join(self.app, "cronfile.tab")
        self.out_path = os.path.join(self.root, "out.txt")
        self.session = None
        # The journal the programs find (a journal.Journal), chosen at the
        # first start: where the machine runs one, none (keep_from_machine).
        self.journal = None
        self.journal_chosen = False
        # Lines are parsed from here on: a log that existed before the test
        # holds lines of its own.
        self.log_offset = 0

    def _remove(self):
        places = getattr(self, "places", None)
        if places is None:  # made no further than its folder
            shutil.rmtree(self.root, ignore_errors=True)
            return
        outside = self.outside()
        for program in self.programs:
            program.kill_group()
        try:
            self.wait_launched_done()
        except AssertionError as error:
            sys.stderr.write("%s\n" % error)
        for program in self.programs:
            procs.remove_faketime_names(program.pid)
        places.remove()
        if outside:
            raise AssertionError("processes of the sandbox ran outside it:\n  %s" %
                                 "\n  ".join(outside))
        if failed(self.testcase):
            # Kept for reading the failure afterwards: the log, the records,
            # the program's output.
            sys.stderr.write("sandbox of the failed test kept in %s\n" % self.root)
            # CI keeps no sandbox: the ends of what it holds go with the report.
            for path in [self.log_path] + sorted(glob.glob(os.path.join(self.root, "*.txt"))):
                write_tail(path)
            return
        shutil.rmtree(self.root, ignore_errors=True)

    # Who and where ----------------------------------------------------

    @property
    def uid(self):
        """The user id the sandbox's programs run as."""
        return self.places.uid

    @property
    def gid(self):
        return self.places.gid

    @property
    def account(self):
        """The sandbox's user as a programs.Account (sessions run as it)."""
        return programs.Account.of_sandbox(self)

    def system_path(self, path):
        """Where this test finds a path of the system the sandbox's programs
        see: /run/user/UID, /tmp/tavolin-UID, /var/tmp/... (userplaces);
        skips the test where the sandbox has no system of its own."""
        if self.places.mode is None:
            self.prepare()
        return self.places.system_path(path)

    @property
    def user_run(self):
        """The programs' /run/user/UID as this test finds it."""
        return self.instance_folder("run")

    def instance_folder(self, where):
        """A candidate of the programs' instance folder as this test finds it
        (userplaces.instance_folder_candidates): /run/user/UID ("run"),
        /tmp/tavolin-UID ("tmp"), /var/tmp/tavolin-UID ("vartmp"), or
        .tavolin-UID in the sandbox's pwhome/ ("pwhome", see private_home)."""
        candidates = userplaces.instance_folder_candidates(
            self.uid, os.path.join(self.root, "pwhome"))
        index = ["run", "tmp", "vartmp", "pwhome"].index(where)
        # The sandbox stays at its own path whatever stands over /tmp.
        return candidates[index] if where == "pwhome" else self.system_path(candidates[index])

    def account_env(self):
        """Environment that gives the sandbox's user its entry in the
        password database (userplaces); skips the test where it cannot."""
        try:
            return self.places.account_env()
        except userplaces.Unavailable as reason:
            self.testcase.skipTest(str(reason))

    def keep_owner(self, path):
        """Keeps a path the test made as root root's (it is otherwise given to
        the sandbox's user before the next start)."""
        self.places.keep.add(path)

    def prepare(self):
        """Sets up the sandbox's system for a start (userplaces); skips the
        test where the machine gives no way to keep its copies apart."""
        try:
            self.places.prepare()
        except userplaces.Unavailable as reason:
            self.testcase.skipTest(str(reason))
        if not self.journal_chosen:
            self.journal_chosen = True
            journal.keep_from_machine(self.testcase, self)

    def preexec(self, then=None):
        """A preexec_fn that puts a child into the sandbox (prepared first)."""
        self.prepare()
        return self.places.preexec(then)

    def popen(self, argv, **options):
        """Starts any program inside the sandbox (as its user, in its
        namespace): what may start a copy of tavolin must run so."""
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("cwd", self.work)
        return subprocess.Popen(argv, preexec_fn=self.preexec(), **options)

    def call(self, argv, timeout=300, **options):
        """Runs a program inside the sandbox to its end; its CompletedProcess
        (output captured unless stdout or stderr is given)."""
        if "stdout" not in options and "stderr" not in options:
            options["stdout"] = options["stderr"] = subprocess.PIPE
        with self.popen(argv, **options) as process:
            try:
                out, err = process.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                raise
        return subprocess.CompletedProcess(argv, process.returncode, out, err)

    def outside(self):
        """The sandbox's live processes that run outside it, described."""
        return [procs.describe(pid) for pid in self.processes()
                if not self.places.inside(pid)]

    # Launched programs ------------------------------------------------

    def processes(self):
        """Every live process started from this sandbox (the program, the
        programs it launched and theirs), found by the sandbox's mark."""
        return procs.marked(SANDBOX_MARK, self.root)

    def wait_launched_done(self, timeout=programs.DEFAULT_TIMEOUT):
        """Waits until every program launched from the sandbox has ended."""
        mine = [program.pid for program in self.programs if program.running()]
        # A program killed while it held libfaketime's semaphore leaves the
        # programs it had just launched waiting on it (see procs).
        for program in self.programs:
            if not program.running():
                procs.release_faketime(program.pid)
        left = procs.wait_none_marked(SANDBOX_MARK, self.root, timeout, exclude=mine)
        if left:
            raise AssertionError("launched programs still run after %.0f s:\n  %s" % (
                timeout, "\n  ".join(procs.describe(pid) for pid in left)))

    # Files ------------------------------------------------------------

    def copy_app(self, name):
        """A second folder with its own copy of the binary; returns the exe."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        exe = os.path.join(folder, "tavolin")
        shutil.copy2(programs.binary(), exe)
        return exe

    def write_cron(self, content, mode=0o644):
        data = content.encode("latin-1") if isinstance(content, str) else content
        with open(self.cron_path, "wb") as out:
            out.write(data)
        os.chmod(self.cron_path, mode)

    def read_log(self):
        return loglines.read_bytes(self.log_path)

    def log_lines(self):
        """The complete lines of the log from log_offset on, parsed."""
        return loglines.parse_lines(loglines.split_log(self.read_log()[self.log_offset:])[0])

    def wait_log(self, predicate, timeout=programs.DEFAULT_TIMEOUT, what="log lines"):
        """Polls the log until predicate(lines) is true; returns the lines."""
        last = []
        problem = ""

        def check():
            nonlocal last, problem
            try:
                last = self.log_lines()
            except AssertionError as error:
                # Not (yet) a log of whole lines of the catalogue, for
                # instance an old log before the program has cut it.
                problem = str(error)
                return False
            problem = ""
            return predicate(last)
        try:
            programs.wait_until(check, timeout, what=what)
        except AssertionError as error:
            raise AssertionError("%s\n%slog so far: %r\n%s" % (
                error, problem + "\n" if problem else "", self.read_log()[-2000:],
                self.output())) from None
        return last

    def wait_log_count(self, count, timeout=programs.DEFAULT_TIMEOUT):
        return self.wait_log(lambda lines: len(lines) >= count, timeout,
                             what="%d log lines" % count)

    def wait_prefix_count(self, prefix, count, timeout=programs.DEFAULT_TIMEOUT):
        return self.wait_log(lambda lines: loglines.prefixes(lines).count(prefix) >= count,
                             timeout, what="%d lines %r" % (count, prefix))

    def output(self):
        try:
            with open(self.out_path, "rb") as out:
                text = out.read()[-3000:]
        except FileNotFoundError:
            text = b""
        return "program output (tail): %s" % text.decode("utf-8", "replace")

    # Fake programs ------------------------------------------------------

    def add_recorder(self, name="record", folder=None):
        """A program that records its arguments, one line per call."""
        return programs.write_helper("record.sh", os.path.join(folder or self.bin, name),
                                     RECORD=shlex.quote(self.record_path(name)))

    def add_notepad(self):
        return self.add_recorder("notepad")

    def add_probe(self, name="probe"):
        """A program that records its arguments and surroundings as JSON."""
        return programs.write_helper("probe.py", os.path.join(self.bin, name),
                                     PYTHON=programs.SHARED_PYTHON,
                                     RECORD=repr(self.record_path(name)))

    def record_path(self, name):
        return os.path.join(self.records_dir, name + ".rec")

    def records(self, name="record"):
        """The argument lists of every completed call of a recorder."""
        try:
            with open(self.record_path(name), "r", encoding="latin-1", newline="\n") as rec:
                data = rec.read()
        except FileNotFoundError:
            return []
        lines = data.split("\n")[:-1]  # a call still writing has no newline yet
        result = []
        for line in lines:
            if line and not line.startswith(US):
                raise AssertionError("garbled record line %r" % line)
            result.append(line.split(US)[1:])
        return result

    def settled_records(self, name, logged):
        """The calls of a recorder once the `logged` launches have all finished.

        A program killed while it runs may have started one more program whose
        launch line it could not write any more: that call is the optional
        extra one, returned apart. The records are read once no program
        launched from the sandbox runs any more."""
        self.wait_launched_done()
        records = self.records(name)
        if len(records) < logged:
            raise AssertionError("%d launches logged, but only %d calls of %s recorded: %r" %
                                 (logged, len(records), name, records))
        return records[:logged], records[logged:]

    def probe_records(self, name="probe"):
        try:
            with open(self.record_path(name)) as rec:
                return [json.loads(line) for line in rec.read().split("\n")[:-1]]
        except FileNotFoundError:
            return []

    # Starting ---------------------------------------------------------

    def use_session(self):
        """The desktop session of the sandbox's windows (sessions.py), started
        on first use: the one its session_name names, else a bare Xvfb."""
        if self.session is None:
            self.session = sessions.open_session(self.session_name or "xvfb", self.testcase,
                                                 self)
        return self.session

    def use_atspi(self):
        """A private session bus with the AT-SPI bus; programs started from
        here on can be read by atspi.AtSpi (box texts, menu items)."""
        if self.atspi is None:
            session = self.use_session() if self.session_name else None
            account = session.account if session else self.account
            self.atspi = atspi.AtSpi(self.testcase, self, account, getattr(session, "bus", None))
        return self.atspi

    def env(self, fast=True, in_session=False, path=None, extra=None, drop=()):
        env = {
            "PATH": path if path is not None else "%s:/usr/bin:/bin" % self.bin,
            "HOME": self.home,
            "TZ": "UTC",
            "LC_ALL": "C",
            "LANG": "C",
            "XDG_RUNTIME_DIR": self.run,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_DATA_DIRS": os.path.join(self.home, "share"),
            "XDG_CONFIG_DIRS": os.path.join(self.home, "etc"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "TAVOLIN_E2E_MARK": "inherited",
            SANDBOX_MARK: self.root,
        }
        env.update(procs.passed_on())
        os.makedirs(env["TMPDIR"], exist_ok=True)
        if in_session:
            env.update(self.use_session().env())
            env["QT_QPA_PLATFORM"] = getattr(self.session, "platform", "xcb")
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        if self.atspi is not None:
            env.update(self.atspi.env())
        if fast:
            programs.require_faketime(self.testcase)
            env["LD_PRELOAD"] = programs.faketime_library()
            env["FAKETIME"] = "@%s x%d" % (programs.FAKE_START, programs.FAKE_RATE)
        try:
            own = self.places.start_options()
        except userplaces.Unavailable as reason:
            self.testcase.skipTest(str(reason))
        if own.get("LD_PRELOAD") and env.get("LD_PRELOAD"):
            own["LD_PRELOAD"] = env["LD_PRELOAD"] + " " + own["LD_PRELOAD"]
        env.update(own)
        if extra:
            env.update(extra)
        for key in drop:
            env.pop(key, None)
        return env

    def start(self, args=(), exe=None, env=None, stdin=subprocess.DEVNULL, **env_options):
        """Starts tavolin from this sandbox (or another exe) and returns it;
        its standard input is /dev/null unless `stdin` says otherwise."""
        env = env if env is not None else self.env(**env_options)
        with open(self.out_path, "ab") as out:
            popen = subprocess.Popen([exe or self.exe] + list(args), env=env, cwd=self.work,
                                     stdin=stdin, stdout=out, stderr=out,
                                     start_new_session=True, preexec_fn=self.preexec())
        program = programs.Program(popen, env)
        self.programs.append(program)
        # Ended before the display it may use goes away.
        self.testcase.addCleanup(program.kill_group)
        return program

    def start_and_wait(self, count=4, **options):
        """Starts tavolin and waits for the first `count` log lines."""
        program = self.start(**options)
        self.wait_log_count(count)
        return program

    def listing(self, folder=None):
        """Every path below a folder (default: the program's folder)."""
        folder = folder or self.app
        found = []
        for base, dirs, files in os.walk(folder):
            for name in dirs + files:
                found.append(os.path.relpath(os.path.join(base, name), folder))
        return sorted(found)
