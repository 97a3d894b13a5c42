#!/usr/bin/env bash
# The Python wheels as users get them. scripts/build-wheels.sh builds one per platform into
# dist/; the Linux x86-64 one is installed with pip into a fresh venv, and the Python suites run
# against the installed package from a directory outside the checkout, with QUORVIL_LIBRARY,
# PYTHONPATH and LD_LIBRARY_PATH unset, so that the package must find the library it bundles.
# Then every wheel's name, tags, version, record and native files (ELF or PE machine, nothing
# else native, the glibc a manylinux tag promises) are checked. Quiet when it passes: a line per
# wheel and pytest's summaries. Parallel build jobs: QUORVIL_JOBS, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/../.."
repository=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The Python guide's install steps (README.md, docs/python.md) as a user on Debian types them,
# at the top of a copy of the checkout (so that the env/ and dist/ they make are the copy's):
# this machine's wheel, a venv, the wheel installed into it; the venv's Python must then load
# the library the wheel bundles.
mkdir "$scratch/checkout"
tar --exclude=./build --exclude=./dist --exclude=./env --exclude=./.git --exclude=node_modules \
  -c . | tar -x -C "$scratch/checkout"
if ! (cd "$scratch/checkout" &&
  bash scripts/install-deps.sh wheel &&
  bash scripts/build-wheels.sh --native &&
  /usr/bin/python3 -m venv --system-site-packages env &&
  env/bin/pip install dist/quorvil-1.0.0-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl &&
  env -u QUORVIL_LIBRARY -u PYTHONPATH env/bin/python -c \
    'import os, quorvil; assert os.path.dirname(quorvil.library_path()) == quorvil.__path__[0]'
  ) >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "the Python guide's install steps failed"
  exit 1
fi
echo "--- the Python guide's install steps: $(grep -o 'Successfully installed .*' "$scratch/install.log")"

bash scripts/build-wheels.sh
# The floating-point state helper of the suite fp_state (python/CMakeLists.txt), and the demo
# host, through which the chart of the suite chart reads its files.
log=$(mktemp)
if ! cmake --build --preset release -j "${QUORVIL_JOBS:-$(nproc)}" \
     --target quorvil_python_fpu quorvil-demo >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"
helper="$repository/build/release/python/libquorvil_python_fpu.so"
demo="$repository/build/release/examples/quorvil-demo"
[ -f "$helper" ] && [ -f "$demo" ] || { echo "no $helper or $demo"; exit 1; }

# The project version, from what CMake wrote for cpack (not from the file the wheels took theirs
# from).
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/release/CPackConfig.cmake)
[ -n "$version" ] || { echo "no project version in build/release/CPackConfig.cmake"; exit 1; }

wheel=(dist/quorvil-"${version}"-py3-none-*x86_64.whl)
[ ${#wheel[@]} -eq 1 ] && [ -f "${wheel[0]}" ] || {
  echo "expected one Linux x86-64 wheel of version ${version} in dist/: ${wheel[*]}"; exit 1; }

/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --no-index --disable-pip-version-check --quiet \
  "${wheel[0]}"

mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
clean=(env -u QUORVIL_LIBRARY -u PYTHONPATH -u LD_LIBRARY_PATH PYTHONDONTWRITEBYTECODE=1)
installed=$("${clean[@]}" "$scratch/venv/bin/python" -c \
  'import quorvil; print(quorvil.__file__); print(quorvil.__version__); print(quorvil.library_path())')
{ read -r package; read -r found_version; read -r library; } <<<"$installed"
echo "--- installed: quorvil ${found_version} in ${package%/*}, its library ${library##*/}"
case "$package" in "$scratch/venv/"*) ;; *) echo "quorvil imported from $package"; exit 1 ;; esac
[ "$found_version" = "$version" ] || { echo "quorvil.__version__ is $found_version"; exit 1; }
[ "$(dirname "$library")" = "$(dirname "$package")" ] || {
  echo "the installed package loaded $library, not its own library"; exit 1; }

echo "--- the Python suites against the installed wheel"
"${clean[@]}" QUORVIL_INSTALLED_PACKAGE="$scratch/venv" QUORVIL_VERSION="$version" \
  QUORVIL_FPU_HELPER="$helper" QUORVIL_DEMO="$demo" "$scratch/venv/bin/python" -m pytest -q \
  -c "$repository/python/pytest.ini" --rootdir "$repository/python" "$repository/python/tests"

echo "--- the contents of every wheel"
"${clean[@]}" QUORVIL_WHEEL_DIR="$repository/dist" QUORVIL_VERSION="$version" \
  QUORVIL_WHEEL_PLATFORMS="linux-x86_64 linux-aarch64 windows-x64 windows-x86" \
  /usr/bin/python3 -m pytest -q -c "$repository/python/pytest.ini" \
  --rootdir "$repository/python" "$repository/python/tests/test_wheels.py"
