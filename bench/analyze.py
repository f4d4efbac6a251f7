#!/usr/bin/env python3
"""Turns the raw data of bench/run.sh (its folder OUT) into one Markdown table.

    analyze.py OUT
"""
import glob
import os
import re
import statistics
import sys

OUT = sys.argv[1]
SETTLE_S = os.environ.get("BENCH_SETTLE", "3")
MIN_NS = 60_000_000_000


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def stats(values):
    """(median, min, max) or None."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(s, digits=1, unit=""):
    if s is None:
        return "n/a"
    med, lo, hi = s
    if lo == hi:
        return f"{med:.{digits}f}{unit}"
    return f"{med:.{digits}f}{unit} [{lo:.{digits}f}–{hi:.{digits}f}]"


def ratio(a, b, digits=2):
    if a is None or b is None or b[0] == 0:
        return "n/a"
    return f"{a[0] / b[0]:.{digits}f}×"


def verdict(ok):
    return "n/a" if ok is None else ("yes" if ok else "**no**")


# --- memory -------------------------------------------------------------------

# "PROGRAM PLATFORM RUN rss pss anon private_clean private_dirty ALONE
# ALONE_ANON ALONE_FILE OURS FOREIGN TRIES", kB; run 0 is the warm-up. ALONE:
# resident pages no other process of the bench maps (bench/uss.py; n/a
# without root); FOREIGN: processes not of the bench that mapped the program's
# Qt while it was read; TRIES: 2 or 3 when a start was made again because the
# font caches were written during it.
mem = {}
for line in (read(os.path.join(OUT, "memory.txt")) +
             read(os.path.join(OUT, "memory-cron.txt"))).splitlines():
    parts = line.split()
    if len(parts) < 14:
        continue
    prog, platform, run, rss, pss, anon, pclean, pdirty, alone, _, _, _, foreign, tries = \
        parts[:14]
    if prog != "cron" and int(run) == 0:
        continue
    mem.setdefault((prog, platform), []).append(
        dict(rss=int(rss) / 1024, pss=int(pss) / 1024, anon=int(anon) / 1024,
             private=(int(pclean) + int(pdirty)) / 1024,
             alone=None if alone == "n/a" else int(alone) / 1024, foreign=int(foreign),
             tries=int(tries)))


def mem_runs(prog, platform):
    return mem.get((prog, platform), [])


def mem_stat(prog, platform, key):
    return stats([m[key] for m in mem_runs(prog, platform)])


# --- watcher reports ------------------------------------------------------------

def watch_report(path):
    r = {"lines": {}}
    for line in read(path).splitlines():
        parts = line.split(" ", 2)
        if parts[0] in ("exec", "map", "cpu"):
            r[parts[0]] = int(parts[1])
        elif parts[0] == "pid":
            r["pid"] = int(parts[1])
        elif parts[0] == "line":
            text = parts[2]
            for prefix in ("Tavolin program was begun at ", "Launched cron at "):
                if text.startswith(prefix):
                    r["lines"][prefix] = int(parts[1])
        elif parts[0] == "timeout":
            r["timeout"] = True
    return r


def map_times(name, cpu=False):
    """{run: exec → window mapped (ms)}, or the CPU time used by then;
    warm-up left out."""
    out = {}
    for path in glob.glob(os.path.join(OUT, "runs", f"start-{name}-*.watch")):
        run = int(re.search(r"-(\d+)\.watch$", path).group(1))
        r = watch_report(path)
        if run > 0 and "exec" in r and "map" in r:
            if not cpu:
                out[run] = (r["map"] - r["exec"]) / 1e6
            elif r.get("cpu", -1) >= 0:
                out[run] = r["cpu"] / 1e6
    return out


def paired_ratio(a, b):
    """Median [min–max] of a/b run by run: Tavolin and the floor start one
    after the other in each round, so a drift of the machine's speed cancels."""
    return stats([a[r] / b[r] for r in a if r in b and b[r] > 0])


