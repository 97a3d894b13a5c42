"""Every command of the README and the guides runs as written: the cheap ones here, in a copy of
the checkout against this build (RUN_HERE), the others in a CI stage that runs the same text
(RUN_BY_CI, held here to the stages' own lines). A command in neither table fails, and so does a
table entry that no guide holds any more.

Commands are the lines of the ```sh blocks (a trailing comment is not part of the command; a
line ending in a backslash goes on), the "$ " lines of ```console blocks, whose other lines are
the output they must print, and whole ```python blocks, which all run here. Every block must say
what it holds, so that no command hides in a block without a language. The guides install into
/opt/quorvil; here each block gets a scratch folder of its own in its place."""

from __future__ import annotations

import importlib.util
import os
import platform
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List, Tuple

import pytest

from docs_markdown import REPOSITORY, Block, blocks

GUIDES = [REPOSITORY / name for name in (
    "README.md", "docs/hosts.md", "docs/python.md", "docs/web.md", "docs/building.md",
    "docs/demo.md")]

SHELL = {"sh", "console"}
PYTHON = {"python"}
NOT_COMMANDS = {"c", "csharp", "pascal", "cmake", "js", "text"}

DOCS_PREFIX = "/opt/quorvil"

# Too slow, or needing what a build's tests do not have (root, the cross toolchains, the network,
# the whole test run): the CI file that runs each exactly as the guides write it. A stage of
# scripts/ci is run by scripts/test-all.sh, which .ci/run runs.
RUN_BY_CI: Dict[str, str] = {
    "bash scripts/demo.sh": "scripts/ci/15-demo.sh",
    "bash scripts/demo.sh --column Close tests/demo/prices.csv": "scripts/ci/15-demo.sh",
    "bash scripts/demo.sh --help": "scripts/ci/15-demo.sh",
    "bash scripts/test-all.sh": ".ci/run",
    "cmake --workflow --preset release": "scripts/ci/10-release.sh",
    "bash scripts/install-deps.sh wheel": "scripts/ci/25-wheels.sh",
    "bash scripts/build-wheels.sh --native": "scripts/ci/25-wheels.sh",
    "/usr/bin/python3 -m venv --system-site-packages env": "scripts/ci/25-wheels.sh",
    "env/bin/pip install dist/quorvil-1.0.0-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl":
        "scripts/ci/25-wheels.sh",
    "bash scripts/build-npm.sh": "scripts/ci/35-web.sh",
    "bash scripts/build-npm.sh --chart": "scripts/ci/35-web.sh",
    "bash scripts/ci/30-cross.sh": "scripts/test-all.sh",
}

# Run here, each block's commands in one shell, in the place its context names:
#   checkout     the top of a copy of the checkout whose build/release is this build
#   install      the top of this build installed into the block's prefix
#   install-lib  its lib folder
#   program      a folder holding app.c (a program that calls Quorvil and QuorvilBatch), with
#                this build installed into the block's prefix
#   server       a folder holding build/wasm/web/index.html; the command serves it, in a
#                network namespace of its own where one can be made, until the page is read back
RUN_HERE: Dict[str, str] = {
    "objdump -T lib/libquorvil.so.1.0.0 | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1":
        "install",
    "readelf -dW libquorvil.so.1.0.0 | grep -E 'BIND_NOW|FLAGS_1'": "install-lib",
    "readelf -lW libquorvil.so.1.0.0 | grep GNU_RELRO": "install-lib",
    "readelf -nW libquorvil.so.1.0.0 | grep 'x86 feature'": "install-lib",
    "export PKG_CONFIG_PATH=/opt/quorvil/lib/pkgconfig": "program",
    "cc app.c -o app $(pkg-config --cflags --libs quorvil_ext)": "program",
    "LD_LIBRARY_PATH=/opt/quorvil/lib ./app": "program",
    "cmake --install build/release --prefix /opt/quorvil": "checkout",
    "export PYTHONPATH=/opt/quorvil/lib/python3/dist-packages": "checkout",
    '/usr/bin/python3 -c "import quorvil; print(quorvil.library_path())"': "checkout",
    'PYTHONPATH=python /usr/bin/python3 -c "import quorvil; '
    'print(quorvil.compute([0, 0, 0, 1, 0], 10, 40))"': "checkout",
    "cmake -S . -B build/lib -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIL_BUILD_TESTS=OFF "
    "-DQUORVIL_BUILD_EXAMPLES=OFF -DQUORVIL_BUILD_PYTHON=OFF": "checkout",
    "cmake --build build/lib": "checkout",
    "cmake --install build/lib --prefix /opt/quorvil": "checkout",
    "build/demo/examples/quorvil-demo --column Close tests/demo/prices.csv": "checkout",
    "/usr/bin/python3 examples/chart.py --column Close --from 1992-01-01 --to 1992-06-30 "
    "--output 1992.svg tests/demo/prices.csv": "checkout",
    "python3 -m http.server -d build/wasm/web 8000": "server",
}

