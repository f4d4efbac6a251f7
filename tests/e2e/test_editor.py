"""Edit cron file and See log file: the editor gets the full path as one
argument; without any editor the message box appears, and standard error says
what was looked for and which packages provide an editor. The desktop default
is asked of GIO, which the program loads only then."""

import os
import re

import loglines
import programs
import projectversion
import sessions
import testcase
import texts


def maps_gio(program):
    """Whether the process has GIO mapped."""
    with open("/proc/%d/maps" % program.pid) as maps:
        return "/libgio-2.0.so" in maps.read()

# Blanks, quotes and shell characters in the program's folder.
ODD_FOLDER = "my cron folder 'q' \"dq\" $HOME;x"

# The desktop's default application for text/plain, as a desktop sets it.
MIMEAPPS = """[Default Applications]
text/plain=e2e-editor.desktop
"""

DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=E2E Editor
Exec=e2e-editor %f
MimeType=text/plain;
"""



def recommended_editors():
    """The editor packages that debian/control recommends as alternatives
    (the one relation of the field with a "|"), in its order."""
    match = re.search(r"^Recommends:((?:.*\n)(?:[ \t].*\n)*)", projectversion.read("debian/control"),
                      re.M)
    if match is None:
        raise AssertionError("debian/control recommends nothing")
    alternatives = [relation for relation in match.group(1).split(",") if "|" in relation]
    if len(alternatives) != 1:
        raise AssertionError("debian/control recommends no one group of editors")
    return [name.strip() for name in alternatives[0].split("|")]


def no_editor_line(path):
    return ("tavolin: cannot open %s: no text editor found (tried notepad on PATH, the "
            "desktop's default for text/plain, then gnome-text-editor, gedit, kate, kwrite, "
            "mousepad, pluma, xed, featherpad, geany on PATH); Debian packages that provide "
            "one: %s" % (path, ", ".join(recommended_editors())))


class EditorTest(testcase.TavolinTestCase):

    def start(self, bin_only=False):
        box = self.sandbox(app_dir_name=ODD_FOLDER)
        box.write_cron("")
        applications = os.path.join(box.home, ".local", "share", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "e2e-editor.desktop"), "w") as entry:
            entry.write(DESKTOP_ENTRY)
        session = box.use_session()
        self.a11y = box.use_atspi()
        # With bin_only, nothing but the sandbox's own folder is on PATH.
        program = box.start(in_session=True, path=box.bin if bin_only else None)
        box.wait_log_count(4)
        main = session.wait_window(program, texts.MAIN_TITLE)
        return box, session, program, main

    def assertOpens(self, box, session, program, main, key, editor, path):
        before = box.records(editor)
        session.press(main, key)
        programs.wait_until(lambda: len(box.records(editor)) > len(before),
                            what="%s to be started" % editor)
        self.assertEqual(box.records(editor), before + [[path]])
        self.assertEqual(session.windows(program, texts.MESSAGE_TITLE), [])

    def test_notepad_gets_the_full_path_as_one_argument(self):
        box, session, program, main = self.start()
        box.add_notepad()
        self.assertOpens(box, session, program, main, "ctrl+e", "notepad", box.cron_path)
        self.assertOpens(box, session, program, main, "ctrl+l", "notepad", box.log_path)
        self.assertOpens(box, session, program, main, "ctrl+e", "notepad", box.cron_path)
        self.assertQuiet(box, program)
        self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)

    def test_other_editors_and_none(self):
        # The editor is looked up anew at each command: the fake programs
        # come and go while the program runs.
        box, session, program, main = self.start(bin_only=True)

        # The desktop's default application for text/plain, asked of GIO,
        # which an idle program has not loaded.
        self.assertFalse(maps_gio(program), "GIO is loaded before it is needed")
        applications = os.path.join(box.home, ".local", "share", "applications")
        with open(os.path.join(applications, "mimeapps.list"), "w") as mimeapps:
            mimeapps.write(MIMEAPPS)
        box.add_recorder("e2e-editor")
        box.add_recorder("mousepad")
        self.assertOpens(box, session, program, main, "ctrl+e", "e2e-editor", box.cron_path)
        self.assertTrue(maps_gio(program))

        # Else the first of the common editors found: the default's program
        # is gone.
        os.remove(os.path.join(box.bin, "e2e-editor"))
        self.assertOpens(box, session, program, main, "ctrl+l", "mousepad", box.log_path)
        box.add_recorder("gedit")
        self.assertOpens(box, session, program, main, "ctrl+e", "gedit", box.cron_path)

        # An executable named notepad comes first.
        box.add_notepad()
        self.assertOpens(box, session, program, main, "ctrl+e", "notepad", box.cron_path)

        # No editor at all.
        for name in ("notepad", "gedit", "mousepad"):
            os.remove(os.path.join(box.bin, name))
        for key, close in (("ctrl+e", "Return"), ("ctrl+l", "Escape")):
            session.press(main, key)
            message = session.wait_window(program, texts.MESSAGE_TITLE)
            self.assertEqual(session.windows(program, texts.ERROR_TITLE), [])
            alert = self.a11y.wait_alert(program, texts.NOTEPAD_TEXT)
            self.assertEqual((alert.caption, alert.texts, alert.buttons),
                             (texts.MESSAGE_TITLE, [texts.NOTEPAD_TEXT], texts.OK_BUTTON))
            self.assertEqual(len(self.a11y.alerts(program)), 1)
            session.press(message, close)
            session.wait_no_window(program, texts.MESSAGE_TITLE)
            self.a11y.wait_no_alert(program)
        self.assertQuiet(box, program)
        self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)
        self.assertEqual(box.records("notepad"), [[box.cron_path]])
        # Each time one line on standard error, which a desktop session keeps
        # in its log.
        with open(box.out_path, encoding="utf-8", errors="replace") as out:
            said = [line for line in out.read().splitlines() if "no text editor" in line]
        self.assertEqual(said, [no_editor_line(box.cron_path), no_editor_line(box.log_path)])


sessions.add_session_classes(globals(), EditorTest, rows=sessions.EVERY)


if __name__ == "__main__":
    import unittest
    unittest.main()
