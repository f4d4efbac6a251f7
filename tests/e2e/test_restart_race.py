"""A copy started while the one before it is still ending: asked to end
(SIGTERM) while a tick is writing its lines and started again at once, round
after round, there is always exactly one copy running at the end, and the log
keeps every line whole."""

import signal

import loglines
import testcase
import texts
from texts import BEGUN, entry_ok

ROUNDS = 20
ENTRIES = 20
LAUNCHED_OK = {entry_ok(slot) for slot in range(1, texts.SLOTS + 1)}


def ticked_since_last_start(lines):
    """True when the copy that started last has written a launch line."""
    found = loglines.prefixes(lines)
    if BEGUN not in found:
        return False
    last_start = len(found) - 1 - found[::-1].index(BEGUN)
    return any(prefix in LAUNCHED_OK for prefix in found[last_start:])


class RestartRaceTest(testcase.TavolinTestCase):

    def test_started_again_while_ending(self):
        box = self.sandbox()
        box.add_recorder("record")
        # Every entry runs each minute: a tick writes twenty lines, and each
        # copy is ended as soon as its first tick has begun writing them.
        box.write_cron("".join("1 record tick %d\n" % n for n in range(1, ENTRIES + 1)))
        # The wall clock and the timers run fast, so that ticks come at once;
        # the monotonic clock, on which a new start measures how long it
        # waits for the copy before it to answer or end, stays real, as it is
        # for a user: a copy takes as long to end as it takes, whatever the
        # rate.
        env = box.env(extra={"FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        current = box.start(env=env)
        for number in range(1, ROUNDS + 1):
            box.wait_log(ticked_since_last_start, what="round %d: a tick's lines" % number)
            # The new start follows the SIGTERM at once (well within 100 ms).
            current.popen.send_signal(signal.SIGTERM)
            following = box.start(env=env)
            current.wait_exit()

            # The new copy either runs (and writes its start lines) or ends,
            # having found the old one; after the old one has ended only the
            # first is right.
            def settled(lines):
                return (loglines.prefixes(lines).count(BEGUN) > number
                        or not following.running())
            box.wait_log(settled, what="round %d: the new copy to start or end" % number)
            self.assertTrue(following.running(),
                            "round %d: no copy runs: the new one ended with code %r while the "
                            "old one was ending; %s" % (number, following.popen.returncode,
                                                        box.output()))
            current = following

        box.wait_log(ticked_since_last_start, what="the last copy's tick")
        self.assertStillRunning(current, box)
        current.kill()
        # Whole lines of the catalogue only, however a copy was cut short.
        lines = loglines.parse_log_bytes(box.read_log())
        self.assertEqual(loglines.prefixes(lines).count(BEGUN), ROUNDS + 1)
        # Each copy's start lines come together, never with another's between.
        starts = [index for index, line in enumerate(lines) if line.prefix == BEGUN]
        for index in starts:
            self.assertStartLines(lines[index:index + 4])


if __name__ == "__main__":
    import unittest
    unittest.main()
