#!/bin/sh
# Appends one line: every argument, each after a unit separator.
us=$(printf '\037')
line=""
for a in "$@"; do line="$line$us$a"; done
printf '%s\n' "$line" >> @RECORD@
