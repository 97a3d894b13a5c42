"""Every relative link of the README and of docs/ leads somewhere: the file or folder exists, and
an anchor (#...) names a heading of the file it points into."""

from __future__ import annotations

from pathlib import Path

import pytest

from docs_markdown import REPOSITORY, anchors, anchor_of, links

DOCUMENTS = [REPOSITORY / "README.md"] + sorted((REPOSITORY / "docs").rglob("*.md"))


def relative_links():
    for document in DOCUMENTS:
        for link in links(document):
            if ":" in link.target.split("#")[0] or link.target.startswith("//"):
                continue  # https:, mailto: and the like
            yield link


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda p: str(p.relative_to(REPOSITORY)))
def test_every_relative_link_resolves(document):
    broken = []
    for link in (l for l in relative_links() if l.path == document):
        file, _, anchor = link.target.partition("#")
        target = (document.parent / file).resolve() if file else document
        where = "%s:%d: %s" % (document.relative_to(REPOSITORY), link.line, link.target)
        if not target.exists():
            broken.append("%s: no such file or folder" % where)
        elif REPOSITORY not in target.parents and target != REPOSITORY:
            broken.append("%s: outside the repository" % where)
        elif anchor:
            if target.suffix != ".md":
                broken.append("%s: an anchor into a file that is not Markdown" % where)
            elif anchor not in anchors(target):
                broken.append("%s: %s has no heading with that anchor" % (
                    where, target.relative_to(REPOSITORY)))
    assert not broken, "\n".join(broken)


def test_the_documents_have_links_to_check():
    # The reader must see the links: a parser that found none would pass every document.
    found = list(relative_links())
    assert len(found) > 100
    assert any(l.target == "docs/hosts.md" for l in found)
    assert any("#" in l.target and l.target.split("#")[0] for l in found)
    assert any(l.target.startswith("#") for l in found)


@pytest.mark.parametrize("heading, anchor", [
    ("Many series at once: DataFrames, 2-D arrays, period grids",
     "many-series-at-once-dataframes-2-d-arrays-period-grids"),
    ("Live updates: streams", "live-updates-streams"),
    ("The same bits as native, and why", "the-same-bits-as-native-and-why"),
    ("In Node: WebAssembly", "in-node-webassembly"),
    ("Many series from Python: how `compute(frame)`, `grid()` and `quorvil.dask` work",
     "many-series-from-python-how-computeframe-grid-and-quorvildask-work"),
    ("2026-12-25: every period, exhaustively", "2026-12-25-every-period-exhaustively"),
    ("Which glibc", "which-glibc"),
])
def test_anchors_are_made_as_github_makes_them(heading, anchor):
    assert anchor_of(heading) == anchor


def test_repeated_headings_are_numbered(tmp_path: Path):
    page = tmp_path / "page.md"
    page.write_text("# A\n\n## Tests\n\n```sh\n# not a heading\n```\n\n## Tests\n")
    assert list(anchors(page)) == ["a", "tests", "tests-1"]