def startup(name):
    to_map, to_line, to_cron = [], [], []
    for path in glob.glob(os.path.join(OUT, "runs", f"start-{name}-*.watch")):
        run = int(re.search(r"-(\d+)\.watch$", path).group(1))
        if run == 0:  # warm-up
            continue
        r = watch_report(path)
        if "exec" not in r:
            continue
        if "map" in r:
            to_map.append((r["map"] - r["exec"]) / 1e6)
        if "Tavolin program was begun at " in r["lines"]:
            to_line.append((r["lines"]["Tavolin program was begun at "] - r["exec"]) / 1e6)
        if "Launched cron at " in r["lines"]:
            to_cron.append((r["lines"]["Launched cron at "] - r["exec"]) / 1e6)
    return stats(to_map), stats(to_line), stats(to_cron), len(to_map)


# --- stamps ---------------------------------------------------------------------

def stamps(path):
    out = []
    for line in read(path).splitlines():
        parts = line.split()
        if len(parts) == 2:
            out.append((parts[0], int(parts[1])))
    return out


def clusters(times, gap_ns=10_000_000_000):
    """Groups sorted times into runs separated by more than gap_ns."""
    groups = []
    for t in sorted(times):
        if groups and t - groups[-1][-1] <= gap_ns:
            groups[-1].append(t)
        else:
            groups.append([t])
    return groups


def bursts(path):
    """Spread (ms) of each burst of 20 tagged "B.I"."""
    by = {}
    for tag, t in stamps(path):
        by.setdefault(tag.split(".")[0], []).append(t)
    return [(max(v) - min(v)) / 1e6 for v in by.values() if len(v) == 20]


def calls(path):
    out = {}
    for line in read(path).splitlines():
        parts = line.split()
        if parts and parts[0] == "call" and parts[2:3] != ["none"]:  # none: no journal
            out[parts[1]] = tuple(float(x) / 1000 for x in parts[2:5])  # ms
    return out


def tick_offsets(name):
    """Offsets (ms) of the ticks of a timer copy from its start + n × 60 s."""
    ref = watch_report(os.path.join(OUT, "runs", f"{name}.watch"))["lines"].get(
        "Launched cron at ")
    found = []
    if ref is not None:
        for g in clusters([t for _, t in stamps(os.path.join(OUT, "runs", name,
                                                                 "stamps.txt"))]):
            n = round((g[0] - ref) / MIN_NS)
            found.append((n, (g[0] - ref - n * MIN_NS) / 1e6))
    return found


# Tavolin's timer copy: 20 entries of interval 1.
timer = watch_report(os.path.join(OUT, "runs", "timer.watch"))
timer_ref = timer["lines"].get("Launched cron at ")
ticks = [g for g in clusters([t for _, t in stamps(os.path.join(OUT, "runs", "timer",
                                                                 "stamps.txt"))])]
ticks_full = [g for g in ticks if len(g) == 20]
tick_spread = stats([(g[-1] - g[0]) / 1e6 for g in ticks_full])
tick_per_launch = stats([(g[-1] - g[0]) / 1e6 / 19 for g in ticks_full])
offsets = tick_offsets("timer")
offset_stat = stats([o for _, o in offsets])
# Drift: the Theil–Sen slope (median of the slopes of all pairs of ticks), so
# that one late tick does not pass for a trend.
drift = None
if len(offsets) >= 2:
    drift = statistics.median((o2 - o1) / (n2 - n1) for i, (n1, o1) in enumerate(offsets)
                              for n2, o2 in offsets[i + 1:] if n2 != n1)
timer_minutes = (ticks[-1][0] - timer_ref) / MIN_NS if ticks and timer_ref else 0


# The same copy beside it while processes flood its one-copy socket.
flooded_offsets = tick_offsets("flooded")
flood_counts = [int(x) for x in read(os.path.join(OUT, "flood.txt")).split() if x.isdigit()]

# The 1 GiB cron file of one line: Tavolin's reader and plain read() calls.
reader_ms = {}
for line in read(os.path.join(OUT, "reader.txt")).splitlines():
    parts = line.split()
    if len(parts) == 2:
        reader_ms[parts[0]] = float(parts[1])

