"""The Debian package: lintian, its files and dependencies, and its tree tried
from a scratch root as a new user of a system-wide install meets it. The
package is built by the package.build test (make deb)."""

import os
import re
import stat
import subprocess
import time

import faultkit
import loglines
import packagekit
import programs
import projectversion
import testcase
import texts
from texts import BEGUN, READ_ERROR, STOPPING

EXPECTED_FILES = [
    "/usr/bin/tavolin",
    "/usr/bin/tavolin-check",
    "/usr/bin/tavolin-autostart",
    "/usr/share/applications/tavolin.desktop",
    "/usr/share/metainfo/io.github.tavolin.tavolin.metainfo.xml",
    "/usr/share/man/man1/tavolin.1.gz",
    "/usr/share/man/man1/tavolin-check.1.gz",
    "/usr/share/man/man1/tavolin-autostart.1.gz",
    "/usr/share/doc/tavolin/copyright",
    "/usr/share/doc/tavolin/examples/cronfile.tab",
] + ["/usr/share/icons/hicolor/%dx%d/apps/tavolin.png" % (s, s)
     for s in (16, 22, 24, 32, 48, 64, 128, 256)] + [
    "/usr/share/icons/hicolor/scalable/apps/tavolin.svg"]


# Autostart entries as the desktops' settings leave them (GNOME's Startup
# Applications writes X-GNOME-Autostart-enabled, others Hidden), and whether
# the session starts the program from them.
ENTRY = "[Desktop Entry]\nType=Application\nName=Tavolin\nExec=tavolin\n"
AUTOSTART_ENTRIES = [
    (ENTRY, True),
    (ENTRY + "X-GNOME-Autostart-enabled=true\n", True),
    (ENTRY + "X-GNOME-Autostart-enabled=false\n", False),
    (ENTRY + "X-GNOME-Autostart-enabled = false \r\n", False),  # blanks, CR LF
    (ENTRY + "X-GNOME-Autostart-enabled=0\n", False),
    (ENTRY + "X-GNOME-Autostart-enabled=False\n", False),  # not true: GNOME skips it
    (ENTRY + "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=true\n", True),
    (ENTRY + "Hidden=true\n", False),
    (ENTRY + "  Hidden=1\n", False),
    (ENTRY + "Hidden=false\n", True),
    (ENTRY + "Hidden=True\n", True),  # not a boolean: not hidden
    (ENTRY + "Hidden[de]=true\n", True),  # a translation, not the key
    (ENTRY + "# Hidden=true\n", True),
    (ENTRY + "[Desktop Action edit]\nHidden=true\n", True),  # another group
    (ENTRY + "[Desktop Action edit]\n[Desktop Entry]\nHidden=true\n", False),  # the same
]

def run(args, **options):
    return subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=options.pop("timeout", 300), **options)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def control_build_depends():
    """The package names of debian/control's Build-Depends, without versions,
    architectures or profiles; debhelper-compat is debhelper's."""
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", projectversion.read("debian/control"),
                      re.MULTILINE).group(1)
    names = set()
    for relation in field.split(","):
        for alternative in relation.split("|"):
            if alternative.strip():
                name = alternative.split()[0]
                names.add("debhelper" if name == "debhelper-compat" else name)
    return names


class BuildDependsTest(testcase.TavolinTestCase):
    """The packages the Makefile installs and the package's Build-Depends."""

    def test_every_build_dependency_is_installed_by_the_makefile(self):
        # `make test` installs its packages from the Makefile's lists, and the
        # package build's unit tests need what Build-Depends names: a name
        # in one list only would fail on the next fresh machine.
        printed = packagekit.makefile_packages(projectversion.SOURCE)
        build_depends = control_build_depends()
        self.assertIn("fonts-dejavu-core", build_depends)
        self.assertEqual(sorted(build_depends - printed), [])


