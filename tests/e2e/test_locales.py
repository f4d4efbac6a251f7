"""The log's stamps in every locale that Debian's locales package can
generate (/usr/share/i18n/SUPPORTED): the locales are built with localedef
into a folder of the test's own (LOCPATH; the system is not changed), the
real program is started in each with LC_TIME (or LC_ALL) naming it, its clock
standing at 7 March 1997 14:05:09, and the first log line's stamp must give
day, month and year of that moment in the order of the locale's own date
format (D_FMT, as %x writes it). A day-first locale never logs month first.

Building all 500 locales takes about 11 CPU minutes, so they are built in
parallel, one localedef per core, within a deadline of GENERATE_DEADLINE
seconds; a locale not built by then is reported as skipped, never as passed.
The whole test takes about two minutes on a busy 15-core machine and six and
a half on two of its cores."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import harness

SUPPORTED = "/usr/share/i18n/SUPPORTED"
GENERATE_DEADLINE = 1800.0  # seconds for building every locale
MOMENT = "1997-03-07 14:05:09"
BEGUN = harness.BEGUN.encode()

# Python's names of the locales' character sets where they differ.
CODECS = {"ARMSCII-8": None, "GEORGIAN-PS": None, "EUC-TW": None, "RK1048": "kz1048",
          "PT154": "ptcp154"}

# Stamps written out in full: the locale, the variable that names it, and
# the first line's stamp in the locale's own encoding.
EXACT = [
    ("ja_JP.UTF-8", "LC_ALL", "1997年03月07日 14:05:09".encode("utf-8")),
    ("ja_JP.EUC-JP", "LC_ALL", "1997年03月07日 14:05:09".encode("euc-jp")),
    ("ja_JP.UTF-8", "LC_TIME", "1997年03月07日 14:05:09".encode("utf-8")),
    ("zh_TW", "LC_TIME", "1997年03月07日 14:05:09".encode("big5")),
    ("ko_KR.EUC-KR", "LC_TIME", "1997년 03월 07일 14:05:09".encode("euc-kr")),
    ("bg_BG.UTF-8", "LC_ALL", b"7.03.1997 14:05:09"),
    ("bg_BG", "LC_TIME", b"7.03.1997 14:05:09"),
    ("de_DE.UTF-8", "LC_ALL", b"07.03.1997 14:05:09"),
    ("en_US.UTF-8", "LC_TIME", b"03/07/1997 02:05:09 PM"),
    ("th_TH.UTF-8", "LC_TIME", b"07/03/97 14:05:09"),
    ("eu_ES.UTF-8", "LC_TIME", b"1997. Mar 07 14:05:09"),
    ("C", "LC_ALL", b"3/7/97 2:05:09 pm"),
]

MONTHS = ("Mar", "March")


def cores():
    """The processors this test may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def supported():
    """(name, charmap) of every locale the package can generate."""
    entries = []
    with open(SUPPORTED) as listing:
        for line in listing:
            fields = line.split()
            if len(fields) == 2 and not line.startswith("#"):
                entries.append((fields[0], fields[1]))
    return entries


def source_name(name):
    """The locale source of a name: without its codeset, with its modifier."""
    base, _, modifier = name.partition("@")
    base = base.split(".")[0]
    return base + ("@" + modifier if modifier else "")


def generate(locpath, name, charmap, deadline):
    """Builds one locale; None when it is built, else why not."""
    if time.monotonic() > deadline:
        return "not built within %.0f s" % GENERATE_DEADLINE
    target = os.path.join(locpath, name)
    result = subprocess.run(["localedef", "-c", "-i", source_name(name), "-f", charmap, target],
                            stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=max(60.0, deadline - time.monotonic()))
    if os.path.exists(os.path.join(target, "LC_TIME")):
        return None
    return "localedef failed (%d): %s" % (result.returncode,
                                          result.stderr.decode(errors="replace")[-500:])


def date_order(d_fmt):
    """'D', 'M' and 'Y' in the order the fields of a strftime date format
    stand in, each once."""
    d_fmt = d_fmt.replace("%D", "%m/%d/%y").replace("%F", "%Y-%m-%d")
    order = []
    for match in re.finditer(r"%[-_0^#]?[EO]?(.)", d_fmt):
        kind = {"d": "D", "e": "D", "m": "M", "b": "M", "B": "M", "h": "M",
                "y": "Y", "Y": "Y", "C": "Y"}.get(match.group(1))
        if kind and kind not in order:
            order.append(kind)
    return order


def stamp_order(text):
    """'D', 'M' and 'Y' in the order the day 7, the month 3 or March and the
    year 97 or 1997 first stand in a stamp, read as numbers and words."""
    order = []
    for token in re.findall(r"[0-9]+|[A-Za-z]+", text):
        kind = None
        if token in ("7", "07"):
            kind = "D"
        elif token in ("3", "03") or token in MONTHS:
            kind = "M"
        elif token in ("97", "1997"):
            kind = "Y"
        if kind and kind not in order:
            order.append(kind)
    return order


