#!/usr/bin/env bash
# Checks the library's exp and cos against MPFR for every argument the coefficients can make:
# DecayConstant / P and AngleConstant / P for all 2^32 - 1 int32 periods P other than 0 (both
# functions, fast and slow path each on its own, the slow path's own rounding certainty, and
# PoleValuesOf, the coefficients' path, against the functions), split into ranges run in
# parallel. Not part of CI: about 3 CPU-hours; the results of the runs are in docs/elementary.md.
#
#   bash scripts/check-elementary-exhaustive.sh [JOBS]       (JOBS: parallel processes, default 4)
#
# Builds build/release (configuring it if needed), writes one result line per range into
# build/elementary-exhaustive/, then prints the totals; exit status 0 only if nothing differs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
out=build/elementary-exhaustive
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build build/release --target quorvil_elementary_exhaustive -j "${jobs}" >/dev/null
rm -rf "${out}"
mkdir -p "${out}"
# A copy, so that rebuilding the tree while the check runs leaves every range on the same binary.
cp build/release/tests/elementary/quorvil_elementary_exhaustive "${out}/"
tool=${out}/quorvil_elementary_exhaustive

# Ranges of |P| from 1 to 2^31 (P = -2^31 is the one period without a positive twin).
chunks=256
total=$((1 << 31))
start=$SECONDS
for ((i = 0; i < chunks; ++i)); do
  first=$((i * total / chunks + 1))
  last=$(((i + 1) * total / chunks))
  echo "${i} ${first} ${last}"
done | xargs -P "${jobs}" -L 1 bash -c \
  "nice -n 10 '${tool}' \"\$1\" \"\$2\" > '${out}'/range-\$0.txt || echo \"range \$1..\$2 FAILED\""

/usr/bin/python3 - "${out}" "$((SECONDS - start))" <<'PY'
import pathlib, sys
out, seconds = pathlib.Path(sys.argv[1]), int(sys.argv[2])
fields = ("arguments", "wrong", "fast_wrong", "fast_uncertain", "slow_wrong", "slow_uncertain")
totals = {f: {k: 0 for k in fields} | {"nearest": (1.0, 0)} for f in ("exp", "cos")}
even = 0
periods = 0
mismatches = []
files = sorted(out.glob("range-*.txt"))
for path in files:
    for line in path.read_text().splitlines():
        if line.startswith("MISMATCH"):
            mismatches.append(line)
            continue
        t = line.split()
        for at in (0, 9):
            name, values = t[at], t[at + 1: at + 9]
            for k, v in zip(fields, values[:6]):
                totals[name][k] += int(v)
            totals[name]["nearest"] = min(totals[name]["nearest"], (float(values[6]), int(values[7])))
        even += int(t[19])
        periods += int(t[21])
for line in mismatches[:50]:
    print(line)
for name, t in totals.items():
    d, p = t["nearest"]
    print(f"{name}: {t['arguments']} arguments, {t['wrong']} wrong, fast path {t['fast_wrong']} wrong"
          f" and {t['fast_uncertain']} sent to the slow path, slow path {t['slow_wrong']} wrong and"
          f" {t['slow_uncertain']} uncertain; nearest to a rounding boundary: P = {p}, {d:.3e} ulp")
print(f"cos(-x) != cos(x): {even}; PoleValuesOf unlike Exp and Cos: {periods}; {len(files)} ranges in {seconds} s")
ok = not mismatches and even == 0 and periods == 0 and len(files) == 256 and \
    all(t["wrong"] + t["fast_wrong"] + t["slow_wrong"] + t["slow_uncertain"] == 0 for t in totals.values())
print("exhaustive check: " + ("PASSED" if ok else "FAILED"))
sys.exit(0 if ok else 1)
PY