# What a command run here must print (a regular expression, searched for in its output; the
# guides' prefix stands for the block's), beyond exiting with status 0.
EXPECTED_OUTPUT: Dict[str, str] = {
    "objdump -T lib/libquorvil.so.1.0.0 | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1":
        r"^GLIBC_2\.4$",  # the guide's figure for x86-64
    "readelf -dW libquorvil.so.1.0.0 | grep -E 'BIND_NOW|FLAGS_1'": r"BIND_NOW[\s\S]*FLAGS_1.*NOW",
    "readelf -lW libquorvil.so.1.0.0 | grep GNU_RELRO": r"GNU_RELRO",
    "readelf -nW libquorvil.so.1.0.0 | grep 'x86 feature'": r"IBT, SHSTK",
    "LD_LIBRARY_PATH=/opt/quorvil/lib ./app": r"^-?6\.4282436$",
    '/usr/bin/python3 -c "import quorvil; print(quorvil.library_path())"':
        r"^/opt/quorvil/lib/libquorvil\.so",
    'PYTHONPATH=python /usr/bin/python3 -c "import quorvil; '
    'print(quorvil.compute([0, 0, 0, 1, 0], 10, 40))"': r"^\[ *nan +nan +nan +6\.4282436 ",
    "cmake --install build/lib --prefix /opt/quorvil": r"Installing: /opt/quorvil/lib/libquorvil",
    "/usr/bin/python3 examples/chart.py --column Close --from 1992-01-01 --to 1992-06-30 "
    "--output 1992.svg tests/demo/prices.csv": r"^wrote 1992\.svg$",
    "python3 -m http.server -d build/wasm/web 8000": r"<title>the page the guide serves</title>",
}

# The python blocks run here, each in the checkout copy with the checkout's package importable,
# except where a line of the block names another context:
#   library-path  the checkout, with this build's library folder on the loader's path
#   bars          a folder of CSV files of bars in long form (time, symbol, close)
PYTHON_CONTEXT: Dict[str, str] = {
    'ctypes.CDLL("libquorvil.so.1")': "library-path",
    'dd.read_csv("bars-*.csv")': "bars",
}

# Programs the guides' commands call that a machine with only the native build's needs may
# lack: a block that needs one is skipped there (scripts/install-deps.sh installs them all).
OPTIONAL_PROGRAMS = ("objdump", "readelf", "pkg-config", "cc")
OPTIONAL_MODULES = ("dask",)
# What the guides say of x86-64 builds alone (the CET note; GLIBC_2.4 as the newest import).
X86_64_ONLY = {
    "readelf -nW libquorvil.so.1.0.0 | grep 'x86 feature'",
    "objdump -T lib/libquorvil.so.1.0.0 | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1",
}


