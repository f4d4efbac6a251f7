#!/usr/bin/env python3
"""A long run of the real program: 20 entries due every minute, under
libfaketime, for a given number of hours of program time.

Checked, tick by tick: the 20 launch lines of every tick stand in the log in
slot order, no tick is missing or doubled (consecutive ticks lie about one
program minute apart), every launch reached its program exactly once (each
job appends its slot number to a record file), no launched program is left
as a zombie of tavolin, and the open descriptors and the resident memory of
the program are flat from the first hour to the last.

    soak.py --binary build/tavolin [--hours 24] [--rate 600]

Prints the figures and exits 0 when every check holds, 1 otherwise, and 77
(skipped) when libfaketime is not installed.
"""

import argparse
import datetime
import glob
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import loglines  # noqa: E402
import procs  # noqa: E402
import programs  # noqa: E402
import texts  # noqa: E402
import userplaces  # noqa: E402

SLOTS = 20
FAKE_START = datetime.datetime(1997, 3, 7, 14, 5, 9)
SKIPPED = 77
SOAK_MARK = "TAVOLIN_SOAK"
# Real seconds an ended job may stay a zombie while the program runs on.
ZOMBIE_GRACE = 5.0

# Resident memory may move a little with the allocator's moods; growth
# beyond this between the first hour and the last is a leak.
RSS_SLACK_KB = 2048
RSS_SLACK_RATIO = 0.10

START_PREFIXES = [prefix.encode() for prefix in texts.START_LINES]
LAST_OF_A_TICK = texts.entry_ok(SLOTS).encode()
LAUNCH_ERRORS = {texts.entry_error(slot) for slot in range(1, texts.SLOTS + 1)}


def parse(raw):
    """A line of the log, parsed; None where it is not a line of the catalogue."""
    try:
        return loglines.LogLine(raw)
    except AssertionError:
        return None


# ---------------------------------------------------------------------------
# The process, seen from /proc


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# ---------------------------------------------------------------------------
# The log, read as it grows


class LogReader:
    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.lines = []

    def poll(self):
        try:
            with open(self.path, "rb") as log:
                log.seek(self.offset)
                data = log.read()
        except FileNotFoundError:
            return
        end = data.rfind(b"\r\n")
        if end < 0:
            return
        self.lines.extend(data[:end].split(b"\r\n"))
        self.offset += end + 2

    def ticks_done(self):
        """Ticks whose 20th launch line is in."""
        return sum(1 for line in self.lines if line.startswith(LAST_OF_A_TICK))


def check_log(lines, problems):
    """The launch ticks of the log, as lists of (slot, time); problems are
    appended for every line out of place."""
    if [l[:len(p)] for l, p in zip(lines, START_PREFIXES)] != START_PREFIXES:
        problems.append("the log does not begin with the four start lines: %r" % lines[:4])
    ticks = []
    current = []
    for number, raw in enumerate(lines[4:], start=5):
        line = parse(raw)
        slot = loglines.entry_slot(line) if line else None
        if slot is None or line.prefix != texts.entry_ok(slot):
            problems.append("line %d is not a launch line: %r" % (number, raw))
            continue
        expected = len(current) + 1
        if slot != expected:
            problems.append("line %d: entry %d where entry %d was due" % (number, slot, expected))
            if slot == 1:
                ticks.append(current)
                current = []
            else:
                continue
        current.append((slot, line.when))
        if len(current) == SLOTS:
            ticks.append(current)
            current = []
    return ticks, current


# ---------------------------------------------------------------------------


def run(args):
    library = programs.faketime_library()
    if library is None:
        print("soak: skipped, libfaketime is not installed (Debian package libfaketime)")
        return SKIPPED

    root = os.path.realpath(tempfile.mkdtemp(prefix="tavolin-soak-"))
    code = 1
    try:
        code = soak_in(args, library, root)
    finally:
        # A failed run (a check that does not hold, or the soak's own error)
        # keeps its files for a look.
        if code == SKIPPED or (code == 0 and not args.keep):
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("soak: files kept in %s" % root)
    if code == 0:
        print("soak: OK")
    return code


