#!/bin/sh
# The wine runner (cmake/toolchains/wine-run.sh) with a stand-in for wine (QUORVIL_WINE): a
# launch failure is retried once and reported; a program that runs and fails, or prints the
# same words on success, is not run again and keeps its status and its output.
#   check_wine_run.sh RUNNER WORK_DIR
set -eu
runner=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
: >"$work/prefix.ready" # the prefix exists: no wineboot

# The stand-in: the count of its runs in a file; what the run does, from the program's name.
cat >"$work/wine" <<'FAKE'
#!/bin/sh
runs=$(($(cat "$WINE_RUNS" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$WINE_RUNS"
case $1 in
  flaky.exe)
    if [ "$runs" -eq 1 ]; then
      echo "Application could not be started, or no application associated with the specified file." >&2
      echo "ShellExecuteEx failed: Internal error." >&2
      exit 1
    fi
    echo "ran: $*"; exit 0 ;;
  never.exe)
    echo "ShellExecuteEx failed: Internal error." >&2; exit 1 ;;
  failing.exe)
    echo "FAIL: a real test failure" >&2; exit 3 ;;
  chatty.exe)
    echo "this program prints ShellExecuteEx failed and passes" >&2; exit 0 ;;
esac
FAKE
chmod +x "$work/wine"

fail() {
  echo "FAIL: $*"
  exit 1
}

# case PROGRAM EXPECTED-STATUS EXPECTED-RUNS EXPECTED-STDOUT STDERR-PATTERN
check() {
  rm -f "$work/runs"
  status=0
  WINE_RUNS="$work/runs" QUORVIL_WINE="$work/wine" sh "$runner" "$work/prefix" "$1" arg \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq "$2" ] || fail "$1: status $status, expected $2"
  [ "$(cat "$work/runs")" -eq "$3" ] || fail "$1: run $(cat "$work/runs") times, expected $3"
  [ "$(cat "$work/out")" = "$4" ] || fail "$1: stdout '$(cat "$work/out")', expected '$4'"
  grep -q -e "$5" "$work/err" || fail "$1: stderr lacks '$5': $(cat "$work/err")"
}

check flaky.exe 0 2 "ran: flaky.exe arg" "^wine-run: launch failure of flaky.exe (status 1: "
check never.exe 1 2 "" "^wine-run: launch failure of never.exe again (status 1); giving up"
check failing.exe 3 1 "" "^FAIL: a real test failure"
check chatty.exe 0 1 "" "prints ShellExecuteEx failed and passes"
if grep -q "wine-run:" "$work/err"; then fail "chatty.exe: reported as a launch failure"; fi
echo "wine-run: a launch failure retried once and reported, real failures kept"
