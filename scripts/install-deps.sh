#!/usr/bin/env bash
# Installs, from Debian's archive, everything the test suites need that a fresh machine lacks:
# the cross toolchains, wine (64- and 32-bit) and qemu for the foreign targets, and the Python
# packages the reference generator, the Python package and the chart use; MPFR for the tests of
# the library's exp and cos. Safe to run again: when everything is present it does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-tidy cppcheck pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev libmpfr-dev
  python3-numpy python3-mpmath python3-pandas python3-matplotlib python3-pytest
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64
  g++-aarch64-linux-gnu qemu-user
  wine wine64 wine32:i386
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
