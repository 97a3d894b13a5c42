"""The wheels as pip sees them: name, tags, metadata, record, and every native file inside.

QUORVIL_WHEEL_DIR names the directory of the wheels (CTest: this build's own wheel; the wheel
stage: dist/ with every platform's), QUORVIL_WHEEL_PLATFORMS the platforms that must be there
(linux-x86_64, linux-aarch64, windows-x64, windows-x86; separated by spaces) and QUORVIL_VERSION
the project version. The native files are read here, independently of the script that made the
wheels: ELF and PE headers for the machine, the ELF version needs for the glibc a manylinux tag
promises.
"""

from __future__ import annotations

import base64
import hashlib
import os
import re
import struct
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import pytest

from support import HEADER, PYTHON_DIR, REPOSITORY, declarations

WHEEL_DIR = os.environ.get("QUORVIL_WHEEL_DIR")
PLATFORMS = os.environ.get("QUORVIL_WHEEL_PLATFORMS", "").split()
VERSION = os.environ.get("QUORVIL_VERSION")
pytestmark = pytest.mark.skipif(not (WHEEL_DIR and PLATFORMS and VERSION),
                                reason="QUORVIL_WHEEL_DIR, QUORVIL_WHEEL_PLATFORMS and "
                                       "QUORVIL_VERSION name the wheels to check")

ELF_MACHINES = {0x3E: "x86-64", 0xB7: "aarch64", 0x03: "i386"}
PE_MACHINES = {0x8664: "x86-64", 0x014C: "i386", 0xAA64: "aarch64"}


class Platform:
    def __init__(self, tags: str, binary: str, machine: str, libraries: List[str]):
        self.tags = re.compile(tags)  # the platform part of the file name
        self.binary = binary  # ELF or PE
        self.machine = machine
        self.libraries = libraries  # quorvil and its companion quorvil_ext


PLATFORM = {
    "linux-x86_64": Platform(r"manylinux_2_17_x86_64\.manylinux2014_x86_64|linux_x86_64", "ELF",
                             "x86-64", ["libquorvil.so.1", "libquorvil_ext.so.1"]),
    "linux-aarch64": Platform(r"manylinux_2_17_aarch64\.manylinux2014_aarch64|linux_aarch64",
                              "ELF", "aarch64", ["libquorvil.so.1", "libquorvil_ext.so.1"]),
    "windows-x64": Platform(r"win_amd64", "PE", "x86-64", ["quorvil.dll", "quorvil_ext.dll"]),
    "windows-x86": Platform(r"win32", "PE", "i386", ["quorvil.dll", "quorvil_ext.dll"]),
}

NAME = re.compile(r"^quorvil-(?P<version>[^-]+)-py3-none-(?P<platform>[^-]+)\.whl$")
# What the package holds besides its libraries: the checkout's modules, the version file CMake
# writes, and the marker for type checkers.
PYTHON_FILES = {p.name for p in (PYTHON_DIR / "quorvil").glob("*.py")
                if p.name != "_installed.py"} | {"_version.py", "_ext_header.py", "py.typed"}


def wheels() -> Dict[str, Path]:
    return {p.name: p for p in sorted(Path(WHEEL_DIR).glob("*.whl"))}


def wheel_of(platform: str) -> Tuple[Path, str]:
    """The one wheel of a platform, and its platform tag."""
    found = []
    for name, path in wheels().items():
        match = NAME.match(name)
        if match and PLATFORM[platform].tags.fullmatch(match.group("platform")):
            found.append((path, match.group("platform")))
    assert len(found) == 1, "%s: expected one wheel in %s, found %s" % (
        platform, WHEEL_DIR, [p.name for p, _ in found])
    return found[0]


def native_kind(data: bytes) -> Optional[str]:
    """ELF, PE, Mach-O or None, from a file's first bytes."""
    if data[:4] == b"\x7fELF":
        return "ELF"
    if data[:2] == b"MZ":
        return "PE"
    if data[:4] in (b"\xfe\xed\xfa\xce", b"\xce\xfa\xed\xfe", b"\xfe\xed\xfa\xcf",
                    b"\xcf\xfa\xed\xfe", b"\xca\xfe\xba\xbe"):
        return "Mach-O"
    return None


