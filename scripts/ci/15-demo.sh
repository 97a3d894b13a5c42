#!/usr/bin/env bash
# The README's first quick-start command, as a new user runs it: it must write the CSV of the
# bundled DAX closes and the chart.
set -euo pipefail
cd "$(dirname "$0")/../.."
rm -f build/demo/quorvil-demo.csv build/demo/quorvil-demo.png
bash scripts/demo.sh
rows=$(($(wc -l < build/demo/quorvil-demo.csv) - 1))
[ "$rows" -eq 1860 ] || { echo "expected 1860 rows in the demo CSV, found $rows"; exit 1; }
head -c 8 build/demo/quorvil-demo.png | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
  { echo "build/demo/quorvil-demo.png is not a PNG"; exit 1; }
echo "demo: 1 passed, 0 failed"
