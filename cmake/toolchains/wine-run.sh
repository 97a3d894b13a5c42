#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under wine in the prefix PREFIX,
# creating the prefix first if needed. Creation takes seconds and must happen once, so parallel
# callers serialise on a lock file beside it; a marker written after wineboot tells later callers
# that the prefix is ready. Wine's own diagnostics are silenced (a test's output is then the
# program's alone) unless WINEDEBUG is already set.
#
# On a loaded machine wine itself sometimes fails to start a program ("Application could not be
# started, or no application associated with the specified file. ShellExecuteEx failed: Internal
# error."): the program never ran, so that is no result of its test. Such a launch failure is
# retried once, and reported on stderr in a line that starts with "wine-run: launch failure";
# anything else, the program's own failures included, ends the run with the program's status.
# The program's stderr is passed on when it ends (kept aside until then to look for the
# message); its stdout and stdin are its own.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEDEBUG
if [ ! -f "$prefix.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c \
    '[ -f "$WINEPREFIX.ready" ] || { wineboot --init >/dev/null 2>&1 && touch "$WINEPREFIX.ready"; }'
fi

errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$errors"' EXIT

launch() {
  status=0
  "${QUORVIL_WINE:-wine}" "$@" 2>"$errors" || status=$?
}

not_started() {
  [ "$status" -ne 0 ] &&
    grep -q -e 'Application could not be started' -e 'ShellExecuteEx failed' "$errors"
}

launch "$@"
if not_started; then
  echo "wine-run: launch failure of $1 (status $status: $(tr '\n' ' ' <"$errors")); retrying once" >&2
  launch "$@"
  if not_started; then
    echo "wine-run: launch failure of $1 again (status $status); giving up" >&2
  fi
fi
cat "$errors" >&2
exit "$status"
