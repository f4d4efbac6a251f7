#!/usr/bin/env python3
"""tavolin-check --log on a log of 100 MB beside the floor of reading it
(wc -l, which reads the file and counts its line ends), and on a log of 1 MB,
whose memory the large one's must not exceed by more than a little.

    logread.py OUT CHECKER [RUNS]

Writes the logs into OUT/logread/ and one line per measured run to
OUT/logread.txt: "NAME RUN WALL_MS CPU_MS MAXRSS_KB" (run 0 is a warm-up,
which also brings the log into the page cache). Each run is timed from
outside by GNU time (its maximum resident set) and by the clock here.
"""
import os
import subprocess
import sys
import tempfile
import time

BIG = 100_000_000
SMALL = 1_000_000


def stamp(minute):
    day, hour, mi = 1 + minute // 1440, (minute // 60) % 24, minute % 60
    return "3/%d/97 %d:%02d:09 %s" % (day % 28 + 1, hour % 12 or 12, mi,
                                       "am" if hour < 12 else "pm")


def write_log(path, size):
    """A log as the program writes it: 20 entries a minute (slot 7 failing
    every third time), a start every 5000 minutes, a stop and restart every
    997, an exit now and then, CR LF line ends."""
    written, minute = 0, 0
    with open(path, "wb") as out:
        while written < size:
            s = stamp(minute)
            lines = []
            if minute % 5000 == 0:
                lines += ["Tavolin program was begun at " + s, "Stopping the cron at " + s,
                          "Cronfile was read at " + s, "Launched cron at " + s]
            for slot in range(1, 21):
                if slot == 7 and minute % 3 == 0:
                    lines.append("Error launching cronfile entry 7 at " + s)
                else:
                    lines.append("Entry %d launched Ok at %s" % (slot, s))
            if minute % 997 == 0:
                lines += ["Stopping the cron at " + s, "Stopping the cron at " + stamp(minute + 1),
                          "Launched cron at " + stamp(minute + 1)]
            if minute % 10001 == 0:
                lines += ["Stopping the cron at " + s, "Exiting the program at " + s]
            data = ("\r\n".join(lines) + "\r\n").encode()
            out.write(data)
            written += len(data)
            minute += 1


def measure(command, folder, preexec_fn=None):
    """(wall ms, CPU ms, maximum resident set in kB, exit status) of one
    run; GNU time's report goes to a file in `folder`."""
    with tempfile.NamedTemporaryFile("r", dir=folder, suffix=".time") as report:
        start = time.perf_counter_ns()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name] + command,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False,
                              preexec_fn=preexec_fn)
        wall = (time.perf_counter_ns() - start) / 1e6
        user, system, rss = report.read().split()[-3:]
    return wall, (float(user) + float(system)) * 1000, int(rss), done.returncode


def main():
    out, checker = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    folder = os.path.join(out, "logread")
    os.makedirs(folder, exist_ok=True)
    big, small = os.path.join(folder, "big.log"), os.path.join(folder, "small.log")
    write_log(big, BIG)
    write_log(small, SMALL)
    commands = {
        "check-big": [checker, "--log", big],
        "wc-big": ["wc", "-l", big],
        "check-small": [checker, "--log", small],
    }
    with open(os.path.join(out, "logread.txt"), "w") as results:
        for run in range(runs + 1):
            for name, command in commands.items():
                wall, cpu, rss, _ = measure(command, folder)
                results.write("%s %d %.2f %.2f %d\n" % (name, run, wall, cpu, rss))
    with open(big, "rb") as log, open(os.path.join(out, "logread-size.txt"), "w") as sizes:
        lines = sum(chunk.count(b"\n") for chunk in iter(lambda: log.read(1 << 20), b""))
        sizes.write("%d %d %d\n" % (os.path.getsize(big), lines, os.path.getsize(small)))
    os.remove(big)
    os.remove(small)


if __name__ == "__main__":
    main()
