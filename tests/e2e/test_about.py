"""The About command: the box opens over the window, ticks go on, Enter closes it."""

import harness
from harness import entry_ok

ABOUT_TITLE = "About Tavolin"


class AboutTest(harness.TavolinTestCase):

    def test_about_opens_and_enter_closes_it_while_ticks_go_on(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record tick\n")
        x = box.use_x()
        program = box.start(x=True)
        box.wait_log_count(4)
        main = x.wait_window(program, harness.MAIN_TITLE)

        x.press(main, "alt+a")
        about = x.wait_window(program, ABOUT_TITLE)
        count = harness.prefixes(box.log_lines()).count(entry_ok(1))
        box.wait_prefix_count(entry_ok(1), count + 3)

        x.press(about, "Return")
        x.wait_no_window(program, ABOUT_TITLE)
        self.assertTrue(program.running())
        self.assertTrue(x.windows(program, harness.MAIN_TITLE))
        # The About box writes nothing of its own.
        self.assertEqual(set(harness.prefixes(box.log_lines())) - set(harness.START_LINES),
                         {entry_ok(1)})


class AboutUnderOpenboxTest(AboutTest):
    SESSION = "openbox"


class AboutOnSwayTest(AboutTest):
    SESSION = "sway"
