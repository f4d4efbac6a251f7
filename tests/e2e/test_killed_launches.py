"""The program killed in the middle of a tick, over and over, beside a CPU
load: every launch the log calls "Ok" reached its program, which ran to its
end; at most the one launch whose line the kill cut off has a record and no
line."""

import os
import random
import mmap
import signal
import struct
import time

import faultkit
import loglines
import procs
import programs
import testcase
from texts import SLOTS, entry_ok

ROUNDS = 25
RATE = 600  # a tick every 100 ms, 20 short-lived launches in each


def kill_while_faketime_shared(program, within):
    """Stops the program at moment after moment until it is caught holding
    libfaketime's semaphore (see procs), and kills it there, where a kill
    once lost a launch; else kills it at the end of `within` seconds.
    False where there is no semaphore to watch."""
    path = procs.SEMAPHORE % program.pid
    try:
        with open(path, "rb") as sem_file:
            semaphore = mmap.mmap(sem_file.fileno(), 0, access=mmap.ACCESS_READ)
    except (OSError, ValueError):
        return False  # no semaphore, or the empty name that keeps it away
    with semaphore:
        end = time.monotonic() + within
        while time.monotonic() < end:
            os.kill(program.pid, signal.SIGSTOP)
            while state(program.pid) not in ("T", None):
                pass
            if semaphore[0:4] == b"\0\0\0\0":
                break
            os.kill(program.pid, signal.SIGCONT)
            time.sleep(0.0002)
    os.kill(program.pid, signal.SIGKILL)
    return True


def state(pid):
    fields = procs.stat_fields(pid)
    return fields[0] if fields else None


class KilledMidTickTest(testcase.TavolinTestCase):

    def test_every_logged_launch_ran_to_its_end(self):
        programs.require_faketime(self)
        rng = random.Random()
        seed = rng.randrange(1 << 30)
        rng.seed(seed)
        # The program, its launched programs and two CPU-bound loops share
        # one core: the program is often preempted inside a tick.
        cpu = {rng.choice(sorted(os.sched_getaffinity(0)))}
        procs.CpuLoad(self, 2, cpu)
        for number in range(ROUNDS):
            with self.subTest(round=number, seed=seed):
                self.one_round(rng, cpu)

    def one_round(self, rng, cpu):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("".join("1 record %d\n" % slot for slot in range(1, SLOTS + 1)))
        program = box.start(env=faultkit.fast_env(box, RATE))
        for task in os.listdir("/proc/%d/task" % program.pid):
            try:
                os.sched_setaffinity(int(task), cpu)
            except OSError:
                pass
        box.wait_log_count(4)
        box.wait_prefix_count(entry_ok(1), rng.randint(1, 3))
        # Killed a moment after a tick has begun to write its lines.
        size = os.path.getsize(box.log_path)
        programs.wait_until(lambda: os.path.getsize(box.log_path) > size, interval=0.001,
                            what="a tick")
        if not kill_while_faketime_shared(program, rng.uniform(0.05, 0.5)):
            time.sleep(rng.uniform(0, 0.01))
        program.kill(signal.SIGKILL)

        lines = loglines.parse_log_bytes(box.read_log())
        self.assertStartLines(lines)
        slots = [loglines.entry_slot(line) for line in lines[4:]]
        self.assertEqual(slots, [k % SLOTS + 1 for k in range(len(slots))],
                         "only launch lines, slots 1 to 20 in every tick")
        box.wait_launched_done()
        logged = {slot: slots.count(slot) for slot in range(1, SLOTS + 1)}
        recorded = {slot: 0 for slot in range(1, SLOTS + 1)}
        for args in box.records("record"):
            recorded[int(args[0])] += 1
        cut_off = len(slots) % SLOTS + 1  # the launch under way at the kill
        if recorded[cut_off] == logged[cut_off] + 1:
            recorded[cut_off] -= 1
        self.assertEqual(recorded, logged, "records per slot against launch lines")


if __name__ == "__main__":
    import unittest
    unittest.main()
