#!/usr/bin/env bash
# Installs, from Debian's archive, what a fresh machine lacks. Safe to run again: when everything
# is present it does nothing and prints nothing.
#
#   scripts/install-deps.sh         everything the test suites need: the cross toolchains, wine
#                                   (64- and 32-bit) and qemu for the foreign targets, the static
#                                   analysers, the compilers of the host declarations in
#                                   examples/hosts (C#, Pascal), the PE parser that reads the
#                                   DLLs' version resources, MPFR for the tests of the library's
#                                   exp and cos and Gappa for the proofs of their error bounds,
#                                   the Python packages the reference generator,
#                                   the Python package, its wheels, its dask recipe and the chart
#                                   use, and for the web build clang's WebAssembly target (lld,
#                                   llvm-ar, wasi-libc, libc++), Node.js with npm, and Chromium for
#                                   the browser tests (the npm packages come from js/package-lock.json)
#   scripts/install-deps.sh demo    only what scripts/demo.sh needs: a compiler, CMake, Ninja and
#                                   the chart's numpy, pandas and matplotlib
#   scripts/install-deps.sh wheel   only what scripts/build-wheels.sh --native needs, and what
#                                   installing the wheel into a venv needs: a compiler, CMake,
#                                   Ninja, numpy, setuptools, wheel, build, venv and pip
#
# Before it changes the system it says what it will install, and whether it will enable the i386
# architecture (for wine32). apt-get's own output goes to a log that is printed if it fails.
set -euo pipefail

case "${1:-all}" in
  all)
    packages=(
      cmake ninja-build g++ clang clang-tidy cppcheck pkg-config binutils
      libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev libmpfr-dev gappa
      python3-numpy python3-mpmath python3-pandas python3-matplotlib python3-pytest python3-pefile
      python3-dask python3-distributed
      python3-setuptools python3-wheel python3-build python3-venv python3-pip
      g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64
      g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-riscv64-linux-gnu
      g++-powerpc64le-linux-gnu g++-s390x-linux-gnu qemu-user
      wine wine64 wine32:i386
      mono-mcs mono-runtime fpc
      lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
      libclang-rt-14-dev-wasm32 nodejs npm chromium
    )
    ;;
  demo)
    packages=(cmake ninja-build g++ python3-numpy python3-pandas python3-matplotlib)
    ;;
  wheel)
    packages=(cmake ninja-build g++ python3-numpy python3-setuptools python3-wheel python3-build
      python3-venv python3-pip)
    ;;
  *)
    echo "usage: $0 [all|demo|wheel]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  # A Node.js from elsewhere (NodeSource's nodejs package) brings its own npm, which Debian's
  # npm package would conflict with.
  if [ "$p" = npm ] && command -v npm >/dev/null; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

add_i386=no
for p in "${missing[@]}"; do
  if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_i386=yes
  fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps: run this script as root, or install them with apt-get" >&2
    exit 1
  fi
  sudo=(sudo)
fi
# One apt-get at a time on a machine that several checkouts share.
lock=()
if command -v flock >/dev/null; then
  lock=(flock /tmp/quorvil-apt.lock)
fi

if [ "$add_i386" = yes ]; then
  echo "install-deps: will enable the i386 architecture (dpkg --add-architecture i386, for wine32)"
fi
echo "install-deps: will install from Debian's archive: ${missing[*]}"

log=$(mktemp "${TMPDIR:-/tmp}/quorvil-install-deps.XXXXXX")
trap 'rm -f "$log"' EXIT
run() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: failed: $*" >&2
    exit 1
  fi
}
if [ "$add_i386" = yes ]; then
  run "${sudo[@]}" dpkg --add-architecture i386
fi
run "${sudo[@]}" "${lock[@]}" apt-get update -q
run "${sudo[@]}" "${lock[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${#missing[@]} packages"
