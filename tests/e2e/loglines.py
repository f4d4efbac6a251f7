"""The log as the tests read it: its lines, each ended by CR LF, parsed into
the prefix of the catalogue and the C-locale timestamp."""

import datetime
import re

import texts

_TIMESTAMP = (r"(?P<mon>[1-9]|1[0-2])/(?P<day>[1-9]|[12][0-9]|3[01])/(?P<yy>[0-9]{2})"
              r"(?: (?P<h>[1-9]|1[0-2]):(?P<mi>[0-5][0-9]):(?P<s>[0-5][0-9]) (?P<ampm>am|pm))?")
_SLOT = "(?:%s)" % "|".join(str(slot) for slot in range(texts.SLOTS, 0, -1))
_PREFIXES = "|".join(
    [re.escape(prefix) for prefix in (texts.BEGUN, texts.STOPPING, texts.READ_OK,
                                      texts.READ_ERROR, texts.LAUNCHED, texts.EXITING)] +
    [re.escape(template).replace("%d", _SLOT) for template in (texts.ENTRY_OK,
                                                               texts.ENTRY_ERROR)])
_LINE = re.compile(r"(?P<prefix>%s)(?P<ts>%s)" % (_PREFIXES, _TIMESTAMP))


def _moment(match):
    """The date and time of a matched C-locale timestamp."""
    year = 1900 + int(match.group("yy"))
    if year < 1970:
        year += 100
    hour = minute = second = 0
    if match.group("h") is not None:
        hour = int(match.group("h")) % 12 + (12 if match.group("ampm") == "pm" else 0)
        minute, second = int(match.group("mi")), int(match.group("s"))
    return datetime.datetime(year, int(match.group("mon")), int(match.group("day")),
                             hour, minute, second)


def stamp_time(text):
    """The date and time of a C-locale timestamp written alone (as
    tavolin-check shows the stamps of the launches to come)."""
    match = re.fullmatch(_TIMESTAMP, text)
    if match is None:
        raise AssertionError("not a C-locale timestamp: %r" % text)
    return _moment(match)


class LogLine:
    def __init__(self, raw):
        self.raw = raw
        match = _LINE.fullmatch(raw.decode("latin-1"))
        if match is None:
            raise AssertionError("not a log line of the catalogue with a C-locale "
                                 "timestamp: %r" % raw)
        self.prefix = match.group("prefix")
        self.date_text = "%s/%s/%s" % (match.group("mon"), match.group("day"), match.group("yy"))
        self.when = _moment(match)

    def __repr__(self):
        return "LogLine(%r)" % self.raw


def read_bytes(path):
    """A file's bytes; none while it does not exist."""
    try:
        with open(path, "rb") as source:
            return source.read()
    except FileNotFoundError:
        return b""


def split_log(data):
    """The complete lines of a log (each ended by CR LF) and the rest."""
    parts = data.split(b"\r\n")
    return parts[:-1], parts[-1]


def parse_lines(raw_lines):
    return [LogLine(raw) for raw in raw_lines]


def prefixes(lines):
    return [line.prefix for line in lines]


def parse_log_bytes(data):
    """Every complete line of a log's bytes, parsed; the rest must be empty."""
    lines, rest = split_log(data)
    if rest:
        raise AssertionError("the log ends inside a line: %r" % rest[-200:])
    return parse_lines(lines)


def entry_slot(line):
    """The slot of a launch line (either outcome), else None."""
    for template in (texts.ENTRY_OK, texts.ENTRY_ERROR):
        for slot in range(1, texts.SLOTS + 1):
            if line.prefix == template % slot:
                return slot
    return None
