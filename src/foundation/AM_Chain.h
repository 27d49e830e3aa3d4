#pragma once
// Singly linked chains whose nodes delete their successor in the destructor: freeing the tail in a
// loop keeps a long chain (thousands of presets, script symbols) from recursing through the stack.

template <class Node> void deleteChainAfter(Node *&ioNext, Node *Node::*inLink) {
    Node *rest = ioNext;
    ioNext = nullptr;
    while (rest) {
        Node *after = rest->*inLink;
        rest->*inLink = nullptr;
        delete rest;
        rest = after;
    }
}
