"""A copy started while the one before it is still ending: asked to end
(SIGTERM) and started again at once, round after round, there is always
exactly one copy running at the end, and the log keeps every line whole."""

import signal

import faultkit
import harness
from harness import BEGUN

ROUNDS = 20


class RestartRaceTest(harness.TavolinTestCase):

    def test_started_again_while_ending(self):
        box = self.sandbox()
        box.add_recorder("record")
        # A line a tick, so that lines are under way when a copy is ended.
        box.write_cron("1 record tick\n")
        env = box.env()
        current = box.start(env=env)
        box.wait_prefix_count(BEGUN, 1)
        for number in range(1, ROUNDS + 1):
            # The new start follows the SIGTERM at once (well within 100 ms).
            current.popen.send_signal(signal.SIGTERM)
            following = box.start(env=env)
            current.wait_exit()

            # The new copy either runs (and writes its start lines) or ends,
            # having found the old one; after the old one has ended only the
            # first is right.
            def settled(lines):
                return (harness.prefixes(lines).count(BEGUN) > number
                        or not following.running())
            box.wait_log(settled, what="round %d: the new copy to start or end" % number)
            self.assertTrue(following.running(),
                            "round %d: no copy runs: the new one ended with code %r while the "
                            "old one was ending; %s" % (number, following.popen.returncode,
                                                        box.output()))
            box.wait_log(lambda lines: harness.prefixes(lines).count(BEGUN) > number,
                         what="round %d: the start lines" % number)
            current = following

        self.assertStillRunning(current, box)
        current.kill()
        lines = faultkit.parse_log_bytes(box.read_log())  # whole lines only
        self.assertEqual(harness.prefixes(lines).count(BEGUN), ROUNDS + 1)
        # Each copy's lines follow its start lines, never in between another's.
        starts = [index for index, line in enumerate(lines) if line.prefix == BEGUN]
        for index in starts:
            self.assertStartLines(lines[index:index + 4])


if __name__ == "__main__":
    import unittest
    unittest.main()
