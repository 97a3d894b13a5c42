# Sourced by the stages that build and test preset configurations. Quiet when things pass: a
# line per configuration and CTest's summary; whatever fails prints all its output.
# run_configuration PRESET [CHECK...] configures and builds PRESET, runs the command CHECK (if
# given) on the build, then its tests, and adds PRESET to the array `failed` when any step fails.

# Parallel jobs of builds and tests: every processor unless QUORVIL_JOBS says otherwise (on a
# machine shared with other builds).
jobs=${QUORVIL_JOBS:-$(nproc)}

# Runs a command with its output kept aside, and prints that output only when the command fails.
quietly() {
  local log status
  log=$(mktemp)
  "$@" >"$log" 2>&1
  status=$?
  [ "$status" -eq 0 ] || cat "$log"
  rm -f "$log"
  return "$status"
}

# CTest's lines for a test that starts and for one that passes.
passing_tests='^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$)'

# ctest without a line per passing test; failures keep their whole output.
quiet_ctest() {
  ctest --preset "$1" -j "${jobs}" 2>&1 | grep -v -E "${passing_tests}"
}

# quiet_workflow COMMAND...: runs a `cmake --workflow` command line as written, its jobs given by
# CMake's and CTest's own variables (the command takes no -j). When it passes, CTest's summary
# alone; when it fails, everything but the build's progress lines and the passing tests.
quiet_workflow() {
  local log status
  log=$(mktemp)
  CMAKE_BUILD_PARALLEL_LEVEL=${jobs} CTEST_PARALLEL_LEVEL=${jobs} "$@" >"$log" 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then
    sed -n '/^Executing workflow step .*: test preset/,$p' "$log" | grep -v -E "${passing_tests}"
  else
    grep -v -E "^\[[0-9]+/[0-9]+\] |${passing_tests}" "$log"
  fi
  rm -f "$log"
  return "$status"
}

run_configuration() {
  local preset=$1 start=$SECONDS
  shift
  echo "--- ${preset}"
  if quietly cmake --preset "${preset}" &&
     quietly cmake --build --preset "${preset}" -j "${jobs}" &&
     { [ $# -eq 0 ] || "$@"; } &&
     quiet_ctest "${preset}"; then
    echo "--- ${preset}: passed in $((SECONDS - start)) s"
  else
    echo "--- ${preset}: FAILED after $((SECONDS - start)) s"
    failed+=("${preset}")
  fi
}
