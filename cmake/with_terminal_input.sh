#!/bin/sh
# Runs a program with the terminal as its standard input whenever there is
# one: `cmake --workflow` gives its build steps /dev/null instead, and the
# pause would then end at once.
if [ ! -t 0 ] && { : </dev/tty; } 2>/dev/null; then
  exec "$@" </dev/tty
fi
exec "$@"