# cron: 20 jobs every minute.
cron_info = read(os.path.join(OUT, "cron.txt")).split()
cron_skipped = not cron_info or cron_info[0] == "skipped"
cron_by_minute = {}
for _, t in stamps(os.path.join(OUT, "cron-stamps.txt")):
    cron_by_minute.setdefault(t // MIN_NS, []).append(t)
cron_full = {m: sorted(v) for m, v in cron_by_minute.items() if len(v) == 20}
cron_spread = stats([(v[-1] - v[0]) / 1e6 for v in cron_full.values()])
cron_per_launch = stats([(v[-1] - v[0]) / 1e6 / 19 for v in cron_full.values()])
cron_offset = stats([(v[0] - m * MIN_NS) / 1e6 for m, v in cron_full.items()])

# Bare starts.
small_calls = calls(os.path.join(OUT, "spawn-small", "calls.out"))
ballast_calls = calls(os.path.join(OUT, "spawn-ballast", "calls.out"))
ballast_mb = read(os.path.join(OUT, "spawn-ballast", "mb")).strip() or "?"


def burst_stat(folder, method):
    return stats([s / 19 for s in bursts(os.path.join(OUT, folder, f"burst-{method}.txt"))])


bare = burst_stat("spawn-small", "posix_spawn")
gsmall = burst_stat("spawn-small", "g_spawn_async")
gballast = burst_stat("spawn-ballast", "g_spawn_async")
pballast = burst_stat("spawn-ballast", "posix_spawn+")

# --- wakeups ----------------------------------------------------------------------

wake = {}
ended = set()
for line in read(os.path.join(OUT, "wake.txt")).splitlines():
    kind, name, platform, c0, t0, c1, t1, threads = line.split()[:8]
    minutes = (int(t1) - int(t0)) / MIN_NS
    key = (kind, platform if platform in ("offscreen", "xcb", "wayland") else "")
    if int(threads) == 0:
        # Gone before the count ended (a second copy of the same user ends at
        # once): no figure, and the row says so.
        ended.add(key)
        continue
    wake.setdefault(key, []).append(((int(c1) - int(c0)) / minutes, int(threads), minutes))


def wake_stat(kind, platform):
    return stats([w[0] for w in wake.get((kind, platform), [])])


def wake_cell(kind, platform, digits=2):
    s = wake_stat(kind, platform)
    if (kind, platform) in ended:
        return ("ended early" if s is None else fmt(s, digits) + ", some ended early")
    return fmt(s, digits)


def wake_minutes(kinds=("stopped", "running", "floor")):
    ms = [w[2] for (k, _), ws in wake.items() if k in kinds for w in ws]
    return min(ms) if ms else 0


def threads(kind, platform):
    ts = sorted({w[1] for w in wake.get((kind, platform), [])})
    return "/".join(str(t) for t in ts) or "?"


# --- the table ----------------------------------------------------------------------

rows = []


def row(measure, tav, floor, cron, rat, target, ok):
    rows.append(f"| {measure} | {tav} | {floor} | {cron} | {rat} | {target} | {verdict(ok)} |")



TARGET = 1.05
PLATFORM_NAMES = {"xcb": "X11", "wayland": "Wayland"}
wayland_info = read(os.path.join(OUT, "wayland.txt")).split()
wayland_on = bool(wayland_info) and wayland_info[0] == "sway"
platforms = ["xcb"] + (["wayland"] if wayland_on else [])


def ratio_ok(t, f):
    return None if not (t and f) else t[0] <= TARGET * f[0]


for platform in platforms:
    pname = PLATFORM_NAMES[platform]
    for key, label, target in (
            ("alone", "private clean+dirty, no other process of the bench mapping it",
             f"≤ {TARGET}× floor"),
            ("private", "private clean+dirty as smaps_rollup counts it", ""),
            ("anon", "anonymous", ""), ("pss", "PSS", "")):
        t, f = mem_stat("tavolin", platform, key), mem_stat("floor", platform, key)
        n = len(mem_runs("tavolin", platform))
        row(f"Memory, {label} (MiB), {pname}, idle, 20 entries ({n} runs)", fmt(t, 2),
            fmt(f, 2), "", ratio(t, f), target, ratio_ok(t, f) if target else None)
    t_map, t_line, t_cron, n_runs = startup(f"tavolin-{platform}")
    f_map, _, _, _ = startup(f"floor-{platform}")
    pair = paired_ratio(map_times(f"tavolin-{platform}"), map_times(f"floor-{platform}"))
    row(f"Start-up, exec → window mapped (ms), {pname} ({n_runs} runs; ratio run by run)",
        fmt(t_map), fmt(f_map), "", fmt(pair, 2, "×"), f"≤ {TARGET}× floor",
        None if pair is None else pair[0] <= TARGET)
    t_cpu, f_cpu = map_times(f"tavolin-{platform}", True), map_times(f"floor-{platform}", True)
    row(f"Start-up, CPU time used by the window mapped (ms), {pname} (info)",
        fmt(stats(list(t_cpu.values()))), fmt(stats(list(f_cpu.values()))), "",
        fmt(paired_ratio(t_cpu, f_cpu), 2, "×"), "", None)
    row(f"Start-up, exec → start line in log (ms), {pname}", fmt(t_line), "", "", "", "", None)
    row(f"Start-up, exec → \"Launched cron at\" (ms), {pname}", fmt(t_cron), "", "", "", "",
        None)
if not wayland_on:
    row("Wayland (sway headless)", "skipped: " + " ".join(wayland_info[1:]), "", "", "", "",
        None)
c = mem_stat("cron", "-", "private")
row("Memory, private clean+dirty (MiB), cron, idle", "", "", fmt(c, 2), "", "", None)

WAKE_PLATFORMS = ("offscreen", "xcb") + (("wayland",) if wayland_on else ())
for platform in WAKE_PLATFORMS:
    s = wake_stat("stopped", platform)
    row(f"Wakeups/min, scheduler stopped ({platform}, {threads('stopped', platform)} thr.)",
        wake_cell("stopped", platform), "", "", "", "0", None if s is None else s[0] < 0.5)
for platform in WAKE_PLATFORMS:
    s, f = wake_stat("running", platform), wake_stat("floor", platform)
    c = wake_stat("cron-idle", "") if platform == "offscreen" else None
    row(f"Wakeups/min, scheduler running, none due ({platform})", wake_cell("running", platform),
        "" if f is None else f"{fmt(f, 2)} (60 s timer)",
        (fmt(c, 2) + " (no jobs)") if c else "", "", "1 (as cron)",
        None if s is None else s[0] <= 1.5)
s, c = wake_stat("launching", "offscreen"), wake_stat("cron", "")
row("Wakeups/min, 20 launches a minute (info)", fmt(s, 1), "", fmt(c, 1), "", "", None)

cron_cell = (lambda v, d=1: fmt(v, d)) if not cron_skipped else (lambda v, d=1: "skipped")
row(f"Tick cost: first → last of 20 launches (ms, {len(ticks_full)} ticks)",
    fmt(tick_spread, 1), "", cron_cell(cron_spread), ratio(tick_spread, cron_spread)
    + " cron", "", None)
row("Launch cost: UI thread per launch (ms)", fmt(tick_per_launch, 2),
    f"{fmt(bare, 3)} (posix_spawn)", cron_cell(cron_per_launch, 2),
    ratio(tick_per_launch, bare, 1), "≤ 2× bare spawn",
    None if not (tick_per_launch and bare) else tick_per_launch[0] <= 2 * bare[0])
row("  g_spawn_async as Tavolin calls it, small process (ms)", "", fmt(gsmall, 3), "",
    ratio(gsmall, bare, 1), "", None)
row(f"  g_spawn_async as Tavolin calls it, {ballast_mb} MiB touched (ms)", "", fmt(gballast, 3),
    "", ratio(gballast, bare, 1), "", None)
row(f"  posix_spawn with the same contract, {ballast_mb} MiB touched (ms)", "", fmt(pballast, 3),
    "", ratio(pballast, bare, 1), "", None)
# An entry's launch as it is with a journal: its stream, and the end record
# when the job is reaped; single calls, side by side with the bare one.
bare_call = small_calls.get("posix_spawn")
journal_call = small_calls.get("posix_spawn+journal")
row("  with the journal stream and the end record, single calls (ms)",
    fmt(journal_call, 3) if journal_call else "no journal", f"{fmt(bare_call, 3)} (posix_spawn)",
    "", ratio(journal_call, bare_call, 2), "≤ 2× bare spawn",
    None if not (journal_call and bare_call) else journal_call[0] <= 2 * bare_call[0])

max_abs = max((abs(o) for _, o in offsets), default=None)
row(f"Timer: tick offset from start + n×60 s (ms, {len(offsets)} ticks, "
    f"{timer_minutes:.0f} min)", fmt(offset_stat, 2), "",
    (cron_cell(cron_offset, 0) + " after :00") if not cron_skipped else "skipped", "",
    "every tick ≤ 5 ms", None if max_abs is None else max_abs <= 5)
jitter = (max(o for _, o in offsets) - min(o for _, o in offsets)) if offsets else None
trend = None if drift is None else abs(drift) * (len(offsets) - 1)
row("Timer: drift (ms per tick, Theil–Sen slope)",
    "n/a" if drift is None else f"{drift:+.2f} (jitter {jitter:.1f})", "", "", "",
    "none: trend within max(5 ms, jitter)",
    None if drift is None else trend <= max(5.0, jitter))

# The ticks count only if the flood reached the socket: no counts (flood.txt
# empty) or none but zeros (the socket never appeared) is no flood at all.
flood_max = max((abs(o) for _, o in flooded_offsets), default=None)
flood_made = sum(flood_counts)
flood_ok = None if flood_max is None else flood_made > 0 and flood_max <= 100
flood_cell = fmt(stats([o for _, o in flooded_offsets]), 2)
if flood_max is not None and not flood_made:
    flood_cell += (" (not flooded: no connection made)" if flood_counts else
                   " (not flooded: no counts in flood.txt)")
row(f"Timer while {len(flood_counts)} processes flood the one-copy socket: tick offset (ms, "
    f"{len(flooded_offsets)} ticks, {flood_made / 1e6:.1f} M connections)",
    flood_cell, fmt(offset_stat, 2) + " (no flood)", "", "",
    "every tick ≤ 100 ms", flood_ok)
reader_t, read_t = reader_ms.get("reader"), reader_ms.get("read")
row("Reading a 1 GiB cron file of one line (ms, best of 5)",
    "n/a" if reader_t is None else f"{reader_t:.0f}",
    "n/a" if read_t is None else f"{read_t:.0f} (read() alone)", "", 
    "n/a" if not reader_t or not read_t else f"{reader_t / read_t:.2f}×",
    "< 1000 ms", None if reader_t is None else reader_t < 1000)


def slack(method):
    vals = []
    for line in read(os.path.join(OUT, f"slack-{method}.txt")).splitlines():
        parts = line.split()
        if len(parts) == 2:
            vals.append(float(parts[1]))
    return stats(vals), len(vals)


for method, label in (("poll", "poll() for 60000 ms, small process"),
                      ("timerfd", "periodic timerfd, small process")):
    st, n = slack(method)
    row(f"  control: {label}, lateness (ms, {n} waits)", "", fmt(st, 2), "", "", "", None)

# tavolin-check --log: "NAME RUN WALL_MS CPU_MS MAXRSS_KB", run 0 the warm-up.
logread = {}
for line in read(os.path.join(OUT, "logread.txt")).splitlines():
    name, run, wall, cpu, rss = line.split()
    if int(run) > 0:
        logread.setdefault(name, []).append((int(run), float(wall), float(cpu), int(rss) / 1024))
log_size = read(os.path.join(OUT, "logread-size.txt")).split()
if logread:
    big_bytes, big_lines = (int(log_size[0]), int(log_size[1])) if log_size else (0, 0)
    label = f"{big_bytes / 1e6:.0f} MB log, {big_lines / 1e6:.1f} M lines"
    walls = {n: {r: w for r, w, _, _ in v} for n, v in logread.items()}
    chk, wc = stats(list(walls.get("check-big", {}).values())), \
        stats(list(walls.get("wc-big", {}).values()))
    LOG_TARGET_MS = 500
    row(f"tavolin-check --log, {label}: wall (ms, {len(walls.get('check-big', {}))} runs; "
        "floor: wc -l)", fmt(chk), fmt(wc), "",
        fmt(paired_ratio(walls.get("check-big", {}), walls.get("wc-big", {})), 1, "×"),
        f"≤ {LOG_TARGET_MS} ms (well under 1 s)", None if chk is None else chk[0] <= LOG_TARGET_MS)
    cpu = {n: stats([c for _, _, c, _ in v]) for n, v in logread.items()}
    row(f"tavolin-check --log, {label}: CPU time (ms, info)", fmt(cpu.get("check-big")),
        fmt(cpu.get("wc-big")), "", ratio(cpu.get("check-big"), cpu.get("wc-big"), 1), "", None)
    rss = {n: stats([m for _, _, _, m in v]) for n, v in logread.items()}
    big_rss, small_rss = rss.get("check-big"), rss.get("check-small")
    row(f"tavolin-check --log: max resident memory (MiB), {label} (beside: the same on a "
        "1 MB log; floor: wc -l)", fmt(big_rss, 2),
        f"{fmt(rss.get('wc-big'), 2)} (wc -l); {fmt(small_rss, 2)} (1 MB log)", "",
        ratio(big_rss, small_rss) + " 1 MB log", "≤ 1 MB log's + 1 MiB (bounded)",
        None if not (big_rss and small_rss) else big_rss[2] <= small_rss[2] + 1)

# tavolin-check FILE: "NAME RUN WALL_MS CPU_MS MAXRSS_KB STATUS", run 0 the warm-up.
checkread = {}
for line in read(os.path.join(OUT, "checkread.txt")).splitlines():
    name, run, wall, cpu, rss, status = line.split()
    if int(run) > 0:
        checkread.setdefault(name, []).append((float(wall), int(rss) / 1024, int(status)))
if checkread:
    big_runs = checkread.get("check-big", [])
    row(f"tavolin-check FILE, a 2 GiB cron file of one line: wall (ms, {len(big_runs)} runs; "
        "info)", fmt(stats([w for w, _, _ in big_runs])), "", "", "", "", None)
    big_rss = stats([m for _, m, _ in big_runs])
    small_rss = stats([m for _, m, _ in checkread.get("check-small", [])])
    row("tavolin-check FILE: max resident memory (MiB), 2 GiB cron file of one line (beside: "
        "the same on a 1 MB one)", fmt(big_rss, 2), f"{fmt(small_rss, 2)} (1 MB file)", "",
        ratio(big_rss, small_rss) + " 1 MB file", "≤ 1 MB file's + 1 MiB (bounded)",
        None if not (big_rss and small_rss) else big_rss[2] <= small_rss[2] + 1)
    limited = checkread.get("check-big-limited", [])
    statuses = sorted({s for _, _, s in big_runs})
    row("tavolin-check FILE under a 256 MiB address-space limit, 2 GiB cron file: exit status "
        "(beside: without the limit)", " ".join(str(s) for _, _, s in limited) or "n/a",
        " ".join(str(s) for s in statuses), "", "", "the same (0: it loads)",
        None if not limited else [s for _, _, s in limited] == [0] and statuses == [0])
    blanks = checkread.get("check-blanks-limited", [])
    row("tavolin-check FILE under a 256 MiB address-space limit, 2 GiB of blanks before a "
        "token that is no interval: exit status", " ".join(str(s) for _, _, s in blanks) or "n/a",
        "", "", "", "1 (it does not load)",
        None if not blanks else [s for _, _, s in blanks] == [1])
# tavolin-check --log on a journal: "RUN WALL_MS CPU_MS MAXRSS_KB", run 0 the warm-up.
journal_runs = [line.split() for line in read(os.path.join(OUT, "journalread.txt")).splitlines()]
journal_runs = [(float(wall), float(cpu), int(rss) / 1024)
                for run, wall, cpu, rss in journal_runs if int(run) > 0]
journal_records = read(os.path.join(OUT, "journalread-size.txt")).strip() or "?"
journal_skip = read(os.path.join(OUT, "journalread-skip.txt")).strip()
JOURNAL_TARGET_MS = 1000
if journal_runs:
    wall = stats([w for w, _, _ in journal_runs])
    row(f"tavolin-check --log, a journal of {int(journal_records):,} Tavolin records: wall "
        f"(ms, {len(journal_runs)} runs)", fmt(wall), "", "", "", f"< {JOURNAL_TARGET_MS} ms",
        wall[2] < JOURNAL_TARGET_MS)
    row("tavolin-check --log, the same: CPU time (ms, info); max resident (MiB, the journal's "
        "files mapped)", f"{fmt(stats([c for _, c, _ in journal_runs]))}; "
        f"{fmt(stats([m for _, _, m in journal_runs]), 1)}", "", "", "", "", None)
elif journal_skip:
    row(f"tavolin-check --log, a journal of 100,000 Tavolin records: skipped ({journal_skip})",
        "n/a", "", "", "", f"< {JOURNAL_TARGET_MS} ms", None)

print("| Measure | Tavolin | Floor / bare | cron | Ratio | Target | Met |")
print("|---|---|---|---|---|---|---|")
print("\n".join(rows))
print()
print("Figures: median [min–max] over the runs, ticks or bursts named in each row.")
print(f"Wakeups: voluntary context switches of all threads over {wake_minutes():.1f} real "
      "minutes, per minute; stopped = a cron file that fails to load (its \"Error reading "
      "cronfile!\" box stays open), running = 20 entries of interval 1000, none due; each "
      "copy of Tavolin with one-copy places of its own (bench/places.sh); cron "
      f"without jobs over {wake_minutes(('cron-idle',)):.1f} minutes"
      + (f", with its 20 jobs over {wake_minutes(('cron',)):.1f}" if ("cron", "") in wake
         else "") + ".")
if offsets:
    print("Tick offsets (ms): " + ", ".join(f"{o:+.2f}" for _, o in offsets) + ".")
if flooded_offsets:
    print("Tick offsets under the flood (ms): " +
          ", ".join(f"{o:+.2f}" for _, o in flooded_offsets) + ".")
if cron_skipped:
    print("cron: skipped (" + " ".join(cron_info[1:]) + ").")
else:
    print(f"cron: {'the running system daemon' if cron_info[0] == 'system' else 'cron -f started for the run'}; "
          f"{len(cron_full)} full minutes of 20 jobs.")
readings = [m for (prog, _), ms in mem.items() if prog != "cron" for m in ms]
shared = sum(1 for m in readings if m["foreign"] > 0)
again = sum(1 for m in readings if m["tries"] > 1)
print(f"Memory readings: {len(readings)} (warm-ups left out); "
      + (f"{shared} of them while a process not of the bench mapped the same Qt (up to "
         f"{max(m['foreign'] for m in readings)} such processes; smaps_rollup then counts the "
         "pages they share as shared, so its private figures are too low there, while the "
         "figure held to the target leaves out only the bench's own processes)"
         if shared else "none while any other process mapped the program's Qt")
      + (f"; {again} starts made again because the font caches were written during them"
         " (not counted)."
         if again else "."))
print("Method: Tavolin and the floor (bench/floor.cpp: Tavolin's window size, the same menu "
      "bar with the same commands, shortcuts and separators, a 60 s timer) start in turn, "
      "each alone, on X11 (Xvfb, no window manager) and on Wayland (sway headless, pixman, "
      "as the tests run it), the first round a discarded warm-up. Start-up: bench/watch "
      "forks, stamps just before execve, and sees the window mapped: the MapNotify of the "
      "titled top-level window on the root window (X11), sway's window event \"new\" for the "
      "program's pid (Wayland); the log lines through inotify; the CPU time is the sum of the "
      "program's threads' schedstat run time at that moment, which a busy machine disturbs "
      "less than the wall time. Memory: "
      f"/proc/PID/smaps_rollup {SETTLE_S} s after the window is mapped (Tavolin: and its "
      "\"Launched cron at\" line written). A library page counts as private only while no "
      "other process maps it, so the reading is taken while nothing else of the bench maps "
      "the same libraries: the programs run one at a time, the watcher has exec'ed itself "
      "into the static bench/reap, and /proc is searched for every other process mapping "
      "the program's libQt6Widgets (one of the bench's own stops the bench; others are "
      "waited out for up to BENCH_QUIET_WAIT (5) s and counted above). The private figure "
      "held to the target is bench/uss.py's: the program's resident pages whose physical "
      "page no other process of the bench maps (from /proc/PID/pagemap), so it does not "
      "depend on what other users run. Before every start the font caches "
      "are brought up to date (fc-cache), so no start pays for a font scan that another "
      "program made necessary. The display server's own pages (Xvfb, sway) are shared "
      "alike by both programs. "
      "Launch cost: each launch returns to the UI thread only once its job has exec'ed, and "
      "each job (bench/stamp, static) stamps CLOCK_REALTIME as its first instruction, so "
      "(last − first stamp of the 20 jobs of one tick) / 19 is the UI thread's time for one "
      "launch: split, spawn and log line. The bare figure is the same burst of 20 made by "
      "posix_spawnp from a small C program (bench/spawn), cron's the same for its 20 jobs of "
      "one minute. Timer: the reference is the moment \"Launched cron at \" reached the log "
      "(the timer is armed right after that write); tick n's offset is its first job's stamp "
      "− (reference + n × 60 s), so it includes one launch.")
if small_calls:
    print("Single calls, time in the call (ms): " + "; ".join(
        f"{k} {v[0]:.3f}" for k, v in small_calls.items()) + " (small process); " +
        "; ".join(f"{k} {v[0]:.3f}" for k, v in ballast_calls.items()) +
        f" ({ballast_mb} MiB touched).")
