#pragma once
// An ordered tree of objects. A node owns its first child and its next sibling: deleting a node
// deletes its subtree and every sibling after it. To delete one node alone, unlink it first.

#include "foundation/AM_Object.h"

class AM_Tree : public AM_Object {
  public:
    AM_Tree();
    // Deletes the subtree and the later siblings, and detaches the node from its parent or
    // previous sibling so that no link to it stays behind.
    ~AM_Tree() override;

    // Moves the node, its subtree and the rest of its chain to the host.
    void setHost(AM_ObjectHost *inHost) override;
    const char *getName() const override { return "Tree Object"; }

    // Links the node at the end of this node's chain, with this node's parent and host.
    virtual void appendSibling(AM_Tree *inNode);
    // Links the node at the end of this node's children and moves it to this node's host.
    virtual void addChild(AM_Tree *inNode);
    virtual int countChildren() const;

    // Chain operations (no cycle checks: callers unlink a node before linking it elsewhere).
    void unlink();
    void moveAfter(AM_Tree *inSibling);
    void moveBefore(AM_Tree *inSibling);
    void moveToFront();
    void moveToBack();

    AM_Tree *getPrevSibling() const { return myPrevSibling; }
    AM_Tree *getNextSibling() const { return myNextSibling; }
    AM_Tree *getParent() const { return myParent; }
    AM_Tree *getFirstChild() const { return myFirstChild; }

  protected:
    // For objects that join a host later, once their type flags are final (GUI objects).
    explicit AM_Tree(Unhosted) : AM_Object(Unhosted{}) {}

    AM_Tree *myPrevSibling = nullptr;
    AM_Tree *myNextSibling = nullptr;
    AM_Tree *myParent = nullptr;
    AM_Tree *myFirstChild = nullptr;

    // Deletes the children and later siblings now (derived destructors call it first, so the
    // subtree goes while the derived part of this node is still whole).
    void deleteOwnedNodes();
};
