"""The Debian package built by `make deb`: where it is, and its tree taken
apart with dpkg-deb into a scratch root (nothing is installed on the
machine); the packages the Makefile installs."""

import glob
import os
import shutil
import subprocess
import tempfile


def package_path(testcase):
    """The tavolin .deb of $TAVOLIN_DEB (the folder make deb writes), or skip."""
    folder = os.environ.get("TAVOLIN_DEB")
    if not folder:
        testcase.skipTest("TAVOLIN_DEB does not name the folder of the built package")
    found = [path for path in sorted(glob.glob(os.path.join(folder, "tavolin_*.deb")))]
    if not found:
        testcase.skipTest("no tavolin_*.deb in %s: run make deb" % folder)
    return found[-1]


def makefile_packages(source):
    """Every package of the Makefile's lists (BUILD_PACKAGES, TEST_PACKAGES,
    DEB_PACKAGES), as make reads them, in the source folder."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("DEB_BUILD_PROFILES", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    printed = subprocess.run(
        ["make", "-s", "--no-print-directory", "-C", source,
         "--eval", "print-packages: ; @echo $(BUILD_PACKAGES) $(TEST_PACKAGES) $(DEB_PACKAGES)",
         "print-packages"], env=environment, stdin=subprocess.DEVNULL, capture_output=True,
        timeout=60, check=True)
    return set(printed.stdout.decode().split())


def require_tools(testcase, *tools):
    for tool in tools:
        if shutil.which(tool) is None:
            testcase.skipTest("%s is not installed" % tool)


class ExtractedPackage:
    """The package's files below a scratch root."""

    def __init__(self, deb, parent=None):
        self.deb = deb
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="tavolin-deb-", dir=parent))
        # As an installed tree: root's, and open to every user (the
        # sandboxes' programs may run as users of their own).
        os.chmod(self.root, 0o755)
        subprocess.run(["dpkg-deb", "-x", deb, self.root], check=True, timeout=120)

    def path(self, installed):
        """The scratch copy of an installed path such as /usr/bin/tavolin."""
        return os.path.join(self.root, installed.lstrip("/"))

    def listing(self):
        found = []
        for base, dirs, files in os.walk(self.root):
            for name in dirs + files:
                found.append("/" + os.path.relpath(os.path.join(base, name), self.root))
        return sorted(found)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