APP_C = r"""
#include <quorvil.h>
#include <quorvil_ext.h>
#include <stdio.h>
#include <string.h>

/* The linking example's program: one call of each library, the batch against the function. */
int main(void) {
    float series[16] = {0, 0, 0, 1}, one[16], many[16];
    int32_t smooth = 10, high = 40;
    Quorvil(series, smooth, high, 16, one);
    if (QuorvilBatch(series, 16, 1, 16, &smooth, &high, 1, many, 16) != QUORVIL_OK) return 1;
    if (memcmp(one + 3, many + 3, 13 * sizeof(float)) != 0) return 2;
    printf("%.8g\n", one[3]);
    return 0;
}
"""

BUILD_DIR = Path(os.environ.get("QUORVIL_BUILD_DIR", REPOSITORY / "build" / "release"))
DEMO = Path(os.environ.get("QUORVIL_DEMO", BUILD_DIR / "examples" / "quorvil-demo"))


def strip_comment(line: str) -> str:
    """The line without a trailing shell comment (a # at a word's start, outside quotes)."""
    quote = None
    for i, character in enumerate(line):
        if quote:
            if character == quote:
                quote = None
        elif character in "'\"":
            quote = character
        elif character == "#" and (i == 0 or line[i - 1].isspace()):
            return line[:i].rstrip()
    return line.rstrip()


def shell_commands(block: Block) -> List[Tuple[str, List[str]]]:
    """(command, the output lines the block shows for it) for every command of a shell block."""
    found: List[Tuple[str, List[str]]] = []
    if block.language == "console":
        for line in block.text.splitlines():
            if line.startswith("$ "):
                found.append((strip_comment(line[2:]), []))
            elif found:
                found[-1][1].append(line)
        return found
    pending = ""
    for line in block.text.splitlines():
        line = (pending + " " + line.strip()) if pending else line
        if line.endswith("\\"):
            pending = line[:-1].rstrip()
            continue
        pending = ""
        command = strip_comment(line).strip()
        if command:
            found.append((command, []))
    return found


def guide_blocks() -> List[Block]:
    return [block for guide in GUIDES for block in blocks(guide)]


def shell_blocks() -> List[Block]:
    return [block for block in guide_blocks() if block.language in SHELL]


def python_blocks() -> List[Block]:
    return [block for block in guide_blocks() if block.language in PYTHON]


def every_command() -> List[str]:
    return [command for block in shell_blocks() for command, _ in shell_commands(block)]


def test_every_block_says_what_it_holds():
    unlabelled = ["%s: ```%s" % (block.where(), block.language) for block in guide_blocks()
                  if block.language not in SHELL | PYTHON | NOT_COMMANDS]
    assert not unlabelled, "blocks of no known language (sh, console, python, or one of %s):\n%s" % (
        ", ".join(sorted(NOT_COMMANDS)), "\n".join(unlabelled))


def test_every_command_is_run_here_or_by_a_stage():
    neither = ["%s: %s" % (block.where(), command) for block in shell_blocks()
               for command, _ in shell_commands(block)
               if command not in RUN_HERE and command not in RUN_BY_CI]
    assert not neither, ("commands of the guides that neither this suite (RUN_HERE) nor a CI "
                         "stage (RUN_BY_CI) runs:\n" + "\n".join(neither))
    both = set(RUN_HERE) & set(RUN_BY_CI)
    assert not both, "commands in both tables: %s" % sorted(both)


def test_the_tables_hold_only_commands_of_the_guides():
    written = set(every_command())
    stale = sorted((set(RUN_HERE) | set(RUN_BY_CI) | set(EXPECTED_OUTPUT)) - written)
    stale += sorted(X86_64_ONLY - set(RUN_HERE))
    assert not stale, "commands that no guide holds any more:\n" + "\n".join(stale)
    markers = [marker for marker in PYTHON_CONTEXT
               if not any(marker in block.text for block in python_blocks())]
    assert not markers, "python contexts that no block names: %s" % markers


def test_the_guides_hold_commands_of_every_kind():
    # A reader that found no blocks would pass everything above.
    kinds = {block.language for block in guide_blocks()}
    assert {"sh", "console", "python", "c"} <= kinds, kinds
    assert len(every_command()) >= 25 and len(python_blocks()) >= 6


