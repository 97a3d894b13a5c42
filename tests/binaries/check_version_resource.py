"""Reads the VERSIONINFO resource of a DLL with a PE parser (Debian's python3-pefile) and checks
every field against the project: the version from the macros of include/quorvil.h (read here,
not from the build), the product name, the description the build gave, the Copyright line of
LICENSE and the DLL's own file name. Every mismatch is printed as one line starting with
"FAIL:"; the exit status is 1 if there was any.

    check_version_resource.py DLL HEADER LICENSE DESCRIPTION
"""
import os
import re
import sys

VFT_DLL = 2
FIXED_SIGNATURE = 0xFEEF04BD


def header_version(path):
    text = open(path, encoding="utf-8").read()
    parts = {}
    for name in ("MAJOR", "MINOR", "PATCH"):
        match = re.search(rf"^#define QUORVIL_VERSION_{name} +([0-9]+)\s*$", text, re.M)
        if match is None:
            sys.exit(f"FAIL: {path} defines no QUORVIL_VERSION_{name}")
        parts[name] = int(match.group(1))
    return parts["MAJOR"], parts["MINOR"], parts["PATCH"]


def copyright_line(path):
    for line in open(path, encoding="utf-8"):
        if line.startswith("Copyright "):
            return line.strip()
    sys.exit(f"FAIL: {path} has no Copyright line")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    dll, header, licence, description = sys.argv[1:]
    try:
        import pefile
    except ImportError:
        sys.exit("FAIL: the PE parser is missing (Debian: apt-get install python3-pefile)")

    major, minor, patch = header_version(header)
    version = f"{major}.{minor}.{patch}"
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "Quorvil",
        "FileDescription": description,
        "LegalCopyright": copyright_line(licence),
        "OriginalFilename": os.path.basename(dll),
    }

    pe = pefile.PE(dll, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    failures = []
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        sys.exit(f"FAIL: {dll} has no VERSIONINFO resource")
    fixed = fixed[0]
    numbers = (major << 16 | minor, patch << 16)
    if fixed.Signature != FIXED_SIGNATURE:
        failures.append(f"the fixed part's signature is {fixed.Signature:#x}")
    for field in ("FileVersion", "ProductVersion"):
        found = (getattr(fixed, field + "MS"), getattr(fixed, field + "LS"))
        if found != numbers:
            failures.append(f"fixed {field} is {found[0] >> 16}.{found[0] & 0xFFFF}."
                            f"{found[1] >> 16}.{found[1] & 0xFFFF}, not {version}.0")
    if fixed.FileType != VFT_DLL:
        failures.append(f"fixed FileType is {fixed.FileType}, not VFT_DLL ({VFT_DLL})")

    strings, translations = {}, []
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
                strings.setdefault("(language)", table.LangID.decode().lower())
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.extend(var.entry.values())
    for field, value in expected.items():
        found = strings.get(field)
        if found is None:
            failures.append(f"{field} is missing, expected '{value}'")
        elif found != value:
            failures.append(f"{field} is '{found}', expected '{value}'")
    # The string table's language and code page (040904b0) are what VarFileInfo announces.
    if "(language)" in strings:
        announced = [t.replace("0x", "").replace(" ", "").lower() for t in translations]
        if strings["(language)"] not in announced:
            failures.append(f"the strings are in {strings['(language)']}, VarFileInfo announces "
                            f"{translations}")

    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    shown = ", ".join(f"{k} '{strings[k]}'" for k in expected)
    print(f"{os.path.basename(dll)}: {shown}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
