#!/usr/bin/env python3
"""The memory only one program of the bench has: its resident pages that no
other process of the bench maps, whatever other users' programs map.

    uss.py PID BENCH_PID

smaps' Private_* count a page as private only while no process at all maps
it besides, so another user's Qt program that happens to run makes the Qt
libraries' pages "shared". This reads the physical page of every resident
page from /proc/PID/pagemap (root only: others see no page numbers) and
leaves out the pages that any other process below BENCH_PID (the display
server, the shell) maps too.

Prints one line, in kB: "all anonymous file OURS FOREIGN", where OURS and
FOREIGN count the other processes, below BENCH_PID or not, that map PID's
libQt6Widgets. Prints "n/a n/a n/a OURS FOREIGN" without page numbers.
"""
import os
import struct
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def parents():
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            status = read(f"/proc/{name}/status") or ""
            for line in status.splitlines():
                if line.startswith("PPid:"):
                    out[int(name)] = int(line.split()[1])
                    break
    return out


def below(pid, root, parent):
    for _ in range(64):
        if pid == root:
            return True
        pid = parent.get(pid, 0)
        if pid <= 1:
            return False
    return False


def pages(pid):
    """{pfn: anonymous} of the process's resident pages; None without pfns."""
    maps = read(f"/proc/{pid}/maps")
    if maps is None:
        return {}
    found = {}
    try:
        pagemap = open(f"/proc/{pid}/pagemap", "rb")
    except OSError:
        return None
    with pagemap:
        for line in maps.splitlines():
            fields = line.split()
            if len(fields) >= 6 and fields[5] == "[vsyscall]":
                continue
            lo, hi = (int(x, 16) for x in fields[0].split("-"))
            pagemap.seek(lo // PAGE * 8)
            data = pagemap.read((hi - lo) // PAGE * 8)
            for (entry,) in struct.iter_unpack("<Q", data[: len(data) // 8 * 8]):
                if entry >> 63:  # present
                    pfn = entry & PFN_MASK
                    if pfn == 0:
                        return None  # page numbers hidden
                    found[pfn] = not (entry >> 61) & 1
    return found


def main():
    target, root = int(sys.argv[1]), int(sys.argv[2])
    parent = parents()
    ours = [p for p in parent if p != target and below(p, root, parent)]
    maps = read(f"/proc/{target}/maps") or ""
    lib = next((line.split()[5] for line in maps.splitlines()
                if len(line.split()) >= 6 and "libQt6Widgets.so" in line.split()[5]), None)
    qt_ours = qt_foreign = 0
    if lib:
        for p in parent:
            if p != target and lib in (read(f"/proc/{p}/maps") or ""):
                if below(p, root, parent):
                    qt_ours += 1
                else:
                    qt_foreign += 1
    mine = pages(target)
    if not mine:
        print(f"n/a n/a n/a {qt_ours} {qt_foreign}")
        return
    shared = set()
    for p in ours:
        theirs = pages(p)
        if theirs:
            shared.update(theirs)
    alone = [anon for pfn, anon in mine.items() if pfn not in shared]
    kb = PAGE // 1024
    anon = sum(1 for a in alone if a)
    print(f"{len(alone) * kb} {anon * kb} {(len(alone) - anon) * kb} {qt_ours} {qt_foreign}")


if __name__ == "__main__":
    main()
