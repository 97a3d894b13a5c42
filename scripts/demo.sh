#!/usr/bin/env bash
# Builds the release configuration, runs the demo host over the bundled DAX closes
# and writes the CSV and the chart into build/demo/. Extra arguments go to the demo host, e.g.
#   bash scripts/demo.sh --column FTSE --smooth 8 --high-pass 48
set -euo pipefail
cd "$(dirname "$0")/.."

echo "building the release configuration (library, demo host, tests, benchmarks) in build/release"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

mkdir -p build/demo
csv=build/demo/quorvil-demo.csv
png=build/demo/quorvil-demo.png
build/release/examples/quorvil-demo "$@" > "$csv"
echo "wrote $csv ($(($(wc -l < "$csv") - 1)) rows):"
head -n 6 "$csv"
echo "..."

# The chart needs Debian's matplotlib and pandas under /usr/bin/python3.
if ! /usr/bin/python3 -c 'import matplotlib, numpy, pandas' 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing python3-matplotlib and python3-pandas for the chart"
    apt-get update -q >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-matplotlib python3-pandas >/dev/null
  else
    echo "chart skipped: install python3-matplotlib and python3-pandas (sudo apt-get install ...)"
    exit 0
  fi
fi
QUORVIL_LIBRARY="$PWD/build/release/src/libquorvil.so" PYTHONPATH="$PWD/python" \
  /usr/bin/python3 examples/chart.py "$@" --output "$png"
