"""The log's stamps in every locale that Debian's locales package can
generate (/usr/share/i18n/SUPPORTED): the locales are built with localedef
into a folder of the test's own (LOCPATH; the system is not changed), the
real program is started in each with LC_TIME (or LC_ALL) naming it, its clock
standing at 7 March 1997 14:05:09, and the first log line's stamp must give
day, month and year of that moment in the order of the locale's own date
format (D_FMT, as %x writes it). A day-first locale never logs month first.

The locales are built in parallel, one localedef per core, within a
deadline of GENERATE_DEADLINE seconds; a locale not built by then is
reported as skipped, never as passed. The stamps read no collation and no
character classes, most of localedef's work: each locale is built from its
Debian source with its LC_COLLATE and LC_CTYPE taken from POSIX (the
character set still comes from the charmap, and the program's conversion
reads only that), or from the source as it stands where that fails.
The built locales are kept in $TAVOLIN_LOCALE_CACHE (the build folder's
locales/, which `make sanitize` shares) under a key made of the locale list,
localedef's version and the way they are built, so that a later run builds
none; identical files are hard links there."""

import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import programs
import testcase
import texts
from sandbox import Sandbox

SUPPORTED = "/usr/share/i18n/SUPPORTED"
GENERATE_DEADLINE = 1800.0  # seconds for building every locale
MOMENT = "1997-03-07 14:05:09"
BEGUN = texts.BEGUN.encode()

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


SOURCES = "/usr/share/i18n/locales"
RECIPE = "LC_COLLATE and LC_CTYPE from POSIX, 2"  # changes the cache key when the way of building does
NOT_IN_TIME = "not built within %.0f s" % GENERATE_DEADLINE
# The categories the stamps never read, each replaced by POSIX's.
_UNREAD = [(re.compile(rb"(?ms)^%s\b.*?^END %s\b[^\n]*" % (name, name)),
            b'%s\ncopy "POSIX"\nEND %s' % (name, name)) for name in (b"LC_COLLATE", b"LC_CTYPE")]


def without_unread(sources, name):
    """The locale's source with its collation and character classes taken
    from POSIX, written into `sources`; None where it lacks either."""
    base = source_name(name)
    target = os.path.join(sources, base)
    if not os.path.exists(target):
        try:
            with open(os.path.join(SOURCES, base), "rb") as source:
                text = source.read()
        except OSError:
            return None
        for pattern, replacement in _UNREAD:
            text, count = pattern.subn(replacement, text, 1)
            if count != 1:
                return None
        temporary = "%s.%d.%d" % (target, os.getpid(), threading.get_ident())
        with open(temporary, "wb") as out:
            out.write(text)
        os.replace(temporary, target)
    return target


def generate(locpath, sources, name, charmap, deadline):
    """Builds one locale; None when it is built, else why not."""
    target = os.path.join(locpath, name)
    result = None
    for source in (without_unread(sources, name), source_name(name)):
        if source is None:
            continue
        if time.monotonic() > deadline:
            return NOT_IN_TIME
        result = subprocess.run(["localedef", "-c", "-i", source, "-f", charmap, target],
                                stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=max(60.0, deadline - time.monotonic()))
        if os.path.exists(os.path.join(target, "LC_TIME")):
            return None
    return "localedef failed (%d): %s" % (result.returncode,
                                          result.stderr.decode(errors="replace")[-500:])


