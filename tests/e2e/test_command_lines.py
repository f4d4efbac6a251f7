"""The command lines of tavolin-check and tavolin-autostart: --help (and -h)
is a request, answered on standard output with status 0; --version of
tavolin-check prints the one version as tavolin's does; a wrong command line
goes to standard error with the usage status. Each man page lists the
options that its program's --help lists, no more and no fewer."""

import os
import re
import subprocess
import unittest

import procs
import programs
import projectversion

AUTOSTART = os.path.join(projectversion.SOURCE, "data", "tavolin-autostart.in")


def command(name):
    """The argv that runs the program `name` of this build."""
    if name == "tavolin-autostart":
        # The template as installed but for its @FIELD@s, which only the
        # entry that "on" writes holds.
        return ["/bin/sh", AUTOSTART]
    path = os.path.join(os.path.dirname(programs.binary()), name)
    if not os.access(path, os.X_OK):
        raise unittest.SkipTest("%s is not built beside %s" % (name, programs.binary()))
    return [path]


def run(name, args):
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": "/nonexistent",
           "QT_QPA_PLATFORM": "offscreen", **procs.passed_on()}
    result = subprocess.run(command(name) + args, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=programs.DEFAULT_TIMEOUT)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def options_in(text):
    """The options a text names: "-h", "--help", ..."""
    return set(re.findall(r"(?<![\w/$-])(--?[a-z][a-z-]*)", text))


class CommandLineTest(unittest.TestCase):

    def test_requests_and_wrong_command_lines(self):
        version = "tavolin-check %s\n" % projectversion.cmake_version()
        check_wrong = "tavolin-check: unknown option '--bogus'\nTry 'tavolin-check --help'.\n"
        # (program, arguments, status, start of standard output, standard error)
        cases = [
            ("tavolin-check", ["--version"], 0, version, ""),
            ("tavolin-check", ["--version", "--help"], 0, version, ""),
            ("tavolin-check", ["--help"], 0, "Usage: tavolin-check ", ""),
            ("tavolin-check", ["-h"], 0, "Usage: tavolin-check ", ""),
            ("tavolin-check", ["--bogus", "--version"], 3, "", check_wrong),
            ("tavolin-autostart", ["--help"], 0, "Usage: tavolin-autostart ", ""),
            ("tavolin-autostart", ["-h"], 0, "Usage: tavolin-autostart ", ""),
            ("tavolin-autostart", [], 2, "", None),
            ("tavolin-autostart", ["--bogus"], 2, "", None),
            ("tavolin-autostart", ["--help", "on"], 2, "", None),
            ("tavolin-autostart", ["onn"], 2, "", None),
        ]
        _code, autostart_help, _err = run("tavolin-autostart", ["--help"])
        usage = autostart_help.split("\n\n")[0] + "\n"
        for name, args, status, out, err in cases:
            with self.subTest(program=name, args=args):
                code, stdout, stderr = run(name, args)
                self.assertEqual(code, status, stdout + stderr)
                self.assertTrue(stdout.startswith(out) if out else stdout == "", stdout)
                if out == version:
                    self.assertEqual(stdout, version)
                self.assertEqual(stderr, usage if err is None else err)
                if status == 0 and out != version:
                    self.assertTrue(all(len(line) <= 79 for line in stdout.splitlines()), stdout)

    def test_man_pages_list_the_options_of_the_help(self):
        for name in ("tavolin", "tavolin-check", "tavolin-autostart"):
            with self.subTest(program=name):
                page = projectversion.read(os.path.join("doc", name + ".1.scd"))
                listed = set(re.findall(r"\*(--?[a-z][a-z-]*)\*", page))
                code, text, _err = run(name, ["--help"])
                self.assertEqual(code, 0)
                # The usage lines and the lines that describe an option, not
                # the examples' commands.
                lines = [line for line in text.splitlines()
                         if re.match(r"(Usage: |\s+%s |  -)" % re.escape(name), line)]
                self.assertEqual(listed, options_in("\n".join(lines)), text)
                self.assertIn("--help", listed)


if __name__ == "__main__":
    unittest.main()