# --- the stages -----------------------------------------------------------------------------

STAGE = re.compile(r"scripts/ci/[0-9]{2}-[\w-]+\.sh")


def script_lines(relative: str) -> List[str]:
    """The lines of a CI file that run something: without comment lines."""
    return [line.strip() for line in (REPOSITORY / relative).read_text().splitlines()
            if line.strip() and not line.strip().startswith("#")]


def runs_as_written(line: str, command: str) -> bool:
    """Whether the line runs the command: its text at a command's start (after an assignment,
    a wrapper's name, `(`, `$(`, `&&`, ...) and followed by nothing but the end of the command
    (a redirection, `&&`, `||`, `|`, `;`, `)`), not by more arguments."""
    start = line.find(command)
    while start >= 0:
        before, after = line[:start], line[start + len(command):]
        if (before == "" or before[-1] in " \t(;&|!{") and \
                re.match(r"\s*($|[);&|<>}\\]|[0-9]+[<>])", after):
            return True
        start = line.find(command, start + 1)
    return False


def ci_runs(runner: str) -> bool:
    """Whether CI runs the file: .ci/run, scripts/test-all.sh from it, each stage from that."""
    if runner == ".ci/run":
        return (REPOSITORY / runner).is_file()
    if runner == "scripts/test-all.sh":
        return any(runs_as_written(line, "bash scripts/test-all.sh")
                   for line in script_lines(".ci/run"))
    if STAGE.fullmatch(runner) and (REPOSITORY / runner).is_file():
        loop = script_lines("scripts/test-all.sh")
        return ci_runs("scripts/test-all.sh") and \
            "for stage in scripts/ci/[0-9][0-9]-*.sh; do" in loop and \
            any(runs_as_written(line, 'bash "$stage"') for line in loop)
    return False


@pytest.mark.parametrize("command", sorted(RUN_BY_CI))
def test_the_stage_runs_the_command_as_written(command):
    runner = RUN_BY_CI[command]
    assert ci_runs(runner), "%s is not run by CI (.ci/run, scripts/test-all.sh)" % runner
    stage = re.fullmatch(r"bash (%s)" % STAGE.pattern, command)
    if stage:  # a stage itself: test-all.sh runs every one
        assert runner == "scripts/test-all.sh" and ci_runs(stage.group(1)), command
        return
    assert any(runs_as_written(line, command) for line in script_lines(runner)), (
        "%s does not run '%s' as the guides write it" % (runner, command))


@pytest.mark.parametrize("line, command, runs", [
    ("bash scripts/demo.sh", "bash scripts/demo.sh", True),
    ('help=$(bash scripts/demo.sh --help) || { echo "failed"; exit 1; }',
     "bash scripts/demo.sh --help", True),
    ("bash scripts/demo.sh --column close tests/demo/prices.csv >/dev/null",
     "bash scripts/demo.sh", False),
    ('QUORVIL_JOBS=$jobs bash scripts/build-npm.sh --chart >"$log" 2>&1 || fail x',
     "bash scripts/build-npm.sh", False),
    ('QUORVIL_JOBS=$jobs bash scripts/build-npm.sh >"$log" 2>&1 || fail x',
     "bash scripts/build-npm.sh", True),
    ("if ! quiet_workflow cmake --workflow --preset release; then",
     "cmake --workflow --preset release", True),
    ("cmake --workflow --preset release-x", "cmake --workflow --preset release", False),
    ("xbash scripts/demo.sh", "bash scripts/demo.sh", False),
    ("  bash scripts/install-deps.sh wheel &&", "bash scripts/install-deps.sh wheel", True),
])
def test_what_counts_as_running_a_command(line, command, runs):
    assert runs_as_written(line, command) is runs


# --- running them here ----------------------------------------------------------------------