class PackageFilesTest(testcase.TavolinTestCase):
    """The .deb itself."""

    def setUp(self):
        self.deb = packagekit.package_path(self)

    def test_lintian_reports_no_error_no_warning_and_no_remark(self):
        packagekit.require_tools(self, "lintian")
        # Remarks that stay are overridden in debian/, each with its reason;
        # an override that no longer matches is a remark of its own.
        result = run(["lintian", "--info", "--display-info", self.deb], timeout=900)
        tags = [line for line in result.stdout.decode().splitlines()
                if re.match(r"^[EWI]: ", line)]
        self.assertEqual(tags, [], result.stdout.decode())
        self.assertIn(result.returncode, (0,), result.stderr.decode())

    def test_contents_and_dependencies(self):
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.decode()
        paths = [line.split()[5].lstrip(".") for line in listing.splitlines()]
        for path in EXPECTED_FILES:
            self.assertIn(path, paths)
        for path in paths:
            self.assertTrue(path == "/" or path.startswith("/usr/"), path)
            self.assertNotIn("cronfile.tab", path.replace("/examples/cronfile.tab", ""), path)
            self.assertFalse(path.endswith(".log"), path)

        def field(name):
            return run(["dpkg-deb", "--field", self.deb, name]).stdout.decode().strip()
        self.assertEqual(field("Package"), "tavolin")
        self.assertEqual(field("Version"), projectversion.cmake_version())
        depends = field("Depends")
        for library in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libglib2.0-0", "libc6"):
            self.assertIn(library, depends)
        self.assertIn("qt6-wayland", field("Depends") + ", " + field("Recommends"))
        # Any one of the common text editors, which the editor commands look
        # for: an install brings one where none is there.
        self.assertIn("gnome-text-editor | gedit | kate | kwrite | mousepad | pluma | featherpad"
                      " | geany", field("Recommends").split(", "))
        self.assertEqual(field("Suggests"), "")

    def test_programs_have_no_library_search_path(self):
        # They link system libraries only: an RPATH or RUNPATH (such as the
        # $ORIGIN entries Qt's project setup adds) would only make the loader
        # look in the package's own folders first.
        packagekit.require_tools(self, "readelf")
        extracted = packagekit.ExtractedPackage(self.deb)
        self.addCleanup(extracted.remove)
        for program in ("/usr/bin/tavolin", "/usr/bin/tavolin-check"):
            dynamic = run(["readelf", "--dynamic", extracted.path(program)], check=True)
            self.assertNotRegex(dynamic.stdout.decode(), r"\((RPATH|RUNPATH)\)", program)

    def test_the_users_guide_is_shipped_and_the_developers_documents_are_not(self):
        # The README is the source tree's: its links lead into doc/, which
        # the package does not have, and the user's guide holds all of it.
        listing = run(["dpkg-deb", "--contents", self.deb]).stdout.decode()
        folder = "/usr/share/doc/tavolin/"
        documents = {line.split()[5].lstrip(".")[len(folder):].removesuffix(".gz")
                     for line in listing.splitlines()
                     if line.split()[5].lstrip(".").startswith(folder)}
        self.assertIn("user-guide.md", documents)
        self.assertNotIn("README.md", documents)
        self.assertNotIn("developer-guide.md", documents)


