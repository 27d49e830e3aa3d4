#!/usr/bin/env python3
"""Moves the uses of a control's bounds to its geometry part, which now owns the rectangle.

Reads become geometry().getBounds() (myGeometry.getBounds() inside a control's own functions).
A statement that changed the rectangle in place changes a copy and hands it back by setBounds;
consecutive ones share the copy. Rewrites src/, tests/, tools/ and bench/ in place (the control
and its parts, written by hand, excepted), formats the lines it changed with clang-format and
prints the files it changed. Safe to run again: a moved use is left alone.

    python3 tools/dev/control_bounds.py [repository root]
"""

import difflib
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import viewcontrol_parts as parts  # noqa: E402  (its include walk and the control's own files)

# A statement writing the rectangle or one of its fields, alone on its line.
WRITE = re.compile(
    r"^(?P<indent>[ \t]*)(?P<owner>(?:\w+(?:->|\.))?)myBounds(?P<field>\.[xywh])?"
    r"\s*(?P<op>[-+*/]?=)(?!=)\s*(?P<value>[^;]*);[ \t]*$"
)
COPY_NAMES = ("bounds", "ownBounds", "newBounds")


def part_of(owner):
    # Inside a control's own functions the member, which keeps const functions const.
    return owner + "geometry()." if owner else "myGeometry."


def write_run(run, copy):
    """The statements of a run (same owner) on a copy of the rectangle, handed back at the end."""
    indent, owner = run[0].group("indent"), run[0].group("owner")
    own = re.compile(r"(?<![\w.>])" + re.escape(owner) + r"myBounds\b" if owner else r"(?<![\w.>])myBounds\b")
    if copy is None:
        return [f"{indent}{part_of(owner)}setBounds({run[0].group('value')});"]
    lines = [f"{indent}AM_Rect {copy} = {part_of(owner)}getBounds();"]
    for write in run:
        value = own.sub(copy, write.group("value"))
        lines.append(f"{indent}{copy}{write.group('field') or ''} {write.group('op')} {value};")
    lines.append(f"{indent}{part_of(owner)}setBounds({copy});")
    return lines


def move_writes(text):
    # A name the file does not use yet, one per run (two runs may share a scope).
    free = [name for name in COPY_NAMES if not re.search(rf"\b{name}\b", text)]
    lines, out = text.split("\n"), []
    i = 0
    while i < len(lines):
        first = WRITE.match(lines[i])
        if not first:
            out.append(lines[i])
            i += 1
            continue
        run = [first]
        while i + len(run) < len(lines):
            next_write = WRITE.match(lines[i + len(run)])
            if not next_write or next_write.group("owner") != first.group("owner"):
                break
            run.append(next_write)
        whole = len(run) == 1 and not first.group("field") and first.group("op") == "="
        if not whole and not free:
            sys.exit(f"no free name for a copy of the bounds: {lines[i].strip()}")
        moved = write_run(run, None if whole else free.pop(0))
        # The body of an if, else or loop without braces gets them when it grows.
        previous = out[-1].rstrip() if out else ""
        if len(moved) > 1 and re.match(r"\s*(\}\s*)?(if|else|for|while)\b(.*\))?$", previous):
            out[-1] = previous + " {"
            moved.append(re.match(r"\s*", previous).group(0) + "}")
        out.extend(moved)
        i += len(run)
    return "\n".join(out)


def move_reads(text):
    text = re.sub(r"(?<=[\w)\]])(->|\.)myBounds\b", r"\1geometry().getBounds()", text)
    return re.sub(r"(?<![\w.>])myBounds\b", "myGeometry.getBounds()", text)


def move_calls(text):
    text = re.sub(r"(?<!geometry\(\)\.)(?<!myGeometry\.)(?<=[.>])\bgetBounds\(\)", "geometry().getBounds()", text)

    def unqualified(match):
        line_start = text.rfind("\n", 0, match.start()) + 1
        # A declaration of a type's own getBounds stays (and fails to build, to be looked at).
        if re.search(r"\b(AM_Rect|auto)\s*[&*]?\s*$", text[line_start : match.start()]):
            print(f"left alone: {text[line_start:match.end()].strip()}", file=sys.stderr)
            return match.group(0)
        return "myGeometry.getBounds()"

    return re.sub(r"(?<![\w.>:~])getBounds\(\)", unqualified, text)


def format_changed(path, old, new):
    """clang-format over the changed lines alone (the rest of the file keeps its layout)."""
    matcher = difflib.SequenceMatcher(None, old.split("\n"), new.split("\n"), autojunk=False)
    spans = [f"--lines={j1 + 1}:{j2}" for tag, _, _, j1, j2 in matcher.get_opcodes() if tag != "equal" and j2 > j1]
    if spans:
        subprocess.run(["clang-format", "-i", "--style=file", *spans, str(path)], check=True)


def main():
    root = parts.ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    if not shutil.which("clang-format"):
        sys.exit("clang-format is needed to format the changed lines")
    for folder in ("src", "tests", "tools", "bench"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or parts.OWN_FILES.search(path.relative_to(root).as_posix()):
                continue
            old = path.read_text()
            new = move_calls(old)
            if "myBounds" in new:
                # A class of the file or of its headers with a rectangle of that name of its own.
                if parts.declares(path, "myBounds"):
                    print(f"{path.relative_to(root)}: has a myBounds of its own, left alone", file=sys.stderr)
                else:
                    new = move_reads(move_writes(new))
            if new != old:
                path.write_text(new)
                format_changed(path, old, new)
                print(path.relative_to(root))


if __name__ == "__main__":
    main()
