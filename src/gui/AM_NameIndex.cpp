/*
 * Finds controls by name without walking the tree, as long as the answer is certain. Controls are
 * entered under their current name and moved on a rename; findIndexed returns true when its
 * result, null included, is final, and false when the caller has to search another way.
 */
#include "gui/AM_NameIndex.h"

#include "gui/AM_ViewControl.h"

#include <cstring>

void AM_NameIndex::indexControlName(AM_ViewControl *inControl, const char *inOldName) {
    if (!inControl)
        return;
    // On a rename the control already bears its new name, so the old entry can be found only
    // through the name passed in.
    if (inOldName) {
        auto [first, last] = myControlNames.equal_range(inOldName);
        for (auto entry = first; entry != last; ++entry) {
            if (entry->second == inControl) {
                myControlNames.erase(entry);
                break;
            }
        }
    }
    myControlNames.emplace(inControl->getName(), inControl);
}

void AM_NameIndex::unindexControlName(AM_ViewControl *inControl) {
    if (!inControl)
        return;
    // The name must still be the one indexed, or the entry stays behind.
    auto [first, last] = myControlNames.equal_range(inControl->getName());
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == inControl) {
            myControlNames.erase(entry);
            return;
        }
    }
}

namespace {
// Whether the walk findByName makes from inScope reaches inNode: inNode is inScope, lies under it,
// or is (or lies under) one of its later siblings.
bool walkReaches(const AM_Tree *inScope, const AM_Tree *inNode) {
    // Climbs from the node to its ancestor on the scope's own level.
    const AM_Tree *top = inNode;
    for (; top; top = top->getParent()) {
        if (top == inScope)
            return true;
        if (top->getParent() == inScope->getParent())
            break;
    }
    if (!top)
        return false;
    for (const AM_Tree *sibling = inScope->getNextSibling(); sibling; sibling = sibling->getNextSibling())
        if (sibling == top)
            return true;
    return false;
}
} // namespace

bool AM_NameIndex::findIndexed(const char *inName, const AM_ViewControl *inScope,
                               AM_ViewControl *&outFound) const {
    outFound = nullptr;
    if (!inName || !inScope)
        return false;
    // Stored names are cut to 31 characters: a longer name matches none, as in the walk.
    if (strnlen(inName, kGuiNameSize) >= static_cast<size_t>(kGuiNameSize))
        return true;
    auto [first, last] = myControlNames.equal_range(inName);
    for (auto entry = first; entry != last; ++entry) {
        if (!walkReaches(inScope, entry->second))
            continue;
        // Two reachable controls share the name, and the index does not know which comes first in
        // the tree.
        if (outFound) {
            outFound = nullptr;
            return false;
        }
        outFound = entry->second;
    }
    return true;
}
