#!/usr/bin/env python3
"""tavolin-check FILE on a cron file of 2 GiB, one line after its interval
(the reader reads it to its end), beside the same on one of 1 MB, whose
memory the large one's must not exceed by more than a little; and once more
on the large one under an address-space limit of LIMIT_MIB, where it must
end as it ends without one (0: it loads), as on a file of 2 GiB of blanks
before a token that is no interval (1: it does not load).

    checkread.py OUT CHECKER [RUNS]

Writes the files into OUT/checkread/ and one line per measured run to
OUT/checkread.txt: "NAME RUN WALL_MS CPU_MS MAXRSS_KB STATUS" (run 0 is a
warm-up, which also brings the file into the page cache).
"""
import os
import resource
import sys

from logread import measure

BIG = 2 << 30
SMALL = 1_000_000
LIMIT_MIB = 256


def write_cron(path, size, head=b"1 ", filler=b"x", tail=b""):
    """`head`, `size` bytes of `filler`, `tail`; by default one entry whose
    line goes on to the end."""
    piece = filler * (64 << 20)
    with open(path, "wb") as out:
        out.write(head)
        left = size
        while left > 0:
            out.write(piece[:min(left, len(piece))])
            left -= len(piece)
        out.write(tail)


def limited():
    limit = LIMIT_MIB << 20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def main():
    out, checker = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    folder = os.path.join(out, "checkread")
    os.makedirs(folder, exist_ok=True)
    big, small = os.path.join(folder, "big.tab"), os.path.join(folder, "small.tab")
    write_cron(big, BIG)
    write_cron(small, SMALL)
    with open(os.path.join(out, "checkread.txt"), "w") as results:
        def write(name, run, figures):
            wall, cpu, rss, status = figures
            results.write("%s %d %.2f %.2f %d %d\n" % (name, run, wall, cpu, rss, status))
        for run in range(runs + 1):
            write("check-big", run, measure([checker, big], folder))
            write("check-small", run, measure([checker, small], folder))
        write("check-big-limited", 1, measure([checker, big], folder, preexec_fn=limited))
        os.remove(big)
        write_cron(big, BIG, b"1 true\n", b" ", b"x y\n")
        write("check-blanks-limited", 1, measure([checker, big], folder, preexec_fn=limited))
    os.remove(big)
    os.remove(small)


if __name__ == "__main__":
    main()
