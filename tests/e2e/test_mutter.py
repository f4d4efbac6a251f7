"""On GNOME's compositor: Debian's mutter headless, as an unprivileged user
inside dbus-run-session. The program starts natively on Wayland (mutter runs
no X server here), a second start ends at once, and the keys and the exit
question work where mutter takes keys from its RemoteDesktop interface."""

import loglines
import testcase
import texts
from texts import EXITING, STOPPING


class MutterTest(testcase.TavolinTestCase):
    SESSION = "mutter"

    def start(self, box=None):
        box = box or self.sandbox()
        box.write_cron("")
        mutter = box.use_session()
        a11y = box.use_atspi()
        # The program picks its platform itself, as on a user's desktop. The
        # real clock: a Wayland client repeats a held key on its own clock,
        # which libfaketime would speed up.
        program = box.start(in_session=True, fast=False, drop=("QT_QPA_PLATFORM",))
        self.assertStartLines(box.wait_log_count(4))
        a11y.wait_frame(program, texts.MAIN_TITLE)
        return box, mutter, a11y, program

    def test_starts_natively_and_a_second_start_ends(self):
        box, mutter, a11y, program = self.start()
        second = box.start(in_session=True, fast=False, drop=("QT_QPA_PLATFORM",))
        self.assertEqual(second.wait_exit(), 0)
        self.assertStillRunning(program, box)
        self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)

    def test_keys_and_the_exit_question(self):
        box = self.sandbox()
        # The keyboard is made before the program's window appears.
        box.use_session().need("keys")
        box, mutter, a11y, program = self.start(box)
        # mutter gives a new window the focus; keys typed before it has it go
        # nowhere.
        a11y.wait_frame(program, texts.MAIN_TITLE, active=True)
        mutter.press(None, "ctrl+p")
        box.wait_log(lambda lines: loglines.prefixes(lines) == texts.START_LINES + [STOPPING],
                     what="Ctrl+P to stop the cron")
        mutter.press(None, "ctrl+x")
        # The box is there before mutter has given it the focus: Return typed
        # in between goes to the main window.
        alert = a11y.wait_alert(program, texts.CONFIRM_TEXT, active=True)
        self.assertEqual((alert.caption, alert.buttons),
                         (texts.CONFIRM_TITLE, texts.CONFIRM_BUTTONS))
        mutter.press(None, "Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(loglines.prefixes(box.log_lines()),
                         texts.START_LINES + [STOPPING, STOPPING, EXITING])


if __name__ == "__main__":
    import unittest
    unittest.main()