class LocaleStampTest(harness.TavolinTestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tavolin-locales-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.locpath = os.path.join(cls.tmp, "locales")
        os.mkdir(cls.locpath)
        cls.failures = {}
        cls.entries = []
        if shutil.which("localedef") is None or not os.path.exists(SUPPORTED):
            return
        cls.entries = supported()
        deadline = time.monotonic() + GENERATE_DEADLINE
        workers = max(1, min(cores(), 16))
        # The locales written out in full first, so that they are there
        # whatever the deadline leaves out.
        wanted = {name for name, _, _ in EXACT}
        ordered = sorted(cls.entries, key=lambda entry: entry[0] not in wanted)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            futures = {pool.submit(generate, cls.locpath, name, charmap, deadline): name
                       for name, charmap in ordered}
            for future, name in futures.items():
                problem = future.result()
                if problem:
                    cls.failures[name] = problem

    def setUp(self):
        if not self.entries:
            self.skipTest("localedef or %s is missing (Debian package locales)" % SUPPORTED)
        harness.require_faketime(self)

    def sandbox_env(self, sandbox, name, variable):
        # The clock stands at the moment: the first line's stamp is exact
        # however long the start takes.
        env = sandbox.env(fast=False, extra={
            "LD_PRELOAD": harness.faketime_library(), "FAKETIME": MOMENT,
            "FAKETIME_DONT_FAKE_MONOTONIC": "1", "LOCPATH": self.locpath})
        if variable == "LC_ALL":
            env["LC_ALL"] = name
        else:
            env.pop("LC_ALL", None)
            env["LC_TIME"] = name
            env["LANG"] = "C"
        return env

    def first_stamp(self, sandbox, name, variable):
        """The stamp of the first log line of a start in the locale."""
        try:
            os.unlink(sandbox.log_path)
        except FileNotFoundError:
            pass
        program = sandbox.start(env=self.sandbox_env(sandbox, name, variable))
        try:
            def first_line():
                data = sandbox.read_log()
                if b"\r\n" in data:
                    return data.split(b"\r\n")[0]
                if not program.running():
                    raise AssertionError("tavolin ended without a log line; %s"
                                         % sandbox.output())
                return None
            line = harness.wait_until(first_line, what="the first log line in " + name)
        finally:
            program.kill_group()
        self.assertTrue(line.startswith(BEGUN), line)
        return line[len(BEGUN):]

    def new_sandbox(self):
        sandbox = harness.Sandbox(self)
        sandbox.write_cron("0 true\r\n")
        return sandbox

    def test_exact_stamps(self):
        sandbox = self.new_sandbox()
        for name, variable, stamp in EXACT:
            with self.subTest(locale=name, variable=variable):
                if name in self.failures:
                    self.skipTest(self.failures[name])
                self.assertEqual(self.first_stamp(sandbox, name, variable), stamp)

    def test_every_locale_keeps_its_date_order(self):
        workers = max(1, min(cores(), 8))
        sandboxes = [self.new_sandbox() for _ in range(workers)]
        free = list(sandboxes)
        free_lock = threading.Lock()

        def check(entry):
            name, charmap = entry
            if name in self.failures:
                return name, None, None, self.failures[name]
            env = {"PATH": "/usr/bin:/bin", "LOCPATH": self.locpath, "LC_ALL": name}
            result = subprocess.run(["locale", "d_fmt"], env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=60)
            if result.returncode != 0 or result.stderr:
                raise AssertionError("locale d_fmt in %s: %r" % (name, result.stderr))
            with free_lock:
                sandbox = free.pop()
            try:
                stamp = self.first_stamp(sandbox, name, "LC_TIME")
            finally:
                with free_lock:
                    free.append(sandbox)
            return name, result.stdout.rstrip(b"\n"), stamp, None

        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            results = list(pool.map(check, self.entries))
        charmaps = dict(self.entries)
        day_first = 0
        for name, d_fmt, stamp, problem in results:
            with self.subTest(locale=name):
                if problem:
                    self.skipTest(problem)
                codec = CODECS.get(charmaps[name], charmaps[name])
                try:
                    text = stamp.decode(codec) if codec else stamp.decode("latin-1")
                    fmt = d_fmt.decode(codec) if codec else d_fmt.decode("latin-1")
                except (LookupError, UnicodeDecodeError):
                    text, fmt = stamp.decode("latin-1"), d_fmt.decode("latin-1")
                expected = date_order(fmt)
                self.assertEqual(len(expected), 3, "D_FMT %r" % fmt)
                if expected[0] == "D":
                    day_first += 1
                self.assertEqual(stamp_order(text), expected,
                                 "D_FMT %r gives the stamp %r" % (fmt, text))
        # The table holds the day-first locales it is about.
        self.assertGreater(day_first, 100)


if __name__ == "__main__":
    unittest.main()
