#!/bin/sh
# One launch: the slot number, one line, appended in a single write.
echo "$1" >> @RECORD@
