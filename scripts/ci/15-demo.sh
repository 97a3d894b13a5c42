#!/usr/bin/env bash
# The README's first quick-start command, as a new user runs it: it must write the CSV of the
# bundled DAX closes and the chart; then, as the README and the demo guide write it, on a price
# file of another layout (quoted header, dates, Close by name), and on a provider's semicolon
# export with decimal commas and rows without a price; --help must show both tools' help; and a
# run that fails must leave neither output of the run before it behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
csv=build/demo/quorvil-demo.csv
png=build/demo/quorvil-demo.png
rm -f "$csv" "$png"

is_png() { head -c 8 "$1" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a'; }

bash scripts/demo.sh
rows=$(($(wc -l <"$csv") - 1))
[ "$rows" -eq 1860 ] || { echo "expected 1860 rows in the demo CSV, found $rows"; exit 1; }
is_png "$png" || { echo "$png is not a PNG"; exit 1; }

bash scripts/demo.sh --column Close tests/demo/prices.csv >/dev/null
[ "$(head -n 1 "$csv")" = "Date,Close,indicator" ] ||
  { echo "the header for tests/demo/prices.csv is '$(head -n 1 "$csv")'"; exit 1; }
is_png "$png" || { echo "$png is not a PNG after tests/demo/prices.csv"; exit 1; }

bash scripts/demo.sh --column Schluss tests/demo/provider_semicolon.csv >/dev/null 2>&1
[ "$(head -n 1 "$csv")" = "Datum;Schluss;indicator" ] ||
  { echo "the header for tests/demo/provider_semicolon.csv is '$(head -n 1 "$csv")'"; exit 1; }
is_png "$png" || { echo "$png is not a PNG after tests/demo/provider_semicolon.csv"; exit 1; }

help=$(bash scripts/demo.sh --help) || { echo "demo.sh --help failed"; exit 1; }
for expected in "usage: quorvil-demo" "usage: chart.py" "--missing"; do
  grep -qF -- "$expected" <<<"$help" || { echo "demo.sh --help does not show '$expected'"; exit 1; }
done

if bash scripts/demo.sh --column NoSuchColumn >/dev/null 2>&1; then
  echo "the demo passed with an unknown column"
  exit 1
fi
[ ! -e "$csv" ] && [ ! -e "$png" ] ||
  { echo "a failed run left the outputs of the run before it in build/demo"; exit 1; }
echo "demo: 5 passed, 0 failed"
