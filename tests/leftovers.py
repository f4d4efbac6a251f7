#!/usr/bin/env python3
"""After a test run: no process that the run started is still running.

Every process of a run carries the run's id in its environment
(TAVOLIN_TEST_RUN, set by `make test` and passed on by the tests to the
programs they start, and by those to theirs): servers, bus daemons, copies
of the program, launched programs. Those still there after a generous
moment are listed, ended by their ids, and the run fails.

    leftovers.py RUN_ID [--grace SECONDS]
"""

import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import procs  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("run_id")
    parser.add_argument("--grace", type=float, default=30.0,
                        help="seconds that programs launched last may take to end")
    args = parser.parse_args()
    me = {os.getpid(), os.getppid()}
    # Programs launched in the last moments of a test end on their own.
    left = procs.wait_none_marked(procs.RUN_MARK, args.run_id, args.grace, exclude=me)
    if not left:
        print("leftovers: no process of the run is still running")
        return 0
    print("leftovers: FAIL: %d processes of the run still run after %.0f s:" %
          (len(left), args.grace))
    for pid in left:
        print("leftovers:   " + procs.describe(pid))
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main())
