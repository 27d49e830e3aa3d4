#!/usr/bin/env python3
"""Moves call sites of AM_ViewControl's member functions that now live in its parts.

ports(), slots(), geometry(), input() and menus() took over groups of the control's functions;
the GUI script and inspector walks became free functions. Rewrites src/, tests/, tools/ and bench/ in place
(the control's own files excepted) and prints the files it changed. Safe to run again: a
rewritten call is left alone.

    python3 tools/dev/viewcontrol_parts.py [repository root]
"""

import functools
import pathlib
import re
import sys

GROUPS = {
    "ports": "getNumPorts getPortDescriptor findPort getPort addPortListener getMinValue getMaxValue "
    "getNumListeners getListenerDescriptor setListener findListener connectParameter reassignModule "
    "showValueInfo",
    "slots": "setGraphicByName setColourByName getGraphicSlotName getColourSlotName getGraphic "
    "getNumGraphicSlots getNumColourSlots",
    "geometry": "getRelativeX getRelativeY moveBy moveTo resizeBy scaleBy alignTo getTotalBounds "
    "setDisposed getControlInRect offsetBy drawTree",
    "input": "showHoverInfo usesEditGestures beginParameterEdit showBoundsInfo "
    "showParameterInfo startRename beginRename pushUndo deleteWithUndo printSelection forEachSelected",
    "menus": "fillAssignMenu getParameterMenuModule setParameterMenuModule",
}

# The control and its parts are written by hand.
OWN_FILES = re.compile(
    r"src/gui/(AM_ViewControl\w*|AM_Control(Ports|Slots|Geometry|Input|Menus)|AM_DragDropHooks)\.(h|cpp)$"
)

ROOT = pathlib.Path(".")
MEMBERS = {"ports": "myPorts", "slots": "mySlots", "geometry": "myGeometry", "input": "myInput", "menus": "myMenus"}
NOT_YET_MOVED = (
    "".join(rf"(?<!{part}\(\)\.)" for part in GROUPS)
    + "".join(rf"(?<!{member}\.)" for member in MEMBERS.values())
    + r"(?<!::)(?<![\w~])"
)


def move_calls(text):
    # Through another control: its accessor. Inside a control's own functions: the member, which
    # keeps const functions const.
    for part, names in GROUPS.items():
        for name in names.split():
            if name + "(" not in text:
                continue
            text = re.sub(NOT_YET_MOVED + rf"(?<=\.|>)\b{name}\(", f"{part}().{name}(", text)
            text = re.sub(NOT_YET_MOVED + rf"(?<![.>])\b{name}\(", f"{MEMBERS[part]}.{name}(", text)
        text = re.sub(rf"(?<![\w.>]){part}\(\)\.", f"{MEMBERS[part]}.", text)
    return text


FIELDS = [
    ("myNumPorts", r"\bmyNumPorts\b", "myPorts.getNumPorts()"),
    ("myNumListeners", r"\bmyNumListeners\b", "myPorts.getNumListeners()"),
    ("myListeners", r"\bmyListeners\[([^\[\]]+)\]", r"myPorts.getListener(\1)"),
    ("myColours", r"\bmyColours\[", "mySlots.colours()["),
    ("myGraphics", r"\bmyGraphics\[", "mySlots.graphics()["),
    ("myUsesEditGestures", r"\bmyUsesEditGestures = 1;", "myInput.setUsesEditGestures(true);"),
    ("myMouseDownPoint", r"\bmyMouseDownPoint\b", "myInput.getMouseDownPoint()"),
    ("myMouseDown", r"\bmyMouseDown\b", "myInput.isMouseDown()"),
]


def declares(path, field):
    """Whether a class of the file or of the headers it includes has a field of that name (the
    control's own fields of those names are gone)."""
    declaration = re.compile(
        rf"^\s*(?!return\b|delete\b)(?:(?:static|const|mutable)\s+)*[\w:]+(?:<[^;()]*>)?[\s*&]+{field}\s*(;|=|\{{|\[)",
        re.M,
    )
    return any(declaration.search(text_of(file)) for file in included_files(path))


@functools.lru_cache(maxsize=None)
def text_of(path):
    return path.read_text()


@functools.lru_cache(maxsize=None)
def includes_of(path):
    found = []
    for name in re.findall(r'#include "([^"]+)"', text_of(path)):
        for header in (path.parent / name, ROOT / "src" / name, ROOT / "tests" / name):
            if header.exists():
                found.append(header.resolve())
                break
    return tuple(found)


def included_files(path):
    """The file and the project headers it includes, directly or not (the control's own aside)."""
    seen, todo = set(), [path]
    while todo:
        file = todo.pop()
        if file in seen or OWN_FILES.search(file.as_posix()):
            continue
        seen.add(file)
        todo.extend(includes_of(file))
    return seen


def move_fields(text, path):
    for field, pattern, replacement in FIELDS:
        if re.search(pattern, text) and not declares(path, field):
            text = re.sub(r"(?<![\w.>])" + pattern, replacement, text)
    text = text.replace("AM_ViewControl::ourParameterMenuModule", "AM_ControlMenus::ourParameterMenuModule")
    # The selection chain's link is a public field.
    text = re.sub(r"->getNextSelected\(\)", "->myNextSelected", text)
    return text


def free_functions(text):
    for name in ("writeControls", "writeAllProperties"):
        text = re.sub(rf"\b([\w.]+(?:\(\))?)->{name}\(", rf"AM_{name}(\1, ", text)
    # The inspector's layout never used the control it was called on.
    text = re.sub(r"[\w.]+(?:\(\))?->sizeInspector\(", "AM_sizeInspector(", text)
    return text


def main():
    global ROOT
    root = ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    for folder in ("src", "tests", "tools", "bench"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or OWN_FILES.search(path.relative_to(root).as_posix()):
                continue
            old = path.read_text()
            new = free_functions(move_fields(move_calls(old), path))
            if new != old:
                path.write_text(new)
                print(path.relative_to(root))


if __name__ == "__main__":
    main()
