"""The version as each of the project's files writes it: CMake's project
version (the one source), the newest entry of debian/changelog and the
releases of the AppStream metainfo."""

import os
import re
import xml.etree.ElementTree as ElementTree

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as text:
        return text.read()


def cmake_version():
    """VERSION of project() in CMakeLists.txt."""
    match = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)\b", read("CMakeLists.txt"),
                      re.M)
    if match is None:
        raise AssertionError("CMakeLists.txt has no project() with a VERSION")
    return match.group(1)


def changelog_version():
    """The version of debian/changelog's newest entry (its first line)."""
    match = re.match(r"tavolin \(([^)]+)\) ", read("debian/changelog"))
    if match is None:
        raise AssertionError("debian/changelog does not start with a tavolin entry")
    return match.group(1)


def metainfo_releases():
    """The metainfo's releases as (version, date), in the file's order."""
    root = ElementTree.fromstring(read("data/io.github.tavolin.tavolin.metainfo.xml"))
    return [(release.get("version"), release.get("date"))
            for release in root.iter("release")]
