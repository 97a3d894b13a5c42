# Sourced by the stages that build and test several preset configurations in a row.
# run_configuration PRESET [CHECK...] configures and builds PRESET, runs the command CHECK (if
# given) on the build, then its tests, and adds PRESET to the array `failed` when any step fails.

# ctest without a line per passing test; failures keep their whole output.
quiet_ctest() {
  ctest --preset "$1" -j "$(nproc)" 2>&1 |
    grep -v -E '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$)'
}

run_configuration() {
  local preset=$1 start=$SECONDS
  shift
  echo "--- ${preset}"
  if cmake --preset "${preset}" >/dev/null &&
     cmake --build --preset "${preset}" -- --quiet &&
     { [ $# -eq 0 ] || "$@"; } &&
     quiet_ctest "${preset}"; then
    echo "--- ${preset}: passed in $((SECONDS - start)) s"
  else
    echo "--- ${preset}: FAILED after $((SECONDS - start)) s"
    failed+=("${preset}")
  fi
}
