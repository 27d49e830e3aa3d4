#!/usr/bin/env python3
"""Rewrites calls of the GUI manager's moved operations to go through the part that now owns them.

AM_ViewMan hands its options, selection, pages and scale, paths, name index, info lines and the
script host's and registry's operations out through getters; a call such as
`myViewMan->getGUIScale()` becomes `myViewMan->getPages().getGUIScale()`. The receiver must look
like a manager (an identifier naming a view manager, see RECEIVER); other objects' methods of the
same names stay. Already rewritten calls are left alone, so the script can run again after a merge.

Run from the repository root:  python3 tools/dev/viewman_parts.py [paths...]
(default: src tests bench tools). Prints the files it changed; format them after (git clang-format).
"""
import re
import sys
from pathlib import Path

# Part getter -> the operations that moved into it.
MOVED = {
    "getOptions": [
        "getCurrentTheme", "setCurrentTheme", "getConstructionHistory", "setConstructionHistory",
        "getLiveScale", "setLiveScale", "getFirstClick", "setFirstClick",
        "isCloneWithSameParameters", "getCloningMode", "setCloningMode",
    ],
    "getPages": ["getCurrentPage", "getGUIScale", "getInverseGUIScale", "setViewOffset", "getViewOffset"],
    "getPaths": ["setPath", "getPath", "openPathFile"],
    "getNames": ["indexControlName", "unindexControlName", "findIndexed", "nextObjectInstance"],
    "getInfoLines": ["getInfoLine", "setInfoLineState"],
    "getSelectionSet": ["getSelection", "setSelection", "hasMultipleSelection", "selectControl"],
    "getScripts": ["parseScript", "loadSetup", "clearGUI", "setLoadEditable", "getFallbackLabel",
                   "setFallbackLabel"],
    "getRegistry": ["registerControlTypes", "createControl", "layoutModuleControls"],
    "getPaint": ["paint"],
}

# Class-scope names that moved: AM_ViewMan::<name> -> <class>::<name>.
STATICS = {
    "guiScaleOf": "AM_PageSet",
    "kNumPaths": "AM_EditorPaths",
    "kScriptsPath": "AM_EditorPaths",
    "kImagesPath": "AM_EditorPaths",
    "kFontsPath": "AM_EditorPaths",
    "kScriptFilePath": "AM_EditorPaths",
    "kSetupScriptPath": "AM_EditorPaths",
}

# An expression naming a view manager: an identifier containing "ViewMan"/"viewMan" (myViewMan,
# inViewMan, getViewMan(), editor.viewMan, ...), the VST 3 view's myGuiManager, or the short local
# names the tests use (vm, ioVm, man).
RECEIVER = r"(?:\b\w*[vV]iewMan\w*(?:\(\))?|\bmyGuiManager|\bvm|\bioVm|\bman)"


# Files of the manager's own derived classes, whose member functions call the moved operations
# unqualified.
INSIDE = re.compile(r"(^|/)(AM_AGG_ViewMan\w*|AM_AGG_ImageScan)\.cpp$")


def rewrite_inside(text):
    for getter, names in MOVED.items():
        pattern = re.compile(r"(?<![\w.>:~])(" + "|".join(names) + r")\s*\(")
        text = pattern.sub(lambda m: f"{getter}().{m[1]}(", text)
    for name, owner in STATICS.items():
        text = re.sub(r"(?<![\w:])" + name + r"\b", f"{owner}::{name}", text)
    return text


def rewrite(text):
    for getter, names in MOVED.items():
        pattern = re.compile(r"(" + RECEIVER + r")(\s*)(->|\.)(" + "|".join(names) + r")\s*\(")
        text = pattern.sub(lambda m: f"{m[1]}{m[2]}{m[3]}{getter}().{m[4]}(", text)
    for name, owner in STATICS.items():
        text = re.sub(r"\bAM_ViewMan::" + name + r"\b", f"{owner}::{name}", text)
    return text


def main(argv):
    roots = [Path(a) for a in argv] or [Path(p) for p in ("src", "tests", "bench", "tools")]
    for root in roots:
        files = [root] if root.is_file() else sorted(root.rglob("*"))
        for path in files:
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            # The engine's own managers answer to the same names ("man") there.
            if "AudioModulesFrame" in path.parts:
                continue
            old = path.read_text()
            new = rewrite(old)
            if INSIDE.search(path.as_posix()):
                new = rewrite_inside(new)
            if new != old:
                path.write_text(new)
                print(path)


if __name__ == "__main__":
    main(sys.argv[1:])
