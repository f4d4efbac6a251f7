"""The sessions' base class (sessions.Session): a test that asks a session
for an ability the session lacks is skipped with the reason, never failed by
a missing method; each session declares the abilities it has and has the
methods of those alone; every ability a test asks for is one the base class
knows."""

import ast
import glob
import os
import unittest

import sessions
import test_close

HERE = os.path.dirname(os.path.abspath(__file__))


def marked_members():
    """(name, ability) of every member of Session that belongs to an
    ability: the methods, and the display property."""
    found = []
    for name, member in vars(sessions.Session).items():
        ability = getattr(getattr(member, "fget", member), "ability", None)
        if ability is not None:
            found.append((name, ability))
    return found


class Bare(sessions.Session):
    """A session with the one ability of finding windows (it finds none)."""

    name = "bare"
    abilities = frozenset({"windows"})
    lacking_why = "it is a test's"

    def windows(self, program, title):
        return []

    def window_name(self, handle):
        return None


class Running:
    """Stands for a program that runs."""

    pid = 0

    def running(self):
        return True


def outcome(call):
    """What becomes of a test that calls call(session) on a Bare session:
    ("skipped", reason), ("error", text), ("failure", text) or ("passed", value)."""
    seen = {}

    class Inner(unittest.TestCase):
        def runTest(self):
            session = Bare()
            session.testcase = self
            seen["value"] = call(session)

    result = unittest.TestResult()
    Inner().run(result)
    for kind, reported in (("skipped", result.skipped), ("error", result.errors),
                           ("failure", result.failures)):
        if reported:
            return kind, reported[0][1]
    return "passed", seen.get("value")


class SessionBaseTest(unittest.TestCase):

    def test_an_ability_the_session_lacks_skips_the_test_with_the_reason(self):
        calls = {
            "press": lambda s: s.press(1, "Return"),
            "focus": lambda s: s.focus(1),
            "focused_window": lambda s: s.focused_window(),
            "geometry": lambda s: s.geometry(1),
            "outer_geometry": lambda s: s.outer_geometry(1),
            "frame_extents": lambda s: s.frame_extents(1),
            "screen": lambda s: s.screen(),
            "centre_of_screen": lambda s: s.centre_of_screen(344, 79),
            "close_window": lambda s: s.close_window(1),
            "display": lambda s: s.display,
            "xdotool": lambda s: s.xdotool("getwindowfocus"),
            "xprop": lambda s: s.xprop("-root"),
            "root_property": lambda s: s.root_property("_NET_ACTIVE_WINDOW"),
            "active_window": lambda s: s.active_window(),
            "x_client": lambda s: s.x_client(),
            "stacking": lambda s: s.stacking(),
            "request_activation": lambda s: s.request_activation(1),
            "other_window": lambda s: s.other_window(0, 0, 10, 10),
            "demands_attention": lambda s: s.demands_attention(1),
            "transient_for": lambda s: s.transient_for(1),
            "move_pointer": lambda s: s.move_pointer(1, 1),
        }
        abilities = dict(marked_members(), centre_of_screen="geometry")
        # Every method of an ability the bare session lacks is tried.
        self.assertEqual(sorted(calls), sorted(name for name, ability in abilities.items()
                                               if ability != "windows"))
        for name, call in calls.items():
            ability = abilities[name]
            with self.subTest(name):
                self.assertEqual(outcome(call), (
                    "skipped", "the bare session cannot %s: it is a test's" %
                    sessions.Session.ABILITIES[ability]))
        # Asked for up front, the same.
        self.assertEqual(outcome(lambda s: s.need("windows", "keys")), (
            "skipped", "the bare session cannot type keys into the program's windows: it is "
            "a test's"))

    def test_an_ability_the_session_has_is_used(self):
        self.assertEqual(outcome(lambda s: s.need("windows")), ("passed", None))
        self.assertEqual(outcome(lambda s: s.windows(Running(), "Tavolin")), ("passed", []))
        self.assertEqual(outcome(lambda s: s.wait_no_window(Running(), "Tavolin")),
                         ("passed", None))

    def test_an_ability_no_session_has_fails_the_test(self):
        kind, text = outcome(lambda s: s.need("window"))
        self.assertEqual(kind, "error")
        self.assertIn("ValueError: no session has an ability 'window'", text)

    def test_each_session_declares_the_abilities_it_has(self):
        members = marked_members()
        self.assertEqual({ability for _, ability in members}, set(sessions.Session.ABILITIES))
        for name, session in sessions.SESSIONS.items():
            with self.subTest(name):
                self.assertEqual(session.name, name)
                self.assertLessEqual(session.abilities, set(sessions.Session.ABILITIES))
                for member, ability in members:
                    own = getattr(session, member) is not getattr(sessions.Session, member)
                    self.assertEqual(own, ability in session.abilities,
                                     "%s: %s() of %r" % (name, member, ability))

    def test_every_ability_asked_for_is_one_the_base_class_knows(self):
        asked = []
        # This file asks for an unknown one on purpose.
        paths = [path for path in sorted(glob.glob(os.path.join(HERE, "*.py")))
                 if os.path.basename(path) != os.path.basename(__file__)]
        for path in paths:
            with open(path) as source:
                tree = ast.parse(source.read(), path)
            for node in ast.walk(tree):
                if not isinstance(node, ast.Call):
                    continue
                name = getattr(node.func, "attr", getattr(node.func, "id", None))
                if name in ("need", "lacks", "_of"):
                    for argument in node.args:
                        if not isinstance(argument, ast.Constant):
                            continue
                        asked.append((os.path.basename(path), node.lineno, argument.value))
        unknown = [entry for entry in asked if entry[2] not in sessions.Session.ABILITIES]
        self.assertEqual(unknown, [])
        # The scan sees the marks of the base class and the tests' own asks.
        self.assertEqual({ability for path, _, ability in asked if path == "sessions.py"},
                         set(sessions.Session.ABILITIES))
        self.assertIn("keys", [ability for path, _, ability in asked if path.startswith("test_")])

    def test_a_window_test_on_weston_skips_with_the_reason(self):
        # weston has no seat: a test that closes a window there is skipped
        # with the reason, not failed by a missing method.
        class CloseOnWeston(test_close.CloseTest):
            SESSION = "weston"

        result = unittest.TestResult()
        CloseOnWeston("test_close_button_and_ok_exit").run(result)
        self.assertEqual(result.errors + result.failures, [])
        (_, reason), = result.skipped
        if not reason.startswith("the weston session cannot"):
            self.skipTest(reason)  # no weston to be had here
        self.assertEqual(reason, "the weston session cannot close a window as the close button "
                         "of its title bar does: weston's headless backend has no seat (no "
                         "keyboard, no pointer), and its scene graph tells no focus")

if __name__ == "__main__":
    unittest.main()
