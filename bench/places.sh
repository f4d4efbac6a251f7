#!/bin/sh
# Runs one copy of a program with one-copy places of its own, so that copies
# that run side by side as one user do not meet: the program finds its
# instance folder from its real user id alone (/run/user/UID first), so each
# copy gets a mount namespace in which /run/user is a fresh tmpfs and
# /run/user/UID is the copy's own runtime folder, as the tests do it
# (tests/e2e/userplaces.py). The folder is a real one of that user with mode
# 0700, so the rule takes it and never goes on to /tmp or /var/tmp.
#
#   places.sh RUNDIR UID:GID -- PROGRAM [ARG]...
#
# As root the program then runs as UID:GID (setpriv); as another user the
# namespace is a user namespace that maps the user to itself, and UID must be
# the user's own. Every step execs the next, so the program keeps this
# script's pid and nothing of the wrapper stays mapped beside it. Needs
# util-linux (unshare, mount, setpriv).
set -eu
if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private -- sh "$0" --inside "$@"
  fi
  exec unshare --user --map-current-user --mount --propagation private -- sh "$0" --inside "$@"
fi
shift
dir=$1 uid=${2%%:*} gid=${2#*:}
shift 2
[ "${1:-}" = -- ] && shift
mkdir -p /run/user
mount -t tmpfs -o mode=0755,size=1m tmpfs /run/user
mkdir -m 0700 "/run/user/$uid"
mount --bind "$dir" "/run/user/$uid"
if [ "$uid" != "$(id -u)" ]; then
  exec setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"
fi
exec "$@"
