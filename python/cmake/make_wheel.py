#!/usr/bin/python3
"""Makes the wheel of one platform: the quorvil package with that platform's native libraries.

Run by the build (python/cmake/QuorvilWheel.cmake) once the libraries are linked:

    make_wheel.py --source python --version-file <build>/python/quorvil/_version.py
        --header-module <build>/python/quorvil/_ext_header.py --license LICENSE --readme README.md --system Linux --processor x86_64
        --pointer-size 8 --objdump objdump --library <built file> <name in the package> ...
        --staging <scratch dir> --dist <dir for the wheel> --stamp <file>

It lays out the package in the staging directory (its Python files, the version file and the
numbers of quorvil_ext.h the build wrote, each
library under the name the package loads it by, pyproject.toml and setup.py), works out the
platform tag, and has setuptools build the wheel without isolation (no package index is needed).
The tag is py3-none-<platform>: the package calls the libraries through ctypes and has no
extension module, so one wheel serves every Python 3. On Linux the tag is
manylinux_2_17_<arch>.manylinux2014_<arch> only when the libraries need nothing newer than
glibc 2.17 and nothing outside the manylinux2014 set of system libraries, both read from the
libraries with objdump; otherwise it is linux_<arch>, and the glibc the wheel needs is printed.
"""

from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Dict, Iterable, List, NoReturn, Optional, Tuple

# manylinux2014 (PEP 599): the libraries a wheel may link to, and the newest symbol version of
# each versioned runtime it may need.
MANYLINUX2014_LIBRARIES = {
    "libgcc_s.so.1", "libstdc++.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libc.so.6",
    "libnsl.so.1", "libutil.so.1", "libpthread.so.0", "libresolv.so.2", "libX11.so.6",
    "libXext.so.6", "libXrender.so.1", "libICE.so.6", "libSM.so.6", "libGL.so.1",
    "libgobject-2.0.so.0", "libgthread-2.0.so.0", "libglib-2.0.so.0",
}
MANYLINUX2014_NEWEST = {"GLIBC": (2, 17), "GLIBCXX": (3, 4, 19), "CXXABI": (1, 3, 7),
                        "GCC": (4, 8, 0)}
# The loaders manylinux allows besides, named for the architecture.
LOADER = re.compile(r"^ld-linux[-a-z0-9_.]*\.so\.\d+$")

# Linux processor names as the wheel tags spell them.
LINUX_ARCHES = {"x86_64": "x86_64", "amd64": "x86_64", "aarch64": "aarch64",
                "arm64": "aarch64", "i686": "i686", "i386": "i686", "ppc64le": "ppc64le",
                "s390x": "s390x", "armv7l": "armv7l", "riscv64": "riscv64"}
MANYLINUX2014_ARCHES = {"x86_64", "i686", "aarch64", "armv7l", "ppc64", "ppc64le", "s390x"}


def fail(message: str) -> NoReturn:
    sys.exit("make_wheel.py: " + message)


def version_tuple(text: str) -> Tuple[int, ...]:
    return tuple(int(part) for part in text.split("."))


def run_objdump(objdump: str, flag: str, library: Path) -> str:
    done = subprocess.run([objdump, flag, str(library)], capture_output=True, text=True)
    if done.returncode != 0:
        fail("%s %s %s failed: %s" % (objdump, flag, library, done.stderr.strip()))
    return done.stdout


def linux_requirements(objdump: str, library: Path) -> Tuple[List[str], Dict[str, Tuple]]:
    """The libraries one library needs (NEEDED) and the newest version of each versioned
    runtime (GLIBC, GLIBCXX, ...) that its symbols ask for."""
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", run_objdump(objdump, "-p", library), re.M)
    newest: Dict[str, Tuple] = {}
    for family, number in re.findall(r"\(([A-Z]+)_([0-9.]+)\)",
                                     run_objdump(objdump, "-T", library)):
        newest[family] = max(newest.get(family, ()), version_tuple(number))
    return needed, newest


def linux_tag(arch: str, objdump: str, libraries: Iterable[Path]) -> str:
    reasons: List[str] = []
    glibc: Tuple[int, ...] = ()
    for library in libraries:
        needed, newest = linux_requirements(objdump, library)
        glibc = max(glibc, newest.get("GLIBC", ()))
        for name in needed:
            if name not in MANYLINUX2014_LIBRARIES and not LOADER.match(name):
                reasons.append("%s needs %s" % (library.name, name))
        for family, version in sorted(newest.items()):
            limit = MANYLINUX2014_NEWEST.get(family)
            if limit is None:
                reasons.append("%s needs symbols of %s" % (library.name, family))
            elif version > limit:
                reasons.append("%s needs %s_%s (manylinux2014 allows up to %s)" % (
                    library.name, family, ".".join(map(str, version)),
                    ".".join(map(str, limit))))
    minimum = ".".join(map(str, glibc)) or "any"
    if arch not in MANYLINUX2014_ARCHES:
        reasons.append("manylinux2014 has no %s" % arch)
    if reasons:
        print("make_wheel.py: linux_%s, not manylinux2014: %s; the wheel needs glibc %s" % (
            arch, "; ".join(reasons), minimum))
        return "linux_%s" % arch
    print("make_wheel.py: manylinux2014: the libraries need glibc %s" % minimum)
    return "manylinux_2_17_{0}.manylinux2014_{0}".format(arch)


