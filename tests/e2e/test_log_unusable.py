"""A log that cannot be opened: the two boxes at start-up, no cron file
read, nothing written anywhere."""

import os
import time

import harness

LOG_CLOSED_TEXT = "I/O error 105."  # the error box: the message and a full stop


class LogUnusableTest(harness.TavolinTestCase):

    def setUp(self):
        self.box = self.sandbox()
        self.box.add_recorder("record")
        self.box.write_cron("1 record tick\n")
        # A folder where the log should be: as root too it cannot be opened
        # for writing.
        os.mkdir(self.box.log_path)
        self.before = self.box.listing()

    def assertNothingWritten(self):
        self.assertEqual(self.box.listing(), self.before)
        self.assertEqual(os.listdir(self.box.log_path), [])
        self.assertEqual(self.box.records("record"), [], "the cron file was read")

    def test_start_up_boxes_then_commands(self):
        box = self.box
        x = box.use_x()
        a11y = box.use_atspi()
        program = box.start(x=True)

        def assertOneBox(caption, text, buttons=harness.OK_BUTTON):
            alert = a11y.wait_alert(program, text)
            self.assertEqual((alert.caption, alert.texts, alert.buttons),
                             (caption, [text], buttons))
            self.assertEqual(len(a11y.alerts(program)), 1, a11y.alerts(program))

        # First the message of the log, alone.
        message = x.wait_window(program, harness.MESSAGE_TITLE)
        self.assertTrue(x.windows(program, harness.MAIN_TITLE))
        self.assertEqual(x.windows(program, harness.ERROR_TITLE), [])
        assertOneBox(harness.MESSAGE_TITLE, harness.LOG_OPEN_TEXT)
        x.press(message, "Return")
        x.wait_no_window(program, harness.MESSAGE_TITLE)

        # Then the error box of the start line that could not be written:
        # a line to a log that is not open.
        error = x.wait_window(program, harness.ERROR_TITLE)
        self.assertEqual(x.windows(program, harness.MESSAGE_TITLE), [])
        assertOneBox(harness.ERROR_TITLE, LOG_CLOSED_TEXT)
        x.press(error, "Return")
        x.wait_no_window(program, harness.ERROR_TITLE)
        a11y.wait_no_alert(program)

        # The cron file was not read: no message about it, no scheduler.
        time.sleep(harness.QUIET_PERIOD)
        self.assertEqual(x.windows(program, harness.MESSAGE_TITLE), [])
        self.assertEqual(x.windows(program, harness.ERROR_TITLE), [])
        self.assertStillRunning(program, box)
        self.assertNothingWritten()

        main = x.wait_window(program, harness.MAIN_TITLE)
        # Each command that writes to the log shows the error box and does
        # nothing else.
        for key in ("ctrl+r", "ctrl+s", "ctrl+p"):
            with self.subTest(key=key):
                x.press(main, key)
                error = x.wait_window(program, harness.ERROR_TITLE)
                assertOneBox(harness.ERROR_TITLE, LOG_CLOSED_TEXT)
                x.press(error, "Return")
                x.wait_no_window(program, harness.ERROR_TITLE)
                time.sleep(harness.QUIET_PERIOD)
                self.assertEqual(x.windows(program, harness.MESSAGE_TITLE), [])
                self.assertNothingWritten()

        # Exit still works, silently.
        x.press(main, "ctrl+x")
        question = x.wait_window(program, harness.CONFIRM_TITLE)
        assertOneBox(harness.CONFIRM_TITLE, harness.CONFIRM_TEXT, harness.CONFIRM_BUTTONS)
        x.press(question, "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertNothingWritten()


class LogUnusableUnderOpenboxTest(LogUnusableTest):
    SESSION = "openbox"


class LogUnusableOnSwayTest(LogUnusableTest):
    SESSION = "sway"


if __name__ == "__main__":
    import unittest
    unittest.main()
