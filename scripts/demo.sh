#!/usr/bin/env bash
# The first quick-start command. Installs what the demo needs on a Debian machine (a compiler,
# CMake, Ninja, and numpy, pandas and matplotlib for the chart; as root, or through sudo), builds
# the library and the demo host only (the demo preset's two targets: no tests, no benchmarks),
# runs the demo host over the bundled DAX closes and writes the CSV and the chart into
# build/demo/, and checks both. Arguments go to the demo host and the chart, e.g.
#   bash scripts/demo.sh --column FTSE --smooth 8 --high-pass 48
#   bash scripts/demo.sh --column Close prices.csv
# The outputs of an earlier run are removed first, and the chart is written only when it has been
# drawn in full: whatever fails, no chart of another file is left beside a new CSV.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/demo
csv=$out/quorvil-demo.csv
png=$out/quorvil-demo.png
mkdir -p "$out"
rm -f "$csv" "$png"

fail() {
  echo "demo: $*" >&2
  exit 1
}

bash scripts/install-deps.sh demo || fail "could not install what the demo needs (see above)"

# Quiet when it works; the whole output when it does not.
log=$out/build.log
echo "demo: building the library and the demo host in $out"
if ! { cmake --preset demo && cmake --build --preset demo --target quorvil quorvil-demo; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  fail "the build failed (log: $log)"
fi

if ! build/demo/examples/quorvil-demo "$@" >"$csv.partial"; then
  rm -f "$csv.partial"
  fail "the demo host failed; nothing written"
fi
mv "$csv.partial" "$csv"
echo "demo: wrote $csv ($(($(wc -l <"$csv") - 1)) rows):"
head -n 6 "$csv"
echo "..."

[ "$(wc -l <"$csv")" -ge 2 ] || fail "$csv holds no rows"

QUORVIL_LIBRARY="$PWD/build/demo/src/libquorvil.so" PYTHONPATH="$PWD/python" \
  /usr/bin/python3 examples/chart.py "$@" --output "$png" ||
  fail "the chart failed; $csv was written, no chart"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || {
  rm -f "$png"
  fail "the chart is not a PNG; removed it"
}