@pytest.fixture(scope="module")
def checkout(tmp_path_factory) -> Path:
    """A copy of the checkout whose build/release is this build, and whose build/demo holds
    this build's demo host where scripts/demo.sh would put its own."""
    if not (BUILD_DIR / "CMakeCache.txt").is_file():
        pytest.fail("no build in %s (QUORVIL_BUILD_DIR)" % BUILD_DIR)
    copy = tmp_path_factory.mktemp("docs") / "quorvil"
    shutil.copytree(REPOSITORY, copy, symlinks=True, ignore=shutil.ignore_patterns(
        ".git", "build", "dist", "env", "node_modules", "__pycache__"))
    (copy / "build").mkdir()
    (copy / "build" / "release").symlink_to(BUILD_DIR)
    (copy / "build" / "demo" / "examples").mkdir(parents=True)
    (copy / "build" / "demo" / "examples" / "quorvil-demo").symlink_to(DEMO)
    return copy


def clean_environment(**extra: str) -> Dict[str, str]:
    """A user's shell: nothing of the suites' own settings."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("QUORVIL_") and name not in (
                       "PYTHONPATH", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
    environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    environment.update(extra)
    return environment


def install(prefix: Path) -> None:
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)


def own_network() -> List[str]:
    """A command prefix that runs a shell in a network namespace of its own, where this machine
    allows one (the documented port is then free whatever else runs here), else nothing."""
    if shutil.which("unshare") and shutil.which("ip") and subprocess.run(
            ["unshare", "-n", "ip", "link", "set", "lo", "up"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        return ["unshare", "-n"]
    return []


def serve(command: str, place: Path, environment: Dict[str, str]) -> str:
    """Runs the server command in the background and returns the page it serves."""
    network = own_network()
    script = "\n".join([
        "set -u",
        "ip link set lo up" if network else ":",
        "%s >server.log 2>&1 &" % command,
        "server=$!",
        "for attempt in $(seq 100); do",
        "  if %s -c \"import sys, urllib.request; sys.stdout.write(urllib.request.urlopen("
        "'http://127.0.0.1:8000/').read().decode())\" 2>/dev/null; then"
        % sys.executable,
        "    kill $server; exit 0",
        "  fi",
        "  sleep 0.1",
        "done",
        "kill $server; cat server.log; exit 1",
    ])
    done = subprocess.run(network + ["bash", "-c", script], cwd=place, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=60)
    assert done.returncode == 0, "%s served nothing:\n%s" % (command, done.stdout)
    return done.stdout


def here_blocks() -> List[Block]:
    return [block for block in shell_blocks()
            if any(command in RUN_HERE for command, _ in shell_commands(block))]


def matches_shown_output(shown: List[str], printed: List[str]) -> bool:
    """Whether the printed lines are the block's: its first lines, then after each "..." the
    next lines shown, further on."""
    parts, part = [], []
    for line in shown:
        if line.strip() == "...":
            parts.append(part)
            part = []
        else:
            part.append(line)
    parts.append(part)
    if printed[:len(parts[0])] != parts[0]:
        return False
    position = len(parts[0])
    for part in parts[1:]:
        starts = [i for i in range(position, len(printed) - len(part) + 1)
                  if printed[i:i + len(part)] == part]
        if not starts:
            return False
        position = starts[0] + len(part)
    return True


@pytest.mark.parametrize("block", here_blocks(), ids=Block.where)
def test_the_shell_block_runs(block, checkout, tmp_path):
    commands = [(command, shown) for command, shown in shell_commands(block)
                if command in RUN_HERE and (command not in X86_64_ONLY or
                                            platform.machine() == "x86_64")]
    if not commands:
        pytest.skip("the block's commands are x86-64's")
    for program in OPTIONAL_PROGRAMS:
        if any(re.search(r"(^|[\s|(])%s\s" % re.escape(program), command)
               for command, _ in commands) and not shutil.which(program):
            pytest.skip("%s is not installed" % program)
    contexts = {RUN_HERE[command] for command, _ in commands}
    assert len(contexts) == 1, "one block, one context: %s" % contexts
    context = contexts.pop()
    prefix = tmp_path / "opt" / "quorvil"
    place = {"checkout": checkout, "install": prefix, "install-lib": prefix / "lib",
             "program": tmp_path / "app", "server": tmp_path / "site"}[context]
    if context in ("install", "install-lib", "program"):
        install(prefix)
    if context == "program":
        place.mkdir()
        (place / "app.c").write_text(APP_C)
    if context == "server":
        (place / "build" / "wasm" / "web").mkdir(parents=True)
        (place / "build" / "wasm" / "web" / "index.html").write_text(
            "<title>the page the guide serves</title>\n")
    environment = clean_environment()

    def ours(text: str) -> str:
        return text.replace(DOCS_PREFIX, str(prefix))

    if context == "server":
        (command, _), = commands
        printed = {command: serve(ours(command), place, environment)}
    else:
        marker = "@@ quorvil docs command %d"
        script = ["set -euo pipefail"]
        for number, (command, _) in enumerate(commands):
            script += ["echo '%s'" % (marker % number), ours(command)]
        done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=place, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=600)
        assert done.returncode == 0, "%s failed:\n%s" % (block.where(), done.stdout)
        pieces = re.split(r"^@@ quorvil docs command \d+\n", done.stdout, flags=re.M)[1:]
        assert len(pieces) == len(commands), done.stdout
        printed = {command: piece for (command, _), piece in zip(commands, pieces)}
    for command, shown in commands:
        if command in EXPECTED_OUTPUT:
            assert re.search(ours(EXPECTED_OUTPUT[command]), printed[command], re.M), (
                "%s: '%s' printed:\n%s" % (block.where(), command, printed[command]))
        if shown:
            assert matches_shown_output(shown, printed[command].splitlines()), (
                "%s: '%s' printed other lines than the block shows:\n%s"
                % (block.where(), command, printed[command]))
    if "--output 1992.svg" in " ".join(command for command, _ in commands):
        assert (checkout / "1992.svg").read_text().lstrip().startswith("<?xml")


def bars(place: Path) -> None:
    """Three symbols' closes, in long form over two files, one symbol listed late."""
    place.mkdir()
    rows = {1: [], 2: []}
    for day in range(60):
        for symbol, start in (("AAA", 100.0), ("BBB", 50.0), ("CCC", 10.0)):
            if symbol == "CCC" and day < 20:
                continue
            close = start + ((day * 7 + len(symbol) * 3) % 11) - 5 + day * 0.25
            rows[1 if day < 30 else 2].append("2024-%02d-%02d,%s,%.2f" % (
                1 + day // 28, 1 + day % 28, symbol, close))
    for number, lines in rows.items():
        (place / ("bars-%d.csv" % number)).write_text("time,symbol,close\n" + "\n".join(lines) + "\n")


@pytest.mark.parametrize("block", python_blocks(), ids=Block.where)
def test_the_python_block_runs(block, checkout, tmp_path):
    for module in OPTIONAL_MODULES:
        if re.search(r"^import %s\b" % module, block.text, re.M) and \
                importlib.util.find_spec(module) is None:
            pytest.skip("%s is not installed" % module)
    contexts = {context for marker, context in PYTHON_CONTEXT.items() if marker in block.text}
    assert len(contexts) <= 1, contexts
    context = contexts.pop() if contexts else "checkout"
    environment = clean_environment(PYTHONPATH=str(checkout / "python"))
    place = checkout
    if context == "library-path":
        environment["LD_LIBRARY_PATH"] = str(BUILD_DIR / "src")
    if context == "bars":
        place = tmp_path / "bars"
        bars(place)
    program = tmp_path / "block.py"
    program.write_text(block.text)
    done = subprocess.run(["/usr/bin/python3", str(program)], cwd=place, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300)
    assert done.returncode == 0, "%s failed:\n%s" % (block.where(), done.stdout)
    if context == "bars":
        written = sorted(place.glob("bars-with-indicator-*.csv"))
        assert written and all(path.read_text().startswith("time,symbol,close,indicator\n")
                               for path in written), written
