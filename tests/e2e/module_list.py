"""The list of end-to-end test modules (modules.txt) and its check.

As a program it prints what the test scripts run:
    module_list.py          every module, one a line
    module_list.py tsan     the ThreadSanitizer selection (module or module.Class)
As a test (python3 -m unittest module_list) it fails when the list and the
test_*.py files here disagree, or when a mark names what is not there.
"""

import glob
import importlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
LIST = os.path.join(HERE, "modules.txt")
MARKS = ("tsan", "no-asan")


def read(path=LIST):
    """The listed modules in order, as (module, [marks])."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for text in f:
            words = text.split("#", 1)[0].split()
            if words:
                entries.append((words[0], words[1:]))
    return entries


def tsan_cases(entries):
    """What runs under ThreadSanitizer: whole modules and module.Class names."""
    cases = []
    for module, marks in entries:
        for mark in marks:
            if mark == "tsan":
                cases.append(module)
            elif mark.startswith("tsan:"):
                cases += [f"{module}.{name}" for name in mark[len("tsan:"):].split(",")]
    return cases


class ModuleList(unittest.TestCase):

    def setUp(self):
        self.entries = read()
        self.listed = [module for module, _ in self.entries]

    def test_every_module_here_is_listed_once(self):
        present = {os.path.basename(path)[:-len(".py")]
                   for path in glob.glob(os.path.join(HERE, "test_*.py"))}
        self.assertEqual(sorted(present - set(self.listed)), [], "test modules missing from modules.txt")
        self.assertEqual(sorted(set(self.listed) - present), [], "listed modules that are not here")
        self.assertEqual(len(self.listed), len(set(self.listed)), "a module listed twice")

    def test_marks_name_what_is_there(self):
        for module, marks in self.entries:
            for mark in marks:
                with self.subTest(module, mark=mark):
                    self.assertIn(mark.split(":", 1)[0], MARKS, "unknown mark")
                    if mark.startswith("tsan:"):
                        loaded = importlib.import_module(module)
                        for name in mark[len("tsan:"):].split(","):
                            found = getattr(loaded, name, None)
                            self.assertTrue(isinstance(found, type)
                                            and issubclass(found, unittest.TestCase),
                                            f"{module} has no test class {name}")


def main(argv):
    entries = read()
    if argv == ["tsan"]:
        print("\n".join(tsan_cases(entries)))
    elif not argv:
        print("\n".join(module for module, _ in entries))
    else:
        sys.exit("usage: module_list.py [tsan]")


if __name__ == "__main__":
    main(sys.argv[1:])
