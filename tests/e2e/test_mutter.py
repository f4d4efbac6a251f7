"""On GNOME's compositor: Debian's mutter headless, as an unprivileged user
inside dbus-run-session. The program starts natively on Wayland (mutter runs
no X server here), a second start ends at once, and the keys, the exit
question and the undoing of a maximise work where mutter takes keys from its
RemoteDesktop interface."""

import re

import loglines
import programs
import sessions
import testcase
import texts
from texts import EXITING, STOPPING


def main_surface_trace(out_path):
    """What the program's WAYLAND_DEBUG trace tells of its main window, in
    order: ("configure", width, height) from the compositor, ("unset_maximized",)
    and ("geometry", width, height) from the program."""
    surfaces, toplevels, main, seen = {}, {}, None, []
    with open(out_path, encoding="utf-8", errors="replace") as out:
        for line in out:
            made = re.search(r"xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)",
                             line)
            if made:
                toplevels[made.group(2)] = made.group(1)
                continue
            title = re.search(r"xdg_toplevel@(\d+)\.set_title\(\"(.*)\"\)", line)
            if title and title.group(2) == texts.MAIN_TITLE:
                main = title.group(1)
            if main is None:
                continue
            event = re.search(r"\] xdg_toplevel@%s\.configure\((-?\d+), (-?\d+)," % main, line)
            if event:
                seen.append(("configure", int(event.group(1)), int(event.group(2))))
            elif "-> xdg_toplevel@%s.unset_maximized()" % main in line:
                seen.append(("unset_maximized",))
            else:
                geometry = re.search(r"-> xdg_surface@%s\.set_window_geometry\(-?\d+, -?\d+, "
                                     r"(\d+), (\d+)\)" % toplevels.get(main), line)
                if geometry:
                    seen.append(("geometry", int(geometry.group(1)), int(geometry.group(2))))
    return seen


class MutterTest(testcase.TavolinTestCase):
    SESSION = "mutter"

    def start(self, box=None, extra=None):
        box = box or self.sandbox()
        box.write_cron("")
        mutter = box.use_session()
        a11y = box.use_atspi()
        # The program picks its platform itself, as on a user's desktop. The
        # real clock: a Wayland client repeats a held key on its own clock,
        # which libfaketime would speed up.
        program = box.start(in_session=True, fast=False, drop=("QT_QPA_PLATFORM",), extra=extra)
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

    def test_a_maximise_goes_back_at_once(self):
        # mutter draws no title bar: the toolkit draws its own, whose
        # maximise button is there whatever the window asks for. Its click,
        # as mutter's Super+Up, has the window maximised; the program takes
        # the maximise back at once and keeps its size.
        box = self.sandbox()
        box.use_session().need("keys")
        box, mutter, a11y, program = self.start(box, extra={"WAYLAND_DEBUG": "client"})
        a11y.wait_frame(program, texts.MAIN_TITLE, active=True)
        size = (344, 79)  # the main window's outer size
        programs.wait_until(lambda: ("geometry",) + size in main_surface_trace(box.out_path),
                            what="the main window at its size in the program's trace")
        mark = len(main_surface_trace(box.out_path))
        mutter.press(None, "super+Up")
        screen = ("configure",) + sessions.SCREEN

        def maximised():
            return screen in main_surface_trace(box.out_path)[mark:]
        try:
            programs.wait_until(maximised, timeout=10, what="mutter to maximise the window")
        except AssertionError:
            self.skipTest("mutter did not maximise the window on Super+Up here (its key "
                          "bindings come from gsettings-desktop-schemas)")

        def back():
            after = main_surface_trace(box.out_path)[mark:]
            after = after[after.index(screen):]
            return ("unset_maximized",) in after and after[-1] == ("geometry",) + size and \
                ("configure",) + size in after[after.index(("unset_maximized",)):]
        try:
            programs.wait_until(back, timeout=10,
                                what="the maximise taken back and the window at its size")
        except AssertionError as error:
            raise AssertionError("%s: %r" % (error, main_surface_trace(box.out_path)[mark:]))
        self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)
        self.assertStillRunning(program, box)


if __name__ == "__main__":
    import unittest
    unittest.main()