def soak_in(args, library, root):
    """The run in the folder root: SKIPPED, 0 or 1."""
    total_ticks = int(round(args.hours * 60))
    app = os.path.join(root, "app")
    run_dir = os.path.join(root, "run")
    home = os.path.join(root, "home")
    for folder in (app, home, os.path.join(root, "tmp")):
        os.makedirs(folder)
    os.mkdir(run_dir, 0o700)
    exe = os.path.join(app, "tavolin")
    shutil.copy2(args.binary, exe)
    log_path = os.path.join(app, "tavolin.log")
    record_path = os.path.join(root, "launches.rec")
    job = programs.write_helper(os.path.join(HERE, "job.sh"), os.path.join(root, "job"),
                                RECORD=shlex.quote(record_path))
    with open(os.path.join(app, "cronfile.tab"), "w") as cron:
        for slot in range(1, SLOTS + 1):
            cron.write("1 %s %d\n" % (job, slot))

    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "TZ": "UTC",
        "LC_ALL": "C",
        "LANG": "C",
        "XDG_RUNTIME_DIR": run_dir,
        "TMPDIR": os.path.join(root, "tmp"),
        "QT_QPA_PLATFORM": "offscreen",
        "LD_PRELOAD": library,
        "FAKETIME": "@%s x%d" % (FAKE_START.strftime("%Y-%m-%d %H:%M:%S"), args.rate),
        SOAK_MARK: root,
    }
    for key in procs.PASSED_ON:
        if key in os.environ:
            env[key] = os.environ[key]
    # The one-copy places of its own, as every test copy has them.
    places = userplaces.Places(types.SimpleNamespace(root=root, run=run_dir, home=home))
    try:
        return soak_as(args, places, exe, env, log_path, record_path, total_ticks)
    finally:
        # Every process the sandbox's user has left and its folders go,
        # whatever became of the run.
        places.remove()


