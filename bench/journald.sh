#!/bin/sh
# Runs a command beside a systemd-journald of its own, so that a launch's
# journal stream and end record cost what they cost on a desktop, whatever
# the machine runs: the system's journald in a private mount namespace with
# tmpfs at /run/systemd, /run/log and /var/log/journal (as the end-to-end
# tests run it, tests/e2e/journal.py). Where no such namespace can be had,
# the command runs as it is (with the machine's journal, or none).
#
#   bench/journald.sh COMMAND [ARG...]
#
# Settings (environment): TAVOLIN_BENCH_JOURNAL_MB    each tmpfs's size (64)
#                         TAVOLIN_BENCH_JOURNALD_CONF a journald.conf for it
#                                                     (bound over the machine's)
#                         TAVOLIN_BENCH_JOURNAL_OWN=1 no journal of its own:
#                                                     exit 3, never the machine's
set -u
JOURNALD=/lib/systemd/systemd-journald
if [ "${TAVOLIN_BENCH_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" = 0 ]; then unshare="unshare -m"; else unshare="unshare -Urm"; fi
  if [ -x "$JOURNALD" ] && [ -d /run/systemd ] && [ -d /run/log ] && [ -d /var/log/journal ] &&
    $unshare true 2>/dev/null; then
    TAVOLIN_BENCH_IN_NAMESPACE=1 exec $unshare "$0" "$@"
  fi
  if [ "${TAVOLIN_BENCH_JOURNAL_OWN:-}" = 1 ]; then
    echo "journald.sh: no journal of its own" >&2
    exit 3
  fi
  echo "journald.sh: no journal of its own; running as it is" >&2
  exec "$@"
fi
for folder in /run/systemd /run/log /var/log/journal; do
  mount -t tmpfs -o mode=0755,size="${TAVOLIN_BENCH_JOURNAL_MB:-64}m" tmpfs "$folder" || exit 1
done
if [ -n "${TAVOLIN_BENCH_JOURNALD_CONF:-}" ]; then
  mount --bind "$TAVOLIN_BENCH_JOURNALD_CONF" /etc/systemd/journald.conf || exit 1
fi
mkdir -p /run/systemd/journal
: >/run/systemd/journal/flushed  # straight to /var/log/journal, split by user
# Read after the machine's settings, as the end-to-end tests set them.
mkdir -p /run/systemd/journald.conf.d
printf '[Journal]\nStorage=persistent\nSplitMode=uid\nReadKMsg=no\nForwardToSyslog=no\nForwardToKMsg=no\nForwardToConsole=no\nForwardToWall=no\n' \
  >/run/systemd/journald.conf.d/zz-tavolin-bench.conf
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$JOURNALD" >/dev/null 2>&1 &
journald=$!
tries=0
until [ -S /run/systemd/journal/stdout ] && [ -S /run/systemd/journal/socket ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 200 ] && { echo "journald.sh: journald did not start" >&2; kill "$journald"; exit 1; }
  sleep 0.05
done
"$@"
rc=$?
kill "$journald"
wait "$journald"
exit "$rc"
