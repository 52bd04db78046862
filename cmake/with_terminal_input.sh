#!/bin/sh
# Runs a program with the terminal as its standard input whenever there is
# one: `cmake --workflow` gives its build steps /dev/null instead, and the
# pause would then end at once. Without a controlling terminal (CI, a
# container, ssh with a command) /dev/tty cannot be opened, and the program
# keeps the standard input it has. The test opens it in a subshell: a failed
# redirection of the special built-in `:` would end this shell itself.
if [ ! -t 0 ] && ( : </dev/tty ) 2>/dev/null; then
  exec "$@" </dev/tty
fi
exec "$@"
