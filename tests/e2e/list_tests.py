#!/usr/bin/env python3
"""Lists the test classes of end-to-end test files, one "module.Class" a line,
for CMake to give each class a test of its own (ctest -j then runs them side
by side). A class counts where it is defined, not where it is imported.

    list_tests.py tests/e2e/test_*.py
"""

import inspect
import os
import sys
import unittest


def classes(path):
    folder, name = os.path.split(os.path.abspath(path))
    module_name = name[:-len(".py")]
    if folder not in sys.path:
        sys.path.insert(0, folder)
    module = __import__(module_name)
    loader = unittest.TestLoader()
    found = []
    for _, value in inspect.getmembers(module, inspect.isclass):
        if (issubclass(value, unittest.TestCase) and value.__module__ == module_name
                and loader.getTestCaseNames(value)):
            found.append("%s.%s" % (module_name, value.__name__))
    if not found:
        raise SystemExit("%s: no test class" % path)
    return found


def main():
    sys.dont_write_bytecode = True
    for path in sys.argv[1:]:
        for entry in classes(path):
            print(entry)


if __name__ == "__main__":
    main()