def cache_key():
    """What the built locales depend on: the list, localedef and the recipe."""
    digest = hashlib.sha256(RECIPE.encode())
    with open(SUPPORTED, "rb") as listing:
        digest.update(listing.read())
    version = subprocess.run(["localedef", "--version"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60).stdout.split(b"\n")[0]
    digest.update(version)
    return digest.hexdigest()[:20]


def link_duplicates(folder):
    """Makes identical files below folder hard links of one another."""
    seen = {}
    for base, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as data:
                key = (os.path.getsize(path), hashlib.sha256(data.read()).digest())
            first = seen.setdefault(key, path)
            if first != path:
                os.unlink(path)
                os.link(first, path)


def open_to_all(path):
    """Whether every user can read below path (the sandboxes' users)."""
    while True:
        if not os.stat(path).st_mode & 0o001:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def build_locales(folder, entries):
    """Builds every locale into folder/locales; {name: why not built}."""
    locpath = os.path.join(folder, "locales")
    sources = os.path.join(folder, "sources")
    os.makedirs(locpath, exist_ok=True)
    os.makedirs(sources, exist_ok=True)
    deadline = time.monotonic() + GENERATE_DEADLINE
    workers = max(1, min(cores(), 16))
    # The locales written out in full first, so that they are there
    # whatever the deadline leaves out.
    wanted = {name for name, _, _ in EXACT}
    ordered = sorted(entries, key=lambda entry: entry[0] not in wanted)
    failures = {}
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = {pool.submit(generate, locpath, sources, name, charmap, deadline): name
                   for name, charmap in ordered}
        for future, name in futures.items():
            problem = future.result()
            if problem:
                failures[name] = problem
    shutil.rmtree(sources, ignore_errors=True)
    return failures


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


class LocaleStampTest(testcase.TavolinTestCase):
    @classmethod
    def setUpClass(cls):
        cls.failures = {}
        cls.entries = []
        if shutil.which("localedef") is None or not os.path.exists(SUPPORTED):
            return
        cls.entries = supported()
        cls.locpath, cls.failures = cls.built_locales()
        if not open_to_all(cls.locpath):
            # The sandboxes' users cannot read there (a build folder in
            # /root): a copy they can read, for this run.
            copy = tempfile.mkdtemp(prefix="tavolin-locales-")
            cls.addClassCleanup(shutil.rmtree, copy, ignore_errors=True)
            os.chmod(copy, 0o755)
            subprocess.run(["cp", "-a", cls.locpath, os.path.join(copy, "locales")], check=True)
            cls.locpath = os.path.join(copy, "locales")

    @classmethod
    def built_locales(cls):
        """(LOCPATH, failures): from the cache where it has them, else built
        (and kept there when every locale was tried in time)."""
        cache = os.environ.get("TAVOLIN_LOCALE_CACHE")
        if not cache:
            folder = tempfile.mkdtemp(prefix="tavolin-locales-")
            os.chmod(folder, 0o755)
            cls.addClassCleanup(shutil.rmtree, folder, ignore_errors=True)
            return os.path.join(folder, "locales"), build_locales(folder, cls.entries)
        os.makedirs(cache, exist_ok=True)
        kept = os.path.join(cache, cache_key())
        if not os.path.exists(os.path.join(kept, "failures.json")):
            building = tempfile.mkdtemp(prefix="building-", dir=cache)
            os.chmod(building, 0o755)
            failures = build_locales(building, cls.entries)
            if NOT_IN_TIME in failures.values():
                cls.addClassCleanup(shutil.rmtree, building, ignore_errors=True)
                return os.path.join(building, "locales"), failures
            link_duplicates(os.path.join(building, "locales"))
            with open(os.path.join(building, "failures.json"), "w") as out:
                json.dump(failures, out, indent=1, sort_keys=True)
            try:
                os.rename(building, kept)
            except OSError:  # another run kept them first
                shutil.rmtree(building, ignore_errors=True)
            # Locales of an older list or localedef are not used again.
            for name in os.listdir(cache):
                if name != os.path.basename(kept) and not name.startswith("building-"):
                    shutil.rmtree(os.path.join(cache, name), ignore_errors=True)
        with open(os.path.join(kept, "failures.json")) as source:
            return os.path.join(kept, "locales"), json.load(source)

    def setUp(self):
        if not self.entries:
            self.skipTest("localedef or %s is missing (Debian package locales)" % SUPPORTED)
        programs.require_faketime(self)

    def sandbox_env(self, sandbox, name, variable):
        # The clock stands at the moment: the first line's stamp is exact
        # however long the start takes.
        env = sandbox.env(fast=False, extra={
            "LD_PRELOAD": programs.faketime_library(), "FAKETIME": MOMENT,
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
            line = programs.wait_until(first_line, what="the first log line in " + name)
        finally:
            program.kill_group()
        self.assertTrue(line.startswith(BEGUN), line)
        return line[len(BEGUN):]

    def new_sandbox(self):
        sandbox = Sandbox(self)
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
