"""The install in a folder of the user's own (make install PREFIX=~/.local):
the files beside the real executable, starting at login through an XDG
autostart runner (Debian's dex), and make uninstall keeping the user's cron
file and log. Installs from one build folder into other prefixes at once
each get the entries of their own prefix."""

import os
import shutil
import subprocess
import tempfile
import unittest

import packagekit
import procs
import programs
import projectversion
import testcase


def build_dir(testcase):
    folder = os.path.dirname(programs.binary())
    if not os.path.exists(os.path.join(folder, "cmake_install.cmake")):
        testcase.skipTest("%s is not a CMake build folder" % folder)
    return folder


def run(args, **options):
    return subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, timeout=300,
                          **options)


def processes_of(exe):
    """The pids whose executable is exe."""
    found = []
    for pid in procs.pids():
        try:
            if os.readlink("/proc/%d/exe" % pid) == exe:
                found.append(pid)
        except OSError:
            pass
    return found


class InstallTest(testcase.TavolinTestCase):

    def install(self, box):
        prefix = os.path.join(box.home, ".local")
        result = run(["cmake", "--install", build_dir(self), "--prefix", prefix])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        app = os.path.join(prefix, "lib", "tavolin")
        box.exe = os.path.join(prefix, "bin", "tavolin")
        box.cron_path = os.path.join(app, "cronfile.tab")
        box.log_path = os.path.join(app, "tavolin.log")
        real = os.path.join(app, "tavolin")
        self.addCleanup(lambda: [os.kill(pid, 9) for pid in processes_of(real)])
        return prefix

    def test_start_at_login_through_dex_and_uninstall(self):
        packagekit.require_tools(self, "dex", "desktop-file-validate", "cmake")
        box = self.sandbox()
        prefix = self.install(box)
        real = os.path.join(prefix, "lib", "tavolin", "tavolin")
        box.write_cron("")
        env = box.env(fast=False)
        autostart = os.path.join(prefix, "bin", "tavolin-autostart")
        entry = os.path.join(env["XDG_CONFIG_HOME"], "autostart", "tavolin.desktop")

        # The files are beside the real executable, the launcher being a link.
        help_text = box.call([box.exe, "--help"], env=env).stdout.decode()
        self.assertIn("Cron file: %s\n" % box.cron_path, help_text)

        def dex():
            # A session's autostart: XDG_CONFIG_DIRS is the sandbox's, so
            # only the user's own entries count. It runs in the sandbox, as
            # the session of the sandbox's user would run it, and so does
            # what it starts.
            # Its output goes to a file: what it starts holds the descriptors.
            out_path = os.path.join(box.root, "dex.txt")
            with open(out_path, "wb") as out:
                box.call(["dex", "--autostart", "--verbose"], env=env, stdout=out, stderr=out)
            with open(out_path) as out:
                return out.read()

        on = box.call([autostart, "on"], env=env)
        self.assertEqual(on.returncode, 0, on.stderr)
        self.assertEqual(run(["desktop-file-validate", entry]).stdout, b"")
        self.assertIn("Executing command: %s" % box.exe, dex())
        self.assertStartLines(box.wait_log_count(4))
        pids = programs.wait_until(lambda: processes_of(real), what="tavolin started by dex")
        self.assertEqual(len(pids), 1)
        self.assertTrue(box.places.inside(pids[0]), "dex started tavolin outside the sandbox")
        os.kill(pids[0], 9)
        programs.wait_until(lambda: not processes_of(real), what="tavolin to end")

        off = box.call([autostart, "off"], env=env)
        self.assertEqual(off.returncode, 0, off.stderr)
        self.assertFalse(os.path.exists(entry))
        before = box.read_log()
        self.assertNotIn("Executing command", dex())
        self.assertEqual(processes_of(real), [])
        self.assertEqual(box.read_log(), before)

        # make uninstall: everything goes but the user's cron file and log.
        # The build folder is named relative to where it runs, as the
        # Makefile names it.
        build = build_dir(self)
        result = run(["cmake", "-DBUILD=%s" % os.path.basename(build), "-DPREFIX=%s" % prefix,
                      "-P", os.path.join(projectversion.SOURCE, "cmake", "uninstall.cmake")],
                     cwd=os.path.dirname(build))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        files = [path for path in box.listing(prefix)
                 if os.path.isfile(os.path.join(prefix, path))
                 or os.path.islink(os.path.join(prefix, path))]
        self.assertEqual(files, ["lib/tavolin/cronfile.tab", "lib/tavolin/tavolin.log"])
        self.assertEqual(box.read_log(), before)


class InstallsAtOnceTest(unittest.TestCase):

    def test_each_install_names_its_own_prefix(self):
        # Other tests install from this build folder at the same time; the
        # entries made at install time must not be shared between them.
        packagekit.require_tools(self, "cmake")
        build = build_dir(self)
        root = tempfile.mkdtemp(prefix="tavolin-installs-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        prefixes = [os.path.join(root, "p%d" % i) for i in range(4)]
        installs = [subprocess.Popen(["cmake", "--install", build, "--prefix", prefix],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT) for prefix in prefixes]
        for prefix, install in zip(prefixes, installs):
            out, _ = install.communicate(timeout=300)
            with self.subTest(prefix=prefix):
                self.assertEqual(install.returncode, 0, out.decode(errors="replace"))
                with open(os.path.join(prefix, "share", "applications", "tavolin.desktop")) as entry:
                    self.assertIn('\nExec="%s/bin/tavolin"\n' % prefix, entry.read())
                with open(os.path.join(prefix, "bin", "tavolin-autostart")) as script:
                    self.assertIn("\nTryExec=%s/bin/tavolin\n" % prefix, script.read())


if __name__ == "__main__":
    import unittest
    unittest.main()
