"""The About command: the box opens over the window, ticks go on, Enter closes
it; on a dark desktop palette the form keeps its light face."""

import collections
import ctypes
import os

import loglines
import programs
import sessions
import testcase
import texts
from texts import ABOUT_TITLE, entry_ok


class AboutTest(testcase.TavolinTestCase):

    def test_about_opens_and_enter_closes_it_while_ticks_go_on(self):
        box = self.sandbox()
        box.add_recorder("record")
        box.write_cron("1 record tick\n")
        session = box.use_session()
        program = box.start(in_session=True)
        box.wait_log_count(4)
        main = session.wait_window(program, texts.MAIN_TITLE)

        session.press(main, "alt+a")
        about = session.wait_window(program, ABOUT_TITLE)
        count = loglines.prefixes(box.log_lines()).count(entry_ok(1))
        box.wait_prefix_count(entry_ok(1), count + 3)

        session.press(about, "Return")
        session.wait_no_window(program, ABOUT_TITLE)
        self.assertTrue(program.running())
        self.assertTrue(session.windows(program, texts.MAIN_TITLE))
        # The About box writes nothing of its own.
        self.assertEqual(set(loglines.prefixes(box.log_lines())) - set(texts.START_LINES),
                         {entry_ok(1)})

    def test_about_box_stands_over_the_window_and_above_it(self):
        box = self.sandbox()
        box.write_cron("")
        session = box.use_session()
        session.need("geometry")
        program = box.start(in_session=True)
        main = session.wait_window(program, texts.MAIN_TITLE)
        session.press(main, "alt+a")
        about = session.wait_window(program, ABOUT_TITLE)
        self.assertOverAndAbove(session, main, about, "About box")
        session.press(about, "Return")
        session.wait_no_window(program, ABOUT_TITLE)


# A dark desktop palette, as KDE's colour settings give it to every Qt
# program (Qt reads them itself in a KDE session).
DARK_WINDOW = (49, 54, 59)
DARK_KDEGLOBALS = """[Colors:Window]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241

[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241

[Colors:View]
BackgroundNormal=35,38,41
ForegroundNormal=239,240,241

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=239,240,241
"""
FACE = (0xC0, 0xC0, 0xC0)
# Where the heading "Windows Version:" and the OK button's caption are in
# the form, in its pixels: (left, top, width, height).
HEADING_AREA = (12, 152, 102, 13)
BUTTON_CAPTION_AREA = (118 + 6, 280 + 6, 62 - 12, 26 - 12)


def luminance(rgb):
    """Relative luminance of an sRGB colour."""
    def linear(c):
        c = c / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    """The contrast ratio of two colours, 1 to 21."""
    high, low = sorted((luminance(one), luminance(other)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class Screenshot:
    """The pixels of a part of the X screen, as a screenshot takes them."""

    def __init__(self, testcase, display):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.POINTER(XImage)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("cannot open the display %s" % display)
        testcase.addCleanup(self.lib.XCloseDisplay, self.dpy)
        self.root = self.lib.XDefaultRootWindow(self.dpy)

    def take(self, left, top, width, height):
        """{(x, y): (r, g, b)} of the area, relative to its top left corner."""
        image = self.lib.XGetImage(self.dpy, self.root, left, top, width, height,
                                   ctypes.c_ulong(-1).value, 2)  # all planes, ZPixmap
        if not image:
            raise AssertionError("XGetImage failed for %r" % ((left, top, width, height),))
        try:
            shot = image.contents
            if shot.bits_per_pixel != 32 or shot.byte_order != 0:
                raise AssertionError("a screen of %d bits per pixel, byte order %d" % (
                    shot.bits_per_pixel, shot.byte_order))
            data = ctypes.string_at(shot.data, shot.bytes_per_line * height)
        finally:
            image.contents.destroy_image(image)
        pixels = {}
        for y in range(height):
            row = y * shot.bytes_per_line
            for x in range(width):
                b, g, r = data[row + 4 * x:row + 4 * x + 3]
                pixels[(x, y)] = (r, g, b)
        return pixels


class XImage(ctypes.Structure):
    pass


XImage._fields_ = [
    ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ("obdata", ctypes.c_void_p),
    # The first of the image's functions, then the one that frees it.
    ("create_image", ctypes.c_void_p),
    ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))),
]


def most_common(pixels):
    return collections.Counter(pixels.values()).most_common(1)[0][0]


def part(pixels, area):
    left, top, width, height = area
    return {(x, y): pixels[(x, y)] for x in range(left, left + width)
            for y in range(top, top + height)}


def darkest(pixels):
    return min(pixels.values(), key=luminance)


class AboutFaceTest(testcase.TavolinTestCase):
    """On a dark desktop palette: the window follows it, the About form keeps
    its light face, and its black texts stand out on it."""

    def wait_painted(self, screenshot, session, handle, what):
        """The window's pixels once it has painted them: not one colour, and
        the same in two screenshots in a row."""
        shots = []

        def painted():
            shots[:] = shots[-1:] + [screenshot.take(*session.geometry(handle))]
            if len(set(shots[-1].values())) < 2 or shots[0] != shots[-1] or len(shots) < 2:
                return None
            return shots[-1]
        return programs.wait_until(painted, interval=0.1, what="the %s painted" % what)

    def test_the_form_keeps_its_face_on_a_dark_palette(self):
        box = self.sandbox()
        box.write_cron("")
        config = os.path.join(box.home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "kdeglobals"), "w") as colours:
            colours.write(DARK_KDEGLOBALS)
        session = box.use_session()
        program = box.start(in_session=True, extra={"XDG_CURRENT_DESKTOP": "KDE",
                                                    "KDE_SESSION_VERSION": "5"})
        box.wait_log_count(4)
        main = session.wait_window(program, texts.MAIN_TITLE)
        screenshot = Screenshot(self, session.display)
        window = self.wait_painted(screenshot, session, main, "main window")
        # The window follows the desktop's palette.
        self.assertEqual(most_common(window), DARK_WINDOW)

        session.press(main, "alt+a")
        about = session.wait_window(program, ABOUT_TITLE)
        form = self.wait_painted(screenshot, session, about, "About box")
        face, heading = most_common(form), darkest(part(form, HEADING_AREA))
        button = part(form, BUTTON_CAPTION_AREA)
        button_face, caption = most_common(button), darkest(button)
        figures = "face %r, heading %r (%.1f:1), OK button %r, its caption %r (%.1f:1)" % (
            face, heading, contrast(heading, face), button_face, caption,
            contrast(caption, button_face))
        self.assertEqual(face, FACE, figures)
        self.assertEqual(heading, (0, 0, 0), figures)
        self.assertGreaterEqual(contrast(heading, face), 7, figures)
        self.assertGreaterEqual(contrast(caption, button_face), 7, figures)
        session.press(about, "Return")
        session.wait_no_window(program, ABOUT_TITLE)


sessions.add_session_classes(globals(), AboutTest)
