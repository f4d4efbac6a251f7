"""A cron file that cannot be loaded: the failure lines, the message box,
and a scheduler that stays stopped."""

import os

import faultkit
import loglines
import programs
import sessions
import testcase
import texts
from texts import BEGUN, READ_ERROR, STOPPING

DAEMON_UID = 1


class CronFileErrorTest(testcase.TavolinTestCase):

    def assertReadFails(self, box, close_key="Return"):
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start(in_session=True)
        lines = box.wait_log_count(3)
        self.assertEqual(loglines.prefixes(lines), [BEGUN, STOPPING, READ_ERROR])

        box_wid = session.wait_window(program, texts.MESSAGE_TITLE)
        self.assertTrue(session.windows(program, texts.MAIN_TITLE),
                        "the message box came without the main window")
        self.assertEqual(session.windows(program, texts.ERROR_TITLE), [])
        alert = a11y.wait_alert(program, texts.READ_ERROR_TEXT)
        self.assertEqual((alert.caption, alert.texts, alert.buttons),
                         (texts.MESSAGE_TITLE, [texts.READ_ERROR_TEXT], texts.OK_BUTTON))
        self.assertEqual(len(a11y.alerts(program)), 1)
        # The scheduler is not started, also not while the box is open.
        self.assertQuiet(box, program)

        session.press(box_wid, close_key)
        session.wait_no_window(program, texts.MESSAGE_TITLE)
        a11y.wait_no_alert(program)
        self.assertQuiet(box, program)
        self.assertEqual(loglines.prefixes(box.log_lines()), [BEGUN, STOPPING, READ_ERROR])
        self.assertEqual(box.records("record"), [])
        self.assertTrue(session.windows(program, texts.MAIN_TITLE))
        self.assertEqual(session.windows(program, texts.ERROR_TITLE), [])

    def test_missing_cron_file(self):
        box = self.sandbox()
        box.add_recorder("record")
        self.assertReadFails(box)

    def test_bad_line_after_a_good_one(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record good\r\nevery 3 minutes record bad\r\n")
        self.assertReadFails(box, close_key="Escape")

    def test_cron_file_writable_by_others_is_not_loaded(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record good\n", mode=0o666)
        self.assertReadFails(box)

    def test_cron_file_of_another_user_is_not_loaded(self):
        if os.geteuid() != 0:
            self.skipTest("giving the cron file to another user needs root")
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record good\n", mode=0o644)
        os.chown(box.cron_path, faultkit.NOBODY if box.uid != faultkit.NOBODY else DAEMON_UID, -1)
        self.assertReadFails(box)

    def test_group_writable_cron_file_is_loaded(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record good\n", mode=0o664)
        box.start()
        lines = box.wait_prefix_count(texts.entry_ok(1), 2)
        self.assertStartLines(lines)
        programs.wait_until(lambda: len(box.records("record")) >= 2, what="2 recorded calls")
        self.assertEqual(box.records("record")[:2], [["good"], ["good"]])


sessions.add_session_classes(globals(), CronFileErrorTest, rows=sessions.EVERY)


if __name__ == "__main__":
    import unittest
    unittest.main()
