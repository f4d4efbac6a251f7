"""A log that cannot be opened: the two boxes at start-up, no cron file
read, nothing written anywhere."""

import os
import time

import programs
import sessions
import testcase
import texts

LOG_CLOSED_TEXT = "I/O error 105."  # the error box: the message and a full stop


class LogUnusableTest(testcase.TavolinTestCase):

    def setUp(self):
        self.box = self.sandbox()
        self.box.add_recorder("record")
        self.box.write_cron("1 record tick\n")
        # A folder where the log should be: as root too it cannot be opened
        # for writing.
        os.mkdir(self.box.log_path)
        # What a start makes whatever the log is: the lock file of the folder.
        self.before = sorted(self.box.listing() + ["tavolin.lock"])

    def assertNothingWritten(self):
        self.assertEqual(self.box.listing(), self.before)
        self.assertEqual(os.listdir(self.box.log_path), [])
        self.assertEqual(self.box.records("record"), [], "the cron file was read")

    def test_start_up_boxes_then_commands(self):
        box = self.box
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start(in_session=True)

        def assertOneBox(caption, text, buttons=texts.OK_BUTTON):
            alert = a11y.wait_alert(program, text)
            self.assertEqual((alert.caption, alert.texts, alert.buttons),
                             (caption, [text], buttons))
            self.assertEqual(len(a11y.alerts(program)), 1, a11y.alerts(program))

        # First the message of the log, alone.
        message = session.wait_window(program, texts.MESSAGE_TITLE)
        self.assertTrue(session.windows(program, texts.MAIN_TITLE))
        self.assertEqual(session.windows(program, texts.ERROR_TITLE), [])
        assertOneBox(texts.MESSAGE_TITLE, texts.LOG_OPEN_TEXT)
        session.press(message, "Return")
        session.wait_no_window(program, texts.MESSAGE_TITLE)

        # Then the error box of the start line that could not be written:
        # a line to a log that is not open.
        error = session.wait_window(program, texts.ERROR_TITLE)
        self.assertEqual(session.windows(program, texts.MESSAGE_TITLE), [])
        assertOneBox(texts.ERROR_TITLE, LOG_CLOSED_TEXT)
        session.press(error, "Return")
        session.wait_no_window(program, texts.ERROR_TITLE)
        a11y.wait_no_alert(program)

        # The cron file was not read: no message about it, no scheduler.
        time.sleep(programs.QUIET_PERIOD)
        self.assertEqual(session.windows(program, texts.MESSAGE_TITLE), [])
        self.assertEqual(session.windows(program, texts.ERROR_TITLE), [])
        self.assertStillRunning(program, box)
        self.assertNothingWritten()

        main = session.wait_window(program, texts.MAIN_TITLE)
        # Each command that writes to the log shows the error box and does
        # nothing else.
        for key in ("ctrl+r", "ctrl+s", "ctrl+p"):
            with self.subTest(key=key):
                session.press(main, key)
                error = session.wait_window(program, texts.ERROR_TITLE)
                assertOneBox(texts.ERROR_TITLE, LOG_CLOSED_TEXT)
                session.press(error, "Return")
                session.wait_no_window(program, texts.ERROR_TITLE)
                time.sleep(programs.QUIET_PERIOD)
                self.assertEqual(session.windows(program, texts.MESSAGE_TITLE), [])
                self.assertNothingWritten()

        # Exit still works, silently.
        session.press(main, "ctrl+x")
        question = session.wait_window(program, texts.CONFIRM_TITLE)
        assertOneBox(texts.CONFIRM_TITLE, texts.CONFIRM_TEXT, texts.CONFIRM_BUTTONS)
        session.press(question, "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertNothingWritten()


class LogNotAFileTest(testcase.TavolinTestCase):
    """A FIFO or a socket where the log should be is refused at once, as a
    log that cannot be opened: standard error says which and why, and the
    program does not wait on it (a FIFO nobody reads took 64 KiB of lines,
    then stopped the program). Nothing is ever written into it."""

    def test_fifo_and_socket(self):
        import socket
        for kind in ("FIFO", "socket"):
            with self.subTest(kind):
                box = self.sandbox()
                box.add_recorder("record")
                box.write_cron("1 record tick\n")
                if kind == "FIFO":
                    os.mkfifo(box.log_path, 0o600)
                else:
                    listening = socket.socket(socket.AF_UNIX)
                    self.addCleanup(listening.close)
                    listening.bind(box.log_path)
                program = box.start()
                told = "tavolin: cannot open the log %s: it is a %s, not a file" % (
                    box.log_path, kind)
                programs.wait_until(lambda: told in box.output(), what="the line on stderr")
                # The event loop runs: a second start is handed over.
                second = box.start(fast=False)
                self.assertEqual(second.wait_exit(), 0, box.output())
                self.assertStillRunning(program, box)
                self.assertEqual(box.records("record"), [], "the cron file was read")
                self.assertEqual(box.output().count("tavolin:"), 1, box.output())


sessions.add_session_classes(globals(), LogUnusableTest, rows=sessions.EVERY)


if __name__ == "__main__":
    import unittest
    unittest.main()