class PackageTreeTest(testcase.TavolinTestCase):
    """The installed tree, run from a scratch root under a scratch home."""

    @classmethod
    def setUpClass(cls):
        cls.extracted = None

    @classmethod
    def tearDownClass(cls):
        if cls.extracted is not None:
            cls.extracted.remove()

    def setUp(self):
        deb = packagekit.package_path(self)
        if PackageTreeTest.extracted is None:
            PackageTreeTest.extracted = packagekit.ExtractedPackage(deb)
        self.tree = PackageTreeTest.extracted
        self.before = self.tree.listing()
        self.addCleanup(lambda: self.assertEqual(self.tree.listing(), self.before,
                                                 "something was written into the installed tree"))

    def user_sandbox(self):
        """A sandbox whose program is the package's, with the per-user files."""
        box = self.sandbox()
        box.exe = self.tree.path("/usr/bin/tavolin")
        box.cron_path = os.path.join(box.home, ".config", "tavolin", "cronfile.tab")
        box.log_path = os.path.join(box.home, ".local", "state", "tavolin", "tavolin.log")
        return box

    def test_first_start_of_a_new_user(self):
        box = self.user_sandbox()
        # Before it: tavolin-check without FILE says that the start makes the
        # cron file, and makes nothing itself.
        check = box.call([self.tree.path("/usr/bin/tavolin-check")], env=box.env(fast=False))
        self.assertEqual((check.returncode, check.stdout, " ".join(check.stderr.decode().split())),
                         (2, b"", "tavolin-check: cannot open %s: No such file or directory. "
                          "Tavolin makes an empty one when it starts." % box.cron_path))
        self.assertEqual(box.listing(box.home), [])
        program = box.start(fast=False)
        lines = box.wait_log_count(4)
        self.assertEqual(loglines.prefixes(lines), texts.START_LINES)
        self.assertStillRunning(program, box)
        # An empty cron file, the user's alone, in folders only the user can enter.
        self.assertEqual(os.path.getsize(box.cron_path), 0)
        self.assertEqual(mode(box.cron_path), 0o600)
        for folder in (".config", ".config/tavolin", ".local", ".local/state",
                       ".local/state/tavolin"):
            self.assertEqual(mode(os.path.join(box.home, folder)), 0o700, folder)
        self.assertEqual(sorted(os.listdir(box.home)), [".config", ".local"])

        # tavolin-check without FILE checks the same file.
        check = box.call([self.tree.path("/usr/bin/tavolin-check")], env=box.env(fast=False))
        self.assertEqual((check.returncode, " ".join(check.stdout.decode().split())),
                         (0, "%s loads: no entries, so nothing is launched." % box.cron_path))

        # The next start keeps the user's cron file and appends to the log.
        program.kill()
        os.chmod(box.cron_path, 0o644)
        with open(box.cron_path, "w") as cron:
            cron.write("5 true\n")
        box.start(fast=False)
        lines = box.wait_log_count(8)
        self.assertEqual(loglines.prefixes(lines[4:]), texts.START_LINES)
        with open(box.cron_path) as cron:
            self.assertEqual(cron.read(), "5 true\n")
        self.assertEqual(mode(box.cron_path), 0o644)

    def test_the_log_folder_lock_holds_from_the_first_start(self):
        # A second copy that misses the first one's socket (its system has
        # no runtime folder) is stopped by the lock on the per-user log
        # folder, which the first start of a new user has just made.
        box = self.user_sandbox()
        # The tree inside the sandbox: the second copy's /tmp is its own.
        box.exe = packagekit.ExtractedPackage(self.tree.deb, box.root).path("/usr/bin/tavolin")
        first = box.start(fast=False)
        box.wait_log_count(4)
        before = box.read_log()
        box.run_user, box.private_tmp = False, True
        second = box.start(fast=False)
        self.assertEqual(second.wait_exit(), 1, box.output())
        self.assertIn(texts.STDERR_PREFIX + texts.OTHER_FOLDER_COPY % os.path.dirname(box.log_path),
                      box.output())
        self.assertEqual(box.read_log(), before)
        self.assertStillRunning(first, box)

    def test_xdg_folders_and_the_options(self):
        box = self.user_sandbox()
        exe = box.exe
        config, state = os.path.join(box.root, "cfg"), os.path.join(box.root, "st")
        cases = [
            ({}, box.cron_path, box.log_path),
            ({"XDG_CONFIG_HOME": config, "XDG_STATE_HOME": state},
             os.path.join(config, "tavolin", "cronfile.tab"),
             os.path.join(state, "tavolin", "tavolin.log")),
            # Not absolute paths: ignored.
            ({"XDG_CONFIG_HOME": "cfg", "XDG_STATE_HOME": "./st"}, box.cron_path, box.log_path),
        ]
        for extra, cron, log in cases:
            with self.subTest(extra=extra):
                env = box.env(fast=False, extra=extra, drop=("QT_QPA_PLATFORM",))
                out = box.call([exe, "--help"], env=env)
                self.assertEqual(out.returncode, 0)
                self.assertIn("Cron file: %s\nLog:       %s\n" % (cron, log), out.stdout.decode())
                version = box.call([exe, "--version"], env=env)
                self.assertEqual((version.returncode, version.stdout.decode()),
                                 (0, "tavolin %s\n" % projectversion.cmake_version()))
        # --help and --version made nothing.
        self.assertEqual(box.listing(box.home), [])
        self.assertFalse(os.path.exists(config) or os.path.exists(state))

        box.log_path = os.path.join(state, "tavolin", "tavolin.log")
        box.start(fast=False, extra={"XDG_CONFIG_HOME": config, "XDG_STATE_HOME": state})
        self.assertStartLines(box.wait_log_count(4))
        self.assertTrue(os.path.isfile(os.path.join(config, "tavolin", "cronfile.tab")))
        self.assertEqual(box.listing(box.home), [])

    def test_another_users_tavolin_folder_is_never_used(self):
        # With XDG_STATE_HOME=/tmp and XDG_CONFIG_HOME=/tmp, another user's
        # /tmp/tavolin (mode 0777) would get every log line and the new
        # cron file. It is refused: the files count as unusable, and each
        # refusal is told on standard error.
        if os.geteuid() != 0:
            self.skipTest("a folder of another account's needs root")
        box = self.user_sandbox()
        # The tree inside the sandbox: the program's /tmp is the sandbox's own.
        box.exe = packagekit.ExtractedPackage(self.tree.deb, box.root).path("/usr/bin/tavolin")
        box.private_tmp = box.own_tmp = True
        box.prepare()
        planted = box.system_path("/tmp/tavolin")
        os.mkdir(planted)
        os.chmod(planted, 0o777)
        os.chown(planted, faultkit.NOBODY, faultkit.NOBODY)
        program = box.start(fast=False, extra={"XDG_STATE_HOME": "/tmp", "XDG_CONFIG_HOME": "/tmp"})
        told = ("tavolin: cannot open the log /tmp/tavolin/tavolin.log: the folder /tmp/tavolin "
                "belongs to someone else (user id %d)" % faultkit.NOBODY)
        programs.wait_until(lambda: told in box.output(), what="the refusal on standard error")
        # The message box of the log waits for the user; nothing was written.
        time.sleep(programs.QUIET_PERIOD)
        self.assertStillRunning(program, box)
        self.assertEqual(os.listdir(planted), [])
        self.assertEqual(box.listing(box.home), [])

    def test_cron_file_trust_rules_hold(self):
        box = self.user_sandbox()
        os.makedirs(os.path.dirname(box.cron_path), mode=0o700)
        box.write_cron("1 true\n", mode=0o666)
        box.start(fast=False)
        lines = box.wait_log_count(3)
        self.assertEqual(loglines.prefixes(lines), [BEGUN, STOPPING, READ_ERROR])
        self.assertEqual(mode(box.cron_path), 0o666)  # left as the user made it

    def test_editor_commands_open_the_per_user_files(self):
        box = self.user_sandbox()
        box.add_notepad()
        session = box.use_session()
        program = box.start(in_session=True, fast=False)
        box.wait_log_count(4)
        main = session.wait_window(program, texts.MAIN_TITLE)
        for key, path in (("ctrl+e", box.cron_path), ("ctrl+l", box.log_path)):
            before = box.records("notepad")
            session.press(main, key)
            programs.wait_until(lambda: len(box.records("notepad")) > len(before),
                                what="notepad to be started")
            self.assertEqual(box.records("notepad"), before + [[path]])

    def test_programs_are_not_linked_with_gio(self):
        # GIO is opened only when a desktop editor is looked for.
        packagekit.require_tools(self, "readelf")
        for program in ("/usr/bin/tavolin", "/usr/bin/tavolin-check"):
            dynamic = run(["readelf", "--dynamic", self.tree.path(program)]).stdout.decode()
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
            self.assertIn("libglib-2.0.so.0", needed, program)
            self.assertFalse([name for name in needed if "gio" in name or "gobject" in name],
                             (program, needed))

    def test_man_pages_metainfo_and_desktop_entry(self):
        packagekit.require_tools(self, "lexgrog", "man", "appstreamcli", "desktop-file-validate")
        for page in ("tavolin", "tavolin-check", "tavolin-autostart"):
            path = self.tree.path("/usr/share/man/man1/%s.1.gz" % page)
            with self.subTest(page=page):
                names = run(["lexgrog", path])
                self.assertEqual(names.returncode, 0, names.stdout + names.stderr)
                self.assertIn(": \"%s - " % page, names.stdout.decode())
                warnings = run(["man", "--warnings", "-E", "UTF-8", "-l", path],
                               env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
                                    "MANWIDTH": "80", "HOME": "/nonexistent"})
                self.assertEqual((warnings.returncode, warnings.stderr), (0, b""))
        metainfo = self.tree.path("/usr/share/metainfo/io.github.tavolin.tavolin.metainfo.xml")
        validate = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(validate.returncode, 0, validate.stdout + validate.stderr)
        with open(metainfo) as xml:
            self.assertIn('<launchable type="desktop-id">tavolin.desktop</launchable>', xml.read())
        desktop = self.tree.path("/usr/share/applications/tavolin.desktop")
        check = run(["desktop-file-validate", desktop])
        self.assertEqual((check.returncode, check.stdout), (0, b""), check.stdout)
        with open(desktop) as entry:
            self.assertIn('\nExec="/usr/bin/tavolin"\n', entry.read())

    def test_autostart_on_and_off(self):
        # The entry names /usr/bin/tavolin, which this machine need not have:
        # dex runs it in the install test; here it is checked as written.
        packagekit.require_tools(self, "desktop-file-validate")
        box = self.user_sandbox()
        env = box.env(fast=False)
        entry = os.path.join(env["XDG_CONFIG_HOME"], "autostart", "tavolin.desktop")
        command = self.tree.path("/usr/bin/tavolin-autostart")

        self.assertEqual(box.call([command, "status"], env=env).returncode, 1)
        on = box.call([command, "on"], env=env)
        self.assertEqual((on.returncode, on.stdout.decode()),
                         (0, "Tavolin starts at login: %s\n" % entry))
        self.assertEqual(run(["desktop-file-validate", entry]).stdout, b"")
        with open(entry) as text:
            lines = text.read().splitlines()
        self.assertIn('Exec="/usr/bin/tavolin"', lines)
        self.assertIn("TryExec=/usr/bin/tavolin", lines)
        self.assertEqual(box.call([command, "status"], env=env).returncode, 0)
        off = box.call([command, "off"], env=env)
        self.assertEqual(off.returncode, 0, off.stderr)
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(box.call([command, "status"], env=env).returncode, 1)

    def test_autostart_status_reads_the_entry_as_the_desktops_do(self):
        box = self.user_sandbox()
        env = box.env(fast=False)
        entry = os.path.join(env["XDG_CONFIG_HOME"], "autostart", "tavolin.desktop")
        os.makedirs(os.path.dirname(entry))
        command = self.tree.path("/usr/bin/tavolin-autostart")
        glib = run([programs.SYSTEM_PYTHON, "-c", "import gi"]).returncode == 0
        for text, starts in AUTOSTART_ENTRIES:
            with self.subTest(entry=text[len(ENTRY):]):
                with open(entry, "w", newline="") as out:
                    out.write(text)
                status = run([command, "status"], env=env)
                said = ("Tavolin starts at login: %s\n" % entry if starts else
                        "Tavolin does not start at login: %s turns it off.\n" % entry)
                self.assertEqual((status.returncode, status.stdout.decode()),
                                 (0 if starts else 1, said))
                if glib:
                    reader = programs.helper_text("autostart-reader.py")
                    read = subprocess.run([programs.SYSTEM_PYTHON, "-c", reader],
                                          input=text.encode(), capture_output=True, timeout=60)
                    self.assertEqual(read.stdout.decode().strip(), "on" if starts else "off",
                                     read.stderr)
        # On again: the entry is written anew.
        self.assertEqual(run([command, "on"], env=env).returncode, 0)
        self.assertEqual(run([command, "status"], env=env).returncode, 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
