"""Closing the program: the confirmation, Cancel and OK, the exit lines."""

import signal
import time

import loglines
import programs
import sessions
import testcase
import texts
from texts import EXITING, STOPPING, entry_ok


class CloseTest(testcase.TavolinTestCase):

    def start(self, cron=""):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron(cron)
        session = box.use_session()
        self.a11y = box.use_atspi()
        program = box.start(in_session=True)
        box.wait_log_count(4)
        main = session.wait_window(program, texts.MAIN_TITLE)
        return box, session, program, main

    def ask_to_close(self, session, program, main, how="ctrl+x"):
        if how == "ctrl+x":
            session.press(main, "ctrl+x")
        else:
            session.close_window(main)  # the window's own close command
        question = session.wait_window(program, texts.CONFIRM_TITLE)
        alert = self.a11y.wait_alert(program, texts.CONFIRM_TEXT)
        self.assertEqual((alert.caption, alert.texts, alert.buttons),
                         (texts.CONFIRM_TITLE, [texts.CONFIRM_TEXT],
                          texts.CONFIRM_BUTTONS))
        return question

    def test_cancel_keeps_running_and_ok_exits(self):
        box, session, program, main = self.start()
        before = box.read_log()

        question = self.ask_to_close(session, program, main)
        self.assertQuiet(box, program)
        session.press(question, "Escape")
        session.wait_no_window(program, texts.CONFIRM_TITLE)
        self.assertQuiet(box, program)
        self.assertEqual(box.read_log(), before, "Cancel changed the log")
        self.assertTrue(session.windows(program, texts.MAIN_TITLE))

        question = self.ask_to_close(session, program, main, how="close button")
        session.press(question, "Escape")
        session.wait_no_window(program, texts.CONFIRM_TITLE)
        self.a11y.wait_no_alert(program)
        self.assertQuiet(box, program)
        self.assertEqual(box.read_log(), before, "Cancel changed the log")

        question = self.ask_to_close(session, program, main)
        session.press(question, "Return")  # OK is the default button
        self.assertEqual(program.wait_exit(), 0)
        data = box.read_log()
        self.assertEqual(data[:len(before)], before)
        lines = loglines.parse_log_bytes(data)
        self.assertEqual(loglines.prefixes(lines), texts.START_LINES + [STOPPING, EXITING])

        # The instance is free again: the next start runs and logs.
        box.start(in_session=True)
        lines = box.wait_log_count(10)
        self.assertEqual(loglines.prefixes(lines[6:]), texts.START_LINES)

    def test_ticks_go_on_while_the_question_is_open(self):
        box, session, program, main = self.start("1 record tick\n")
        question = self.ask_to_close(session, program, main)
        count = loglines.prefixes(box.log_lines()).count(entry_ok(1))
        box.wait_prefix_count(entry_ok(1), count + 3)
        self.assertTrue(session.windows(program, texts.CONFIRM_TITLE))

        self.assertEqual([a.texts for a in self.a11y.alerts(program)], [[texts.CONFIRM_TEXT]])
        session.press(question, "Return")
        self.assertEqual(program.wait_exit(), 0)
        final = box.read_log()
        lines = loglines.parse_lines(loglines.split_log(final)[0])
        names = loglines.prefixes(lines)
        self.assertStartLines(lines)
        self.assertEqual(names[-2:], [STOPPING, EXITING])
        self.assertEqual(set(names[4:-2]), {entry_ok(1)})
        # Nothing is launched after the exit.
        time.sleep(programs.QUIET_PERIOD)
        self.assertEqual(box.read_log(), final)

    def test_terminate_signal_ends_without_exit_line(self):
        box = self.sandbox()
        box.write_cron("")
        program = box.start_and_wait(4)
        program.kill(signal.SIGTERM)
        self.assertFalse(program.running(), "SIGTERM did not end the program")
        self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)

    def test_question_stands_over_the_window_and_above_it(self):
        box, session, program, main = self.start()
        session.need("geometry")
        # The close button asks too, where no keys can be typed.
        question = self.ask_to_close(session, program, main, how="close button")
        self.assertOverAndAbove(session, main, question, "exit question")
        self.assertStillRunning(program, box)

    def test_close_button_and_ok_exit(self):
        box, session, program, main = self.start()
        question = self.ask_to_close(session, program, main, how="close button")
        session.press(question, "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(loglines.prefixes(box.log_lines()),
                         texts.START_LINES + [STOPPING, EXITING])


sessions.add_session_classes(globals(), CloseTest)


if __name__ == "__main__":
    import unittest
    unittest.main()
