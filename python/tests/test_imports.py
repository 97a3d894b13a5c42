"""The package's modules as a graph: which imports which (at the top or inside a function), with
no circle, and no module reaching into another's underscored names; every ctypes signature in
the native layer alone."""

from __future__ import annotations

import ast
from pathlib import Path
from typing import Dict, List, Set, Tuple

import pytest

from support import PACKAGE_DIR

MODULES = sorted(p for p in PACKAGE_DIR.glob("*.py") if p.name != "_ext_header.py")
NAMES = {p.stem for p in MODULES}


def imports_of(path: Path) -> Tuple[Set[str], List[str]]:
    """The package modules ``path`` imports, and every use of another module's underscored
    name (``module._name``, or ``from .module import _name``), as "line: text"."""
    tree = ast.parse(path.read_text(), str(path))
    imported: Set[str] = set()
    bound: Dict[str, str] = {}  # local name -> package module
    private: List[str] = []
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and (node.level == 1 or node.module == "quorvil"
                                                 or (node.module or "").startswith("quorvil.")):
            inner = (node.module or "").split(".")[-1] if node.module != "quorvil" else ""
            if node.level == 1 and node.module:
                inner = node.module
            if inner and inner in NAMES:  # from ._x import name
                imported.add(inner)
                for alias in node.names:
                    if alias.name.startswith("_") and not alias.name.startswith("__"):
                        private.append("%d: from %s import %s" % (node.lineno, inner,
                                                                  alias.name))
            else:  # from . import _x
                for alias in node.names:
                    if alias.name in NAMES:
                        imported.add(alias.name)
                        bound[alias.asname or alias.name] = alias.name
        elif isinstance(node, ast.Import):
            for alias in node.names:
                parts = alias.name.split(".")
                if parts[0] == "quorvil" and len(parts) == 2 and parts[1] in NAMES:
                    imported.add(parts[1])
                    if alias.asname:
                        bound[alias.asname] = parts[1]
    for node in ast.walk(tree):
        if (isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name)
                and node.value.id in bound and node.attr.startswith("_")
                and not node.attr.startswith("__")):
            private.append("%d: %s.%s" % (node.lineno, node.value.id, node.attr))
    imported.discard(path.stem)
    return imported, private


GRAPH = {p.stem: imports_of(p) for p in MODULES}


def test_the_graph_is_read():
    # Guards against a reader that finds nothing: the package's main edges are there.
    assert {"_convert", "_native"} <= GRAPH["_compute"][0]
    assert "_library" in GRAPH["_native"][0]


@pytest.mark.parametrize("name", sorted(GRAPH))
def test_no_module_uses_another_s_underscored_names(name):
    assert GRAPH[name][1] == [], "%s.py reaches into other modules: %s" % (name, GRAPH[name][1])


def test_no_import_circles():
    edges = {name: found for name, (found, _) in GRAPH.items()}
    circles = []
    state: Dict[str, int] = {}  # 1: on the current path, 2: done

    def visit(name: str, path: List[str]) -> None:
        state[name] = 1
        for target in sorted(edges.get(name, ())):
            if state.get(target) == 1:
                circles.append(path[path.index(target):] + [target])
            elif target not in state:
                visit(target, path + [target])
        state[name] = 2

    for name in sorted(edges):
        if name not in state:
            visit(name, [name])
    assert circles == [], "import circles: %s" % [" -> ".join(c) for c in circles]


def test_only_the_native_layer_declares_ctypes_signatures():
    # argtypes, restype and prototypes live in _native.py: one place to read a signature.
    declaring = []
    for path in MODULES:
        for node in ast.walk(ast.parse(path.read_text())):
            names = ()
            if isinstance(node, ast.Attribute) and node.attr in ("argtypes", "restype",
                                                                  "PYFUNCTYPE", "CFUNCTYPE"):
                names = (node.attr,)
            if names and path.stem != "_native":
                declaring.append("%s.py:%d %s" % (path.stem, node.lineno, names[0]))
    assert declaring == []
