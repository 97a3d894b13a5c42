#!/usr/bin/env bash
# The first quick-start command. Installs what the demo needs on a Debian machine (a compiler,
# CMake, Ninja, and numpy, pandas and matplotlib for the chart; as root, or through sudo), builds
# the libraries and the demo host only (the demo preset: no tests, no benchmarks), runs the demo
# host over the bundled DAX closes and writes the CSV and the chart into build/demo/, and checks
# both. Arguments go to the demo host and the chart, e.g.
#   bash scripts/demo.sh --column FTSE --smooth 8 --high-pass 48
#   bash scripts/demo.sh --column Close prices.csv
#   bash scripts/demo.sh --help          (both tools' options)
# The outputs of an earlier run are removed first, and the chart is written only when it has been
# drawn in full: whatever fails, no chart of another file is left beside a new CSV. Parallel build
# jobs: QUORVIL_JOBS, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/demo
csv=$out/quorvil-demo.csv
png=$out/quorvil-demo.png
demo=$out/examples/quorvil-demo

help=no
for argument in "$@"; do
  case $argument in
    --) break ;;
    -h | --help) help=yes ;;
  esac
done

fail() {
  echo "demo: $*" >&2
  exit 1
}

bash scripts/install-deps.sh demo || fail "could not install what the demo needs (see above)"

# Quiet when it works; the whole output when it does not.
mkdir -p "$out"
log=$out/build.log
echo "demo: building the libraries and the demo host in $out"
if ! { cmake --preset demo &&
  cmake --build --preset demo -j "${QUORVIL_JOBS:-$(nproc)}" --target quorvil quorvil_ext quorvil-demo; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  fail "the build failed (log: $log)"
fi

chart=(env QUORVIL_LIBRARY="$PWD/$out/src/libquorvil.so" PYTHONPATH="$PWD/python"
  /usr/bin/python3 examples/chart.py --demo "$demo")

if [ "$help" = yes ]; then
  echo "usage: bash scripts/demo.sh [OPTIONS] [CSV-FILE]: runs the demo host, then the chart, with"
  echo "the same arguments; writes $csv and $png. The two tools' options:"
  echo
  "$demo" --help
  echo
  "${chart[@]}" --help
  exit 0
fi

rm -f "$csv" "$png"
if ! "$demo" "$@" >"$csv.partial"; then
  rm -f "$csv.partial"
  fail "the demo host failed; nothing written"
fi
mv "$csv.partial" "$csv"
echo "demo: wrote $csv ($(($(wc -l <"$csv") - 1)) rows):"
head -n 6 "$csv"
echo "..."

[ "$(wc -l <"$csv")" -ge 2 ] || fail "$csv holds no rows"

# The chart's notes repeat the demo's (rows left out, a newest-first file): shown once.
"${chart[@]}" "$@" --output "$png" 2> >(grep -v '^chart.py: note: ' >&2) ||
  fail "the chart failed; $csv was written, no chart"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || {
  rm -f "$png"
  fail "the chart is not a PNG; removed it"
}
