/*
 * Gives editor objects their starting flags, instance number and name, and searches or updates the
 * trees they form. Name search and state changes share one walk: a loop along the siblings that
 * recurses into each node's first child. Both change or read the nodes in place, so the tree links
 * must stay unchanged during a walk.
 */
#include "gui/AM_GuiObject.h"

#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"

#include <cstring>

namespace {
// Children and siblings of GUI objects are GUI objects; anything else ends a walk.
AM_GuiObject *asGui(AM_Tree *inNode) {
    return dynamic_cast<AM_GuiObject *>(inNode);
}

} // namespace

AM_GuiObject::AM_GuiObject(AM_ViewMan *inViewMan) : AM_Tree(Unhosted{}), myViewMan(inViewMan) {
    typeFlags = AM_GuiType::kGuiObject | AM_GuiType::kActive;
    // Without a view manager the instance number stays 0.
    if (myViewMan)
        myInstance = myViewMan->getNames().nextObjectInstance();
}

void AM_GuiObject::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == 4)
        AM_STD::debugLog("AM_GuiObject %s: unexpected message 4 from %s (value %d)\n", myName,
                         inSender ? inSender->getName() : "nobody", inValue);
    // Message 4 is only logged above; it still reaches the base handler like the others.
    AM_Object::receive(inSender, inMessage, inValue, inData);
}

int AM_GuiObject::setName(const char *inName) {
    AM_STD::copyCut(myName, kGuiNameSize, inName);
    return 0;
}

AM_GuiObject *AM_GuiObject::findByName(const char *inName) {
    if (!inName)
        return nullptr;
    // Iterative over the sibling chain, recursive over children: long chains cost no stack.
    for (AM_GuiObject *node = this; node; node = asGui(node->myNextSibling)) {
        if (sameGuiName(node->myName, inName))
            return node;
        // The recursive call covers the child's siblings too, so a match deep under this node wins
        // over one in a later sibling.
        if (AM_GuiObject *child = asGui(node->myFirstChild))
            if (AM_GuiObject *found = child->findByName(inName))
                return found;
    }
    return nullptr;
}

void AM_GuiObject::setStates(bool inActive, bool inImmutable, bool inPassOn) {
    // Without inPassOn the loop ends after this node.
    for (AM_GuiObject *node = this; node; node = inPassOn ? asGui(node->myNextSibling) : nullptr) {
        node->typeFlags =
            inActive ? (node->typeFlags | AM_GuiType::kActive) : (node->typeFlags & ~AM_GuiType::kActive);
        node->typeFlags = inImmutable ? (node->typeFlags | AM_GuiType::kImmutable)
                                      : (node->typeFlags & ~AM_GuiType::kImmutable);
        if (AM_GuiObject *child = asGui(node->myFirstChild))
            child->setStates(inActive, inImmutable, true);
    }
}

int AM_GuiObject::findNameIndex(const char *inTable, const char *inName) const {
    if (!inTable || !inName)
        return -1;
    // Entry i starts at byte i * 32, so index 2 is at byte 64. The empty entry stops the scan
    // before any comparison, so an empty name gives -1.
    for (int i = 0; inTable[i * kGuiNameSize] != 0; ++i)
        if (sameGuiName(inTable + i * kGuiNameSize, inName))
            return i;
    return -1;
}