def soak_as(args, places, exe, env, log_path, record_path, total_ticks):
    """The program started and watched in the sandbox of places, its log and
    records checked: SKIPPED, 0 or 1."""
    root = places.owner.root
    try:
        preexec = places.preexec()
    except userplaces.Unavailable as reason:
        print("soak: skipped, %s" % reason)
        return SKIPPED
    out = open(os.path.join(root, "out.txt"), "wb")
    started = time.monotonic()
    program = subprocess.Popen([exe], env=env, cwd=root, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=out, start_new_session=True, preexec_fn=preexec)
    pid = program.pid
    log = LogReader(log_path)
    samples = []  # (ticks done, fds, rss KB, zombie children, real time)
    tables = []  # the descriptors of each sample
    problems = []
    # A generous bound: the whole run at a tenth of the planned speed.
    deadline = started + 30 + total_ticks * 60.0 / args.rate * 10
    try:
        while True:
            log.poll()
            done = log.ticks_done()
            if program.poll() is not None:
                problems.append("tavolin ended early with code %r" % program.returncode)
                break
            try:
                zombies = frozenset(child for child, state in procs.children(pid) if state == "Z")
                fds = procs.open_fds(pid)
                samples.append((done, len(fds), rss_kb(pid), zombies, time.monotonic()))
                tables.append(fds)
            except OSError:
                pass
            if done >= total_ticks:
                # The program is idle now, between ticks: every job that has
                # ended must be collected while its event loop runs on.
                left = procs.zombies_staying(pid, ZOMBIE_GRACE)
                if left:
                    problems.append("zombie children still there %.0f s after the last tick: %r"
                                    % (ZOMBIE_GRACE, sorted(left)))
                break
            if time.monotonic() > deadline:
                problems.append("only %d of %d ticks after %.0f s" %
                                (done, total_ticks, time.monotonic() - started))
                break
            time.sleep(0.05)
    finally:
        if program.poll() is None:
            os.kill(pid, signal.SIGTERM)
            try:
                program.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(pid, signal.SIGKILL)
                program.wait()
        out.close()
    elapsed = time.monotonic() - started

    # Every launched job finishes within moments; wait for the last ones.
    # The SIGTERM may have come while the program held libfaketime's
    # semaphore (see procs).
    procs.release_faketime(pid)
    left = procs.wait_none_marked(SOAK_MARK, root, 30)
    procs.remove_faketime_names(pid)
    if left:
        problems.append("launched jobs still run 30 s after the end: %s" %
                        "; ".join(procs.describe(job) for job in left))
    log.poll()
    ticks, partial = check_log(log.lines, problems)
    launches = sum(len(t) for t in ticks) + len(partial)
    def read_records():
        try:
            with open(record_path, "rb") as rec:
                return rec.read().split(b"\n")[:-1]
        except FileNotFoundError:
            return []
    records = read_records()

    # Launches against the records: every slot as often as the log says.
    per_slot_log = [0] * (SLOTS + 1)
    for tick in ticks + [partial]:
        for slot, _ in tick:
            per_slot_log[slot] += 1
    per_slot_rec = [0] * (SLOTS + 1)
    for record in records:
        try:
            per_slot_rec[int(record)] += 1
        except (ValueError, IndexError):
            problems.append("garbled record %r" % record)
    # The run is ended wherever it is: the launch that was under way may be
    # recorded without its line.
    cut_short = len(partial) + 1
    for slot in range(1, SLOTS + 1):
        if slot == cut_short and per_slot_rec[slot] == per_slot_log[slot] + 1:
            continue
        if per_slot_log[slot] != per_slot_rec[slot]:
            problems.append("entry %d: %d launch lines but %d launches recorded" %
                            (slot, per_slot_log[slot], per_slot_rec[slot]))

    if len(ticks) < total_ticks:
        problems.append("%d complete ticks, %d wanted" % (len(ticks), total_ticks))

    # Ticks a minute apart in program time: none skipped, none doubled.
    starts = [tick[0][1] for tick in ticks]
    gaps = [(b - a).total_seconds() for a, b in zip(starts, starts[1:])]
    spans = [(tick[-1][1] - tick[0][1]).total_seconds() for tick in ticks]
    for number, gap in enumerate(gaps, start=2):
        if not 30 <= gap <= 90:
            problems.append("tick %d came %.0f program seconds after the one before" %
                            (number, gap))
    program_time = (starts[-1] - FAKE_START).total_seconds() / 3600 if starts else 0

    # Descriptors, memory and zombies, first hour against last hour. A run
    # of one hour compares its first and its last ten minutes.
    window = min(60, max(1, total_ticks // 6))
    first = [s for s in samples if 1 <= s[0] <= window]
    last = [s for s in samples if s[0] >= total_ticks - window]
    # A job that has ended stays a zombie until the event loop gets to its
    # pidfd, which under load may be only after the tick's 20 starts. It is
    # left behind when the program has finished two more ticks since it was
    # first seen (its event loop ran) and a generous moment has passed.
    zombie_samples = [s for s in samples if s[3]]
    first_seen = {}
    lingering = set()
    for sample in samples:
        for zombie in sample[3]:
            done, moment = first_seen.setdefault(zombie, (sample[0], sample[4]))
            if sample[0] >= done + 2 and sample[4] - moment >= ZOMBIE_GRACE:
                lingering.add(zombie)
    if lingering:
        problems.append("zombie children left behind: %r" % sorted(lingering))
    # A sample taken during a start also sees the start's two pipes, so the
    # descriptors at rest are the fewest of a window; the memory is taken as
    # the median of a window.
    figures = {}
    if first and last:
        figures = {
            "fds_first": min(s[1] for s in first), "fds_last": min(s[1] for s in last),
            "fds_first_max": max(s[1] for s in first), "fds_last_max": max(s[1] for s in last),
            "rss_first": int(statistics.median(s[2] for s in first)),
            "rss_last": int(statistics.median(s[2] for s in last)),
        }
        if figures["fds_last"] > figures["fds_first"]:
            def at_rest(window):
                fewest = min(s[1] for s in window)
                return next(tables[samples.index(s)] for s in window if s[1] == fewest)
            before, after = at_rest(first), at_rest(last)
            problems.append("open descriptors at rest grew from %d to %d: %r" %
                            (figures["fds_first"], figures["fds_last"],
                             sorted((fd, target) for fd, target in after.items()
                                    if before.get(fd) != target)))
        allowed = figures["rss_first"] * (1 + RSS_SLACK_RATIO) + RSS_SLACK_KB
        if figures["rss_last"] > allowed:
            problems.append("resident memory grew from %d KB to %d KB" %
                            (figures["rss_first"], figures["rss_last"]))
    else:
        problems.append("no samples of the first or the last hour")

    print("soak: %d ticks (%.1f hours of program time) at x%d in %.1f s real" %
          (len(ticks), program_time, args.rate, elapsed))
    errors = sum(1 for line in map(parse, log.lines) if line and line.prefix in LAUNCH_ERRORS)
    print("soak: %d launch lines, %d launches recorded, %d launch errors" %
          (launches, len(records), errors))
    if gaps:
        print("soak: ticks apart by %.0f to %.0f program seconds (median %.0f)" %
              (min(gaps), max(gaps), statistics.median(gaps)))
        print("soak: the 20 launches of a tick took %.0f ms real in the median, %.0f at most "
              "(a tick comes every %.0f ms)" %
              (statistics.median(spans) * 1000 / args.rate, max(spans) * 1000 / args.rate,
               60000 / args.rate))
    if figures:
        first_text = "in ticks 1-%d" % window
        last_text = "in ticks %d-%d" % (total_ticks - window, total_ticks)
        print("soak: open descriptors at rest %d %s, %d %s (up to %d and %d during starts)" %
              (figures["fds_first"], first_text, figures["fds_last"], last_text,
               figures["fds_first_max"], figures["fds_last_max"]))
        print("soak: resident memory (median) %d KB %s, %d KB %s" %
              (figures["rss_first"], first_text, figures["rss_last"], last_text))
    print("soak: %d samples of the process; %d caught a start's helper between its exit and "
          "its reaping, %d zombies stayed" % (len(samples), len(zombie_samples), len(lingering)))
    if problems:
        for problem in problems[:30]:
            print("soak: FAIL: %s" % problem)
        if len(problems) > 30:
            print("soak: ... and %d more" % (len(problems) - 30))
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the built tavolin program")
    parser.add_argument("--hours", type=float, default=24, help="hours of program time")
    # At x600 a program minute lasts 100 ms real; the 20 launches of a tick
    # take about 10 ms of it. A slow or loaded machine may want less.
    parser.add_argument("--rate", type=int, default=600,
                        help="how much faster than real time the program's clock runs")
    parser.add_argument("--keep", action="store_true", help="keep the files of the run")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        parser.error("%s is not an executable file" % args.binary)
    sys.exit(run(args))


if __name__ == "__main__":
    main()
