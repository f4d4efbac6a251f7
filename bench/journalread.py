#!/usr/bin/env python3
"""tavolin-check --log on a journal of 100,000 Tavolin records: the records
of one log (the ends of 20 slots' runs, every seventh a failure with two lines
of output on a stream of its own, and failed launches), read by the checker
from a systemd-journald of the bench's own.

    journalread.py OUT CHECKER [RUNS]

It runs itself beside a journald of its own (bench/journald.sh: a private
mount namespace with tmpfs at /run/systemd, /run/log and /var/log/journal,
so nothing reaches the machine's journal), with a journald.conf of no rate
limit and room for every record; the records are sent and the checker runs
in there. Where no such journald can be had, it writes the reason to
OUT/journalread-skip.txt. Writes one line per measured run to
OUT/journalread.txt: "RUN WALL_MS CPU_MS MAXRSS_KB" (run 0 is a warm-up,
which also brings the journal's files into the page cache), and the count
of records to OUT/journalread-size.txt.
"""
import os
import subprocess
import sys
import time

from logread import measure

OUT, CHECKER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 9
INSIDE = len(sys.argv) > 4 and sys.argv[4] == "inside"
HERE = os.path.join(OUT, "journalread")
RECORDS = 100_000
JOURNAL_MB = 1024
CONF = """[Journal]
Storage=persistent
RateLimitIntervalSec=0
SystemMaxUse=900M
SystemMaxFileSize=128M
SystemKeepFree=0
"""

# Sends the records from one process (an end's output stream carries the
# same _PID as its end record, as the program's do); prints the count.
WRITER = r'''
import ctypes, os, sys, time
journal = ctypes.CDLL("libsystemd.so.0")
class Iovec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]
def send(fields):
    items = [("%s=%s" % f).encode() for f in fields]
    vector = (Iovec * len(items))(*[Iovec(ctypes.cast(ctypes.c_char_p(i), ctypes.c_void_p),
                                          len(i)) for i in items])
    if journal.sd_journal_sendv(vector, len(items)) < 0:
        sys.exit("sd_journal_sendv failed")
log, wanted = sys.argv[1], int(sys.argv[2])
sent = run = 0
while sent < wanted:
    slot = run % 20 + 1
    common = [("TAVOLIN_LOG", log), ("TAVOLIN_ENTRY", slot),
              ("TAVOLIN_COMMAND", "job --slot %d" % slot), ("SYSLOG_IDENTIFIER", "tavolin")]
    if run % 97 == 5:
        send(common + [("TAVOLIN_EVENT", "launch-failed"), ("PRIORITY", 3),
                       ("TAVOLIN_REASON", "/home/ann/bin/job: Permission denied"),
                       ("TAVOLIN_ERRNO", 13), ("MESSAGE", "entry %d could not be started" % slot)])
        sent += 1
        run += 1
        continue
    started = time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000
    failed = run % 7 == 3
    if failed:
        fd = journal.sd_journal_stream_fd(b"tavolin-entry-%d" % slot, 6, 0)
        os.write(fd, b"working on run %d\nrsync: disk full\n" % run)
        os.close(fd)
        sent += 2
    status = "1" if failed else "0"
    send(common + [("TAVOLIN_EVENT", "end"), ("EXIT_CODE", "exited"), ("EXIT_STATUS", status),
                   ("TAVOLIN_PID", 1000 + run), ("TAVOLIN_STARTED_USEC", started),
                   ("TAVOLIN_RUNTIME_USEC", 1500000), ("PRIORITY", 4 if failed else 6),
                   ("MESSAGE", "entry %d exited with status %s after 1 s" % (slot, status))])
    sent += 1
    run += 1
send([("SYSLOG_IDENTIFIER", "bench-done"), ("MESSAGE", "done")])
print(sent)
'''


def skip(reason):
    with open(os.path.join(OUT, "journalread-skip.txt"), "w") as out:
        out.write(reason + "\n")
    sys.exit(0)


def outside():
    """Runs this script again beside a journald of its own."""
    os.makedirs(HERE, exist_ok=True)
    conf = os.path.join(HERE, "journald.conf")
    with open(conf, "w") as out:
        out.write(CONF)
    env = dict(os.environ, TAVOLIN_BENCH_JOURNAL_MB=str(JOURNAL_MB),
               TAVOLIN_BENCH_JOURNALD_CONF=conf, TAVOLIN_BENCH_JOURNAL_OWN="1")
    done = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "journald.sh"),
                           sys.executable, os.path.abspath(__file__), OUT, CHECKER, str(RUNS),
                           "inside"], env=env, stderr=subprocess.PIPE)
    if done.returncode != 0:
        skip("no journald of its own (%s)" % done.stderr.decode(errors="replace").strip())


def inside():
    """Sends the records, then times the checker."""
    log = os.path.join(HERE, "tavolin.log")
    with open(log, "wb") as out:
        out.write(b"Tavolin program was begun at 1/4/27 1:00:00 pm\r\n"
                  b"Entry 1 launched Ok at 1/4/27 1:01:00 pm\r\n")
    sent = subprocess.run([sys.executable, "-c", WRITER, log, str(RECORDS)], check=True,
                          stdout=subprocess.PIPE).stdout.decode().strip()
    deadline = time.monotonic() + 120
    while subprocess.run(["journalctl", "-q", "-n", "1", "-o", "cat",
                          "SYSLOG_IDENTIFIER=bench-done"],
                         stdout=subprocess.PIPE).stdout.strip() != b"done":
        if time.monotonic() > deadline:
            skip("journald did not write the records within 120 s")
        time.sleep(0.2)
    shown = subprocess.run([CHECKER, "--log", log], stdout=subprocess.PIPE,
                           env={"TZ": "UTC", "LC_ALL": "C"}).stdout.decode()
    with open(os.path.join(HERE, "report.txt"), "w") as out:
        out.write(shown)
    if "How the launched programs ended, from the journal:" not in shown:
        skip("the checker's report has no section on the journal's records: see %s"
             % os.path.join(HERE, "report.txt"))
    with open(os.path.join(OUT, "journalread.txt"), "w") as results:
        for run in range(RUNS + 1):
            wall, cpu, rss, _ = measure([CHECKER, "--log", log], HERE)
            results.write("%d %.2f %.2f %d\n" % (run, wall, cpu, rss))
    with open(os.path.join(OUT, "journalread-size.txt"), "w") as sizes:
        sizes.write(sent + "\n")


if INSIDE:
    inside()
else:
    outside()
