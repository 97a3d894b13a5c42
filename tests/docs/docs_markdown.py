"""What the documentation suites read from a Markdown file: its fenced blocks, its headings'
anchors and its links, the way GitHub renders them."""

from __future__ import annotations

import re
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List

REPOSITORY = Path(__file__).resolve().parents[2]

FENCE = re.compile(r"^ {0,3}(```+)(.*)$")


@dataclass(frozen=True)
class Block:
    """A fenced block: the file, the line of its opening fence, its info string and its text."""
    path: Path
    line: int
    language: str
    text: str

    def where(self) -> str:
        return "%s:%d" % (self.path.relative_to(REPOSITORY), self.line)


def blocks(path: Path) -> List[Block]:
    found = []
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        fence, language = opening.group(1), opening.group(2).strip()
        body = []
        j = i + 1
        while j < len(lines) and not re.match(r"^ {0,3}%s\s*$" % fence, lines[j]):
            body.append(lines[j])
            j += 1
        assert j < len(lines), "%s:%d: a fence that is never closed" % (path, i + 1)
        indent = len(lines[i]) - len(lines[i].lstrip(" "))
        text = "\n".join(line[indent:] if line[:indent].strip() == "" else line for line in body)
        found.append(Block(path, i + 1, language, text + "\n"))
        i = j + 1
    return found


def without_fences(path: Path) -> str:
    """The file with its fenced blocks blanked, lines kept in place."""
    lines = path.read_text(encoding="utf-8").splitlines()
    inside = None
    kept = []
    for line in lines:
        opening = FENCE.match(line)
        if inside is None and opening:
            inside = opening.group(1)
        elif inside is not None and re.match(r"^ {0,3}%s\s*$" % inside, line):
            inside = None
        elif inside is None:
            kept.append(line)
            continue
        kept.append("")
    return "\n".join(kept)


def prose(path: Path) -> str:
    """The file without its fenced blocks, each code span made one placeholder word (a link's
    text may be one), lines kept in place."""
    return re.sub(r"(`+)(?:(?!\1).)+?\1", "code", without_fences(path), flags=re.S)


def anchor_of(heading: str) -> str:
    """GitHub's anchor for a heading: lower case, code marks and punctuation dropped, spaces
    made hyphens."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link keeps its text
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path: Path) -> Dict[str, int]:
    """Every anchor of the file's headings (repeats numbered as GitHub numbers them), with the
    line of its heading. A heading's code spans are part of its anchor."""
    found: Dict[str, int] = {}
    for number, line in enumerate(without_fences(path).splitlines(), 1):
        heading = re.match(r"^#{1,6} +(.*?) *#* *$", line)
        if not heading:
            continue
        base = anchor_of(heading.group(1))
        name, repeat = base, 0
        while name in found:
            repeat += 1
            name = "%s-%d" % (base, repeat)
        found[name] = number
    return found


@dataclass(frozen=True)
class Link:
    path: Path
    line: int
    target: str


def links(path: Path) -> List[Link]:
    """Every inline link and image of the file's prose (not those inside code)."""
    text = prose(path)
    found = []
    for match in re.finditer(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", text):
        line = text.count("\n", 0, match.start()) + 1
        found.append(Link(path, line, match.group(1)))
    return found
