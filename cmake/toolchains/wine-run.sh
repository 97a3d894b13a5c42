#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under wine in the prefix PREFIX,
# creating the prefix first if needed. Creation takes seconds and must happen once, so parallel
# callers serialise on a lock file beside it; a marker written after wineboot tells later callers
# that the prefix is ready. Wine's own diagnostics are silenced (a test's output is then the
# program's alone) unless WINEDEBUG is already set.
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
exec wine "$@"
