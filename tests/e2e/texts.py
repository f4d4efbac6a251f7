"""The program's own words as the end-to-end tests expect them: the
prefixes of the log's lines, the captions of its windows and the texts of
its boxes. They are written out here, apart from the program's sources, so
that a wrong word in the program fails a test."""

import projectversion

# The prefixes of the log's lines; a timestamp follows each.
BEGUN = "Tavolin program was begun at "
STOPPING = "Stopping the cron at "
READ_OK = "Cronfile was read at "
READ_ERROR = "Error reading cronfile at "
LAUNCHED = "Launched cron at "
EXITING = "Exiting the program at "
# A launch of the entry in a slot of the cron file (1 to SLOTS).
ENTRY_OK = "Entry %d launched Ok at "
ENTRY_ERROR = "Error launching cronfile entry %d at "
SLOTS = 20
START_LINES = [BEGUN, STOPPING, READ_OK, LAUNCHED]


def entry_ok(slot):
    return ENTRY_OK % slot


def entry_error(slot):
    return ENTRY_ERROR % slot


# Told beside the log of an entry's program: the MESSAGE of its journal
# record, else a line on standard error with STDERR_PREFIX before it; how a
# run ended (EXITED, KILLED, DUMPED) in the same words in tavolin-check --log.
STDERR_PREFIX = "tavolin: "
ENTRY_NAMED = "entry %d (%s) "
EXITED = "exited with status %d after "
KILLED = "was killed by signal %s after "
DUMPED = "was killed by signal %s (core dumped) after "
NOT_STARTED = "could not be started: "
# Its reasons.
NOT_ON_PATH = "%s: not found on PATH"
NO_INTERPRETER = "%s: its interpreter %s (from its #! line) does not exist"
# The identifier of an entry's output in the journal.
OUTPUT_IDENTIFIER = "tavolin-entry-%d"


# Window captions.
MAIN_TITLE = "Tavolin " + projectversion.cmake_version()
CONFIRM_TITLE = "Information"
MESSAGE_TITLE = "tavolin"  # the plain message box: the executable's name
ERROR_TITLE = "Tavolin"  # the error box: the application title
ABOUT_TITLE = "About Tavolin"

# Texts of the boxes, as a screen reader reads them (sessions.AtSpi).
CONFIRM_TEXT = "You are going to shutdown the cron services. Are you sure?"
READ_ERROR_TEXT = "Error reading cronfile!"
LOG_OPEN_TEXT = "I can not open the log file!"
NOTEPAD_TEXT = "Error launching notepad!"
OK_BUTTON = ["OK"]  # "&OK": the mnemonic is not part of the name
CONFIRM_BUTTONS = ["OK", "Cancel"]

# tavolin-check --log: the first words of the paragraph that tells how the
# launched programs ended, from the journal, in each of its three forms.
ENDS_HEAD = "How the launched programs ended, from the journal:"
ENDS_NO_JOURNAL = "No journal can be read here: "
ENDS_NO_RECORD = "The journal holds no record of this log's launched programs: "
ENDS_STARTS = (ENDS_HEAD, ENDS_NO_JOURNAL, ENDS_NO_RECORD)
# tavolin-check --log: the section on the launches to come, as the running
# copy tells them (its slots follow), its stopped form, and no copy for the
# log (%s: the log of the copy that runs).
NEXT_HEAD = "Next launches, as the running Tavolin tells them:"
NEXT_STOPPED = NEXT_HEAD + " stopped: no launch until Restart cron."
NEXT_NO_COPY = "Next launches: no copy of Tavolin runs for this log."
NEXT_ANOTHER_LOG = NEXT_NO_COPY[:-1] + "; the one that runs writes %s."

# Standard error of a second start whose request the running copy never
# took (stopped, hung, its socket gone or every connection of its taken).
NO_ANSWER = "another copy holds the lock but did not answer; not started."
# Standard error of a start that finds the program folder's lock held by a
# copy that uses another instance folder (%s: the program folder).
OTHER_FOLDER_COPY = "another copy runs with the files in %s; not started."
