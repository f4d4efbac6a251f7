"""--help and --version: printed on standard output, exit code 0, before any
lock, display or file; every other argument is still ignored. The version is
one: CMake's project version, which --version, the About box, the newest
debian/changelog entry and the newest metainfo release all give."""

import atspi
import programs
import projectversion
import testcase
import texts

VERSION = "tavolin %s\n" % projectversion.cmake_version()


class OptionsTest(testcase.TavolinTestCase):

    def run_options(self, box, args, env):
        result = box.call([box.exe] + args, env=env, timeout=programs.DEFAULT_TIMEOUT)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_answered_without_starting(self):
        box = self.sandbox()
        # No display and no platform: a program that started its toolkit
        # would fail here.
        env = box.env(fast=False, drop=("QT_QPA_PLATFORM",))
        cases = [
            (["--version"], VERSION),
            (["x", "--version", "--help"], VERSION),  # the first of them counts
            (["--help", "--version"], None),
            (["-platform", "xcb", "--help"], None),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                code, out, err = self.run_options(box, args, env)
                self.assertEqual((code, err), (0, ""))
                if expected is not None:
                    self.assertEqual(out, expected)
                else:
                    self.assertTrue(out.startswith("Usage: tavolin [--help | --version]\n"), out)
                    self.assertIn("Any other argument is ignored.\n", out)
                    self.assertIn("Cron file: %s\n" % box.cron_path, out)
                    self.assertIn("Log:       %s\n" % box.log_path, out)
                    self.assertTrue(all(len(line) <= 79 for line in out.splitlines()), out)
        # Nothing was read, made or written: no log, no cron file, no lock,
        # no socket, nothing in the home or runtime folders.
        self.assertEqual(box.listing(), ["tavolin"])
        for folder in (box.home, box.run, box.user_run, box.work):
            self.assertEqual(box.listing(folder), [], folder)

    def test_answered_while_a_copy_runs(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, fast=False)
        before = box.read_log()
        code, out, _err = self.run_options(box, ["--version"], box.env(fast=False))
        self.assertEqual((code, out), (0, VERSION))
        self.assertEqual(box.read_log(), before)
        self.assertStillRunning(first, box)

    def test_other_arguments_are_ignored(self):
        box = self.sandbox()
        box.write_cron("")
        program = box.start(args=["--helpx", "-h", "-v", "version"])
        lines = box.wait_log_count(4)
        self.assertStartLines(lines)
        self.assertStillRunning(program, box)
        self.assertNotIn("Usage", box.output())


class VersionTest(testcase.TavolinTestCase):

    def about_version(self, box):
        """The texts of the main window's caption and of the About box's
        version label, read as a screen reader reads them."""
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start(in_session=True)
        box.wait_log_count(4)
        main = session.wait_window(program, texts.MAIN_TITLE)
        caption = session.window_name(main)
        session.press(main, "alt+a")

        def version_label():
            for window in a11y.windows(program):
                if window["name"] != texts.ABOUT_TITLE:
                    continue
                labels = [n["name"] for n in atspi.walk(window) if n["role"] == "label"]
                # The product name, then the version, in the product block.
                if "Tavolin" in labels[:-1]:
                    return labels[labels.index("Tavolin") + 1]
            return None
        version = programs.wait_until(version_label, what="the About box's version over AT-SPI")
        session.press(session.wait_window(program, texts.ABOUT_TITLE), "Return")
        return caption, version

    def test_every_file_and_the_program_give_one_version(self):
        version = projectversion.cmake_version()
        self.assertRegex(version, r"^\d+\.\d+(\.\d+)?$")
        self.assertEqual(projectversion.changelog_version(), version)
        releases = projectversion.metainfo_releases()
        self.assertTrue(releases)
        # Newest first, as AppStream wants it: the first is the latest.
        self.assertEqual(releases, sorted(releases, key=lambda r: r[1], reverse=True))
        self.assertEqual(releases[0][0], version)

        box = self.sandbox()
        box.write_cron("")
        result = box.call([box.exe, "--version"], env=box.env(fast=False),
                          timeout=programs.DEFAULT_TIMEOUT)
        self.assertEqual(result.stdout.decode(), "tavolin %s\n" % version)
        self.assertEqual(self.about_version(box), ("Tavolin " + version, version))


if __name__ == "__main__":
    import unittest
    unittest.main()