def platform_tag(system: str, processor: str, pointer_size: int, objdump: str,
                 libraries: Iterable[Path]) -> str:
    if system == "Windows":
        if processor.lower() in ("arm64", "aarch64"):
            return "win_arm64"
        return "win_amd64" if pointer_size == 8 else "win32"
    if system == "Linux":
        arch = LINUX_ARCHES.get(processor.lower())
        if arch is None:
            fail("no wheel tag known for Linux on %s" % processor)
        return linux_tag(arch, objdump, libraries)
    fail("no wheel tag known for %s" % system)


def read_version(version_file: Path) -> str:
    found = re.search(r'^__version__ = "([^"]+)"$', version_file.read_text(), re.M)
    if not found:
        fail("%s does not set __version__" % version_file)
    return found.group(1)


def stage(arguments: argparse.Namespace, tag: str) -> Path:
    staging: Path = arguments.staging
    shutil.rmtree(staging, ignore_errors=True)
    package = staging / "quorvil"
    package.mkdir(parents=True)
    source: Path = arguments.source
    for name in ("pyproject.toml", "setup.py"):
        shutil.copy(source / name, staging / name)
    shutil.copy(arguments.license, staging / "LICENSE")
    shutil.copy(arguments.readme, staging / "README.md")
    for path in sorted((source / "quorvil").iterdir()):
        # The install record and a stray version file belong to other layouts.
        if (path.suffix == ".py" or path.name == "py.typed") and path.name not in (
                "_installed.py", "_version.py", "_ext_header.py"):
            shutil.copy(path, package / path.name)
    shutil.copy(arguments.version_file, package / "_version.py")
    shutil.copy(arguments.header_module, package / "_ext_header.py")
    for built, name in arguments.library:
        shutil.copy(built, package / name)
    # setup.py tags the wheel with this platform.
    (staging / "setup.cfg").write_text("[bdist_wheel]\nplat_name = %s\n" % tag)
    return staging


def build(staging: Path, dist: Path, expected: str) -> None:
    with tempfile.TemporaryDirectory(dir=staging.parent) as scratch:
        done = subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation",
                               "--outdir", scratch, str(staging)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            fail("building the wheel failed:\n%s%s" % (done.stdout, done.stderr))
        made = sorted(p.name for p in Path(scratch).iterdir())
        if made != [expected]:
            fail("setuptools made %s, expected %s" % (made, expected))
        dist.mkdir(parents=True, exist_ok=True)
        for old in dist.glob("*.whl"):  # one wheel per build tree: the current one
            old.unlink()
        shutil.move(str(Path(scratch) / expected), str(dist / expected))


def main(argv: Optional[List[str]] = None) -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=Path, required=True, help="the python/ directory")
    parser.add_argument("--version-file", type=Path, required=True)
    parser.add_argument("--header-module", type=Path, required=True,
                        help="_ext_header.py, written from quorvil_ext.h by the build")
    parser.add_argument("--license", type=Path, required=True)
    parser.add_argument("--readme", type=Path, required=True)
    parser.add_argument("--system", required=True, help="CMAKE_SYSTEM_NAME")
    parser.add_argument("--processor", required=True, help="CMAKE_SYSTEM_PROCESSOR")
    parser.add_argument("--pointer-size", type=int, required=True)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--library", nargs=2, action="append", required=True,
                        metavar=("FILE", "NAME"), type=str)
    parser.add_argument("--staging", type=Path, required=True)
    parser.add_argument("--dist", type=Path, required=True)
    parser.add_argument("--stamp", type=Path, required=True)
    arguments = parser.parse_args(argv)

    names = [name for _, name in arguments.library]
    if len(set(names)) != len(names) or any("/" in n or "\\" in n for n in names):
        fail("library names must be distinct file names: %s" % names)
    version = read_version(arguments.version_file)
    tag = platform_tag(arguments.system, arguments.processor, arguments.pointer_size,
                       arguments.objdump, [Path(built) for built, _ in arguments.library])
    wheel = "quorvil-%s-py3-none-%s.whl" % (version, tag)
    build(stage(arguments, tag), arguments.dist, wheel)
    arguments.stamp.write_text(wheel + "\n")
    print("make_wheel.py: %s" % (arguments.dist / wheel))


if __name__ == "__main__":
    main()