def elf_machine(data: bytes) -> str:
    endian = "<" if data[5] == 1 else ">"
    (machine,) = struct.unpack_from(endian + "H", data, 18)
    return ELF_MACHINES.get(machine, hex(machine))


def pe_machine(data: bytes) -> str:
    (offset,) = struct.unpack_from("<I", data, 0x3C)
    assert data[offset:offset + 4] == b"PE\0\0", "no PE signature"
    (machine,) = struct.unpack_from("<H", data, offset + 4)
    return PE_MACHINES.get(machine, hex(machine))


def elf_version_needs(data: bytes) -> List[str]:
    """The symbol versions (GLIBC_2.17, ...) an ELF file needs, from its SHT_GNU_verneed."""
    is64 = data[4] == 2
    endian = "<" if data[5] == 1 else ">"
    if is64:
        shoff, = struct.unpack_from(endian + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(endian + "HH", data, 0x3A)
        section = endian + "IIQQQQIIQQ"
    else:
        shoff, = struct.unpack_from(endian + "I", data, 0x20)
        shentsize, shnum = struct.unpack_from(endian + "HH", data, 0x2E)
        section = endian + "IIIIIIIIII"
    sections = [struct.unpack_from(section, data, shoff + i * shentsize) for i in range(shnum)]
    needs = []
    for _, kind, _, _, offset, _, link, count, _, _ in sections:
        if kind != 0x6FFFFFFE:  # SHT_GNU_verneed
            continue
        strings = sections[link][4]
        entry = offset
        for _ in range(count):
            _, _, _, aux, following = struct.unpack_from(endian + "HHIII", data, entry)
            at = entry + aux
            while True:
                _, _, _, name, next_aux = struct.unpack_from(endian + "IHHII", data, at)
                end = data.index(b"\0", strings + name)
                needs.append(data[strings + name:end].decode())
                if not next_aux:
                    break
                at += next_aux
            if not following:
                break
            entry += following
    return needs


def newest_glibc(needs: List[str]) -> Tuple[int, ...]:
    versions = [tuple(int(x) for x in n[len("GLIBC_"):].split("."))
                for n in needs if re.fullmatch(r"GLIBC_[0-9.]+", n)]
    return max(versions, default=())


def needed_glibc(path: Path) -> Tuple[int, ...]:
    """The newest glibc symbol version any ELF file in a wheel needs (() for none)."""
    glibc: Tuple[int, ...] = ()
    with zipfile.ZipFile(path) as wheel:
        for name in wheel.namelist():
            data = wheel.read(name)
            if native_kind(data) == "ELF":
                glibc = max(glibc, newest_glibc(elf_version_needs(data)))
    return glibc


def test_exactly_the_expected_wheels_are_there():
    names = list(wheels())
    assert names, "no wheel in %s" % WHEEL_DIR
    for name in names:
        assert NAME.match(name), "unexpected file name %s" % name
    claimed = [wheel_of(platform)[0].name for platform in PLATFORMS]
    assert sorted(claimed) == sorted(names), "wheels of no expected platform: %s" % (
        sorted(set(names) - set(claimed)))


@pytest.mark.parametrize("platform", PLATFORMS)
def test_name_metadata_and_record(platform):
    path, tag = wheel_of(platform)
    assert NAME.match(path.name).group("version") == VERSION
    with zipfile.ZipFile(path) as wheel:
        info = "quorvil-%s.dist-info/" % VERSION
        metadata = wheel.read(info + "METADATA").decode()
        assert re.search(r"^Name: quorvil$", metadata, re.M)
        assert re.search(r"^Version: %s$" % re.escape(VERSION), metadata, re.M)
        described = wheel.read(info + "WHEEL").decode()
        assert re.search(r"^Root-Is-Purelib: false$", described, re.M)
        assert sorted(re.findall(r"^Tag: (.*)$", described, re.M)) == sorted(
            "py3-none-" + t for t in tag.split("."))
        # The record lists every file with its hash and size, as pip checks on install.
        record = [line.split(",") for line in wheel.read(info + "RECORD").decode().splitlines()]
        listed = {row[0]: row for row in record}
        assert set(listed) == set(wheel.namelist())
        for name in wheel.namelist():
            if name == info + "RECORD":
                continue
            data = wheel.read(name)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            assert listed[name][1:] == ["sha256=" + digest.decode(), str(len(data))], name
        version_file = wheel.read("quorvil/_version.py").decode()
        assert re.search(r'^__version__ = "%s"$' % re.escape(VERSION), version_file, re.M)
        # The header's numbers as the build wrote them, from this checkout's header.
        assert wheel.read("quorvil/_ext_header.py").decode() == declarations.module_text(
            HEADER.read_text())


@pytest.mark.parametrize("platform", PLATFORMS)
def test_the_native_files_are_the_platform_s_libraries_and_nothing_else(platform):
    path, tag = wheel_of(platform)
    expected = PLATFORM[platform]
    with zipfile.ZipFile(path) as wheel:
        package, native = set(), {}
        for name in wheel.namelist():
            if name.endswith("/"):
                continue
            data = wheel.read(name)
            kind = native_kind(data)
            if kind is not None:
                native[name] = (kind, data)
            elif name.startswith("quorvil/"):
                package.add(name[len("quorvil/"):])
            else:
                assert name.startswith("quorvil-%s.dist-info/" % VERSION), name
    assert package == PYTHON_FILES

    names = sorted(native)
    assert all(n.startswith("quorvil/") and n.count("/") == 1 for n in names), names
    files = [n[len("quorvil/"):] for n in names]
    # The two libraries under the names the package loads them by, and nothing else native.
    assert sorted(files) == sorted(expected.libraries), "%s holds the native files %s" % (
        path.name, files)

    for name in names:
        kind, data = native[name]
        assert kind == expected.binary, "%s is %s, expected %s" % (name, kind, expected.binary)
        machine = elf_machine(data) if kind == "ELF" else pe_machine(data)
        assert machine == expected.machine, "%s is for %s, expected %s" % (
            name, machine, expected.machine)
    glibc = needed_glibc(path)
    if tag.startswith("manylinux"):
        assert glibc <= (2, 17), "%s claims manylinux2014 but needs glibc %s" % (
            path.name, ".".join(map(str, glibc)))
    elif expected.binary == "ELF":
        # A plain linux tag only when manylinux2014 would not be true.
        assert glibc > (2, 17), "%s could be tagged manylinux2014 (glibc %s)" % (
            path.name, ".".join(map(str, glibc)))


BUILD_DIR = os.environ.get("QUORVIL_BUILD_DIR")


@pytest.mark.skipif(not BUILD_DIR, reason="QUORVIL_BUILD_DIR names the build of the wheel")
def test_the_wheel_holds_this_build_s_libraries():
    # CTest's run: the build's own wheel, which must not carry a stale copy of a library.
    (platform,) = PLATFORMS
    path, _ = wheel_of(platform)
    with zipfile.ZipFile(path) as wheel:
        for name in PLATFORM[platform].libraries:
            built = Path(BUILD_DIR, "src", name).resolve()
            assert wheel.read("quorvil/" + name) == built.read_bytes(), (
                "%s holds another %s than %s" % (path.name, name, built))


# The Python guide's install section, with its table of wheels.
GUIDE_INSTALL = re.search(r"^## Install\n(.*?)^## ",
                          (REPOSITORY / "docs" / "python.md").read_text(), re.M | re.S).group(1)


@pytest.mark.parametrize("platform", PLATFORMS)
def test_the_python_guide_names_the_wheel_and_the_glibc_it_needs(platform):
    path, _ = wheel_of(platform)
    rows = [line for line in GUIDE_INSTALL.splitlines()
            if line.startswith("|") and "`%s`" % path.name in line]
    assert len(rows) == 1, "the Python guide's table of wheels does not name %s" % path.name
    if PLATFORM[platform].binary != "ELF":
        return
    # A manylinux2014 wheel promises glibc 2.17 whatever less its libraries need (x86-64's
    # newest symbol version is 2.14), so that is the floor the guide states.
    needed = ".".join(map(str, max(needed_glibc(path), (2, 17))))
    stated = set(re.findall(r"glibc (\d+\.\d+) or newer", GUIDE_INSTALL))
    assert stated == {needed}, (
        "the Python guide's install section says glibc %s or newer; %s needs glibc %s"
        % (" and ".join(sorted(stated)) or "nothing", path.name, needed))
    assert re.search(r"glibc %s or newer" % re.escape(needed), rows[0]), rows[0]
