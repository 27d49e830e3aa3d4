/*
 * Passes one editor window's drag and drop events to the GUI manager's input object. The
 * constructor makes the window accept the private format and the destructor withdraws it. In
 * between, hover positions go straight to dragOver, while a dropped block loses its first line
 * before dragDrop gets the rest.
 */
#include "editor/AM_EditorDrops.h"

#include <cstring>
#include <string>

#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"

using AM_Platform::WindowPoint;

// The text comes from another process: it is copied into a buffer of our own, ended at its first
// zero byte or the block's end, and the length handed on is what follows the first line there.
bool AM_handOnDrop(AM_ViewMan &ioViewMan, WindowPoint inPoint, uint32_t inKeys, int inKind, int inBlockSize,
                   const char *inText) {
    if (!inText || inBlockSize <= 0)
        return false;
    const std::string block(inText, strnlen(inText, static_cast<size_t>(inBlockSize)));
    size_t lineEnd = 0;
    // For "ab\ncd" lineEnd stops at 2 and rest becomes 3, so "cd" goes on with length 2. A first
    // line longer than 63 characters is split there, and its remainder is handed on as text.
    while (lineEnd < 63 && lineEnd < block.size() && block[lineEnd] != '\n')
        ++lineEnd;
    const std::string firstLine = block.substr(0, lineEnd);
    const size_t rest = lineEnd < block.size() && block[lineEnd] == '\n' ? lineEnd + 1 : lineEnd;
    // A match is merely logged; a block with another first line is handed on just the same.
    if (firstLine == AM_DragDrop::kPatchListHeader)
        AM_STD::debugLog("it is a patch list!");
    // The pointer leads into the local block and dies with it when this call returns.
    return ioViewMan.getInput().dragDrop(float(inPoint.x), float(inPoint.y), inKeys, block.c_str() + rest,
                                         static_cast<int32_t>(block.size() - rest), inKind);
}

AM_EditorDropTarget::AM_EditorDropTarget(AM_ViewMan &inViewMan, AM_Platform::WindowSystem &inWindows,
                                         AM_Platform::WindowId inWindow)
    : myViewMan(inViewMan), myWindows(inWindows), myWindow(inWindow) {
    myWindows.acceptDrops(myWindow, AM_DragDrop::kFormatName);
    AM_registerDragFormat(AM_DragDrop::kFormatName);
}

AM_EditorDropTarget::~AM_EditorDropTarget() {
    myWindows.acceptDrops(myWindow, nullptr);
}

void AM_EditorDropTarget::takeDropFocus() {
    myWindows.focus(myWindow);
}

bool AM_EditorDropTarget::dragOverAt(WindowPoint inPoint, uint32_t inKeys, int inState) {
    return myViewMan.getInput().dragOver(float(inPoint.x), float(inPoint.y), inKeys, inState);
}

bool AM_EditorDropTarget::dropDataAt(WindowPoint inPoint, uint32_t inKeys, int inKind, int inBlockSize,
                                     const char *inText) {
    return AM_handOnDrop(myViewMan, inPoint, inKeys, inKind, inBlockSize, inText);
}
