/*
 * Keeps nodes in an owning tree where a parent points only at its first child and siblings form a
 * doubly linked list. Deletion and host changes recurse through a node's children and its later
 * siblings. Adding attaches a loose node at the end of a list, while moving unlinks a node and
 * relinks it beside another.
 */
#include "foundation/AM_Tree.h"

AM_Tree::AM_Tree() : AM_Object() {}

// Later siblings count as owned, so deleting a node deletes them too; call unlink() first to
// remove just that node and its children.
void AM_Tree::deleteOwnedNodes() {
    // Each deleted node clears its link here itself (see the destructor).
    delete myFirstChild;
    myFirstChild = nullptr;
    delete myNextSibling;
    myNextSibling = nullptr;
}

AM_Tree::~AM_Tree() {
    deleteOwnedNodes();
    if (myPrevSibling) {
        if (myPrevSibling->myNextSibling == this)
            myPrevSibling->myNextSibling = nullptr;
    } else if (myParent && myParent->myFirstChild == this) {
        myParent->myFirstChild = nullptr;
    }
    myPrevSibling = nullptr;
    myParent = nullptr;
}

void AM_Tree::setHost(AM_ObjectHost *inHost) {
    // A node already on this host ends the walk for its children and later siblings.
    if (inHost == myHost)
        return;
    AM_Object::setHost(inHost);
    if (myFirstChild)
        myFirstChild->setHost(inHost);
    if (myNextSibling)
        myNextSibling->setHost(inHost);
}

// inNode must be loose, since its former neighbours would keep their links to it.
void AM_Tree::appendSibling(AM_Tree *inNode) {
    AM_Tree *last = this;
    while (last->myNextSibling)
        last = last->myNextSibling;
    last->myNextSibling = inNode;
    inNode->myPrevSibling = last;
    inNode->myParent = last->myParent;
    if (last->myHost)
        inNode->setHost(last->myHost);
}

void AM_Tree::addChild(AM_Tree *inNode) {
    if (!myFirstChild) {
        myFirstChild = inNode;
        inNode->myParent = this;
        if (myHost)
            inNode->setHost(myHost);
    } else {
        myFirstChild->appendSibling(inNode);
    }
}

int AM_Tree::countChildren() const {
    int count = 0;
    for (AM_Tree *node = myFirstChild; node; node = node->myNextSibling)
        ++count;
    return count;
}

void AM_Tree::unlink() {
    if (myPrevSibling)
        myPrevSibling->myNextSibling = myNextSibling;
    else if (myParent && myParent->myFirstChild == this)
        myParent->myFirstChild = myNextSibling;
    if (myNextSibling)
        myNextSibling->myPrevSibling = myPrevSibling;
    myPrevSibling = nullptr;
    myNextSibling = nullptr;
    myParent = nullptr;
}

void AM_Tree::moveAfter(AM_Tree *inSibling) {
    if (!inSibling || inSibling == this)
        return;
    // Must precede reading inSibling's links: for B.moveAfter(A) in the list A, B, A's next would
    // still be B, and B would end up pointing at itself.
    unlink();
    myParent = inSibling->myParent;
    myPrevSibling = inSibling;
    myNextSibling = inSibling->myNextSibling;
    if (myNextSibling)
        myNextSibling->myPrevSibling = this;
    inSibling->myNextSibling = this;
}

void AM_Tree::moveBefore(AM_Tree *inSibling) {
    if (!inSibling || inSibling == this)
        return;
    unlink();
    myParent = inSibling->myParent;
    myNextSibling = inSibling;
    myPrevSibling = inSibling->myPrevSibling;
    if (myPrevSibling)
        myPrevSibling->myNextSibling = this;
    else if (myParent && myParent->myFirstChild == inSibling)
        myParent->myFirstChild = this;
    inSibling->myPrevSibling = this;
}

void AM_Tree::moveToFront() {
    // Moving C in A, B, C gives A, C, B and then C, A, B, so the others keep their order.
    while (myPrevSibling)
        myPrevSibling->moveAfter(this);
}

void AM_Tree::moveToBack() {
    while (myNextSibling)
        myNextSibling->moveBefore(this);
}
