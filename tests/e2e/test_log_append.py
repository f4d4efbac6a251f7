"""An existing log is appended to; a Ctrl-Z near its end is cut off."""

import loglines
import testcase
import texts

CTRL_Z = b"\x1a"


def old_log(length, ctrl_z_at=()):
    """`length` bytes of an old log, every byte value but 0x1A among them,
    with a Ctrl-Z at each of the given offsets (negative: from the end)."""
    pattern = bytes(b for b in range(256) if b != 0x1A) + b"old line\r\n"
    data = bytearray((pattern * (length // len(pattern) + 1))[:length])
    for offset in ctrl_z_at:
        data[offset] = 0x1A
    return bytes(data)


class LogAppendTest(testcase.TavolinTestCase):

    def run_with_log(self, old, kept):
        """Starts on an existing log of which `kept` bytes must stay; returns
        the whole log after start-up."""
        box = self.sandbox()
        box.write_cron("")
        with open(box.log_path, "wb") as log:
            log.write(old)
        box.log_offset = kept
        program = box.start_and_wait(4)
        data = box.read_log()
        program.kill()
        return data

    def assertAppended(self, data, kept):
        self.assertEqual(data[:len(kept)], kept, "the old bytes were changed")
        lines = loglines.parse_log_bytes(data[len(kept):])
        self.assertStartLines(lines)
        self.assertEqual(len(lines), 4)

    def test_old_bytes_stay_and_new_lines_follow_the_last_byte(self):
        # Odd bytes and no line end at the end of the old text.
        old = b"old first line\r\nlone LF\nlone CR\r\x00\xff\xe9" + old_log(500)
        old += b"unterminated"
        self.assertAppended(self.run_with_log(old, len(old)), old)

    def test_empty_log_is_kept_empty_before_the_new_lines(self):
        self.assertAppended(self.run_with_log(b"", 0), b"")

    def test_ctrl_z_in_the_last_128_bytes_is_cut(self):
        cases = [
            # (old log, bytes kept)
            ("first of two in the tail", old_log(600, (600 - 100, 600 - 5)), 500),
            ("last byte", old_log(300, (-1,)), 299),
            ("exactly 128 bytes from the end", old_log(400, (400 - 128,)), 272),
            ("short log, first byte", old_log(50, (0,)), 0),
            ("only an earlier one stays", old_log(400, (10, 400 - 129)), 400),
            ("an earlier one stays, a later one cuts", old_log(400, (10, 400 - 20)), 380),
        ]
        for name, old, kept in cases:
            with self.subTest(name):
                data = self.run_with_log(old, kept)
                self.assertAppended(data, old[:kept])
                self.assertEqual(data[kept:kept + len(texts.BEGUN)], texts.BEGUN.encode())


if __name__ == "__main__":
    import unittest
    unittest.main()
