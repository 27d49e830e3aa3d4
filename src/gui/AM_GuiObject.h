#pragma once
// The base of every named object of the editor: controls, colours, graphics, undo records and value
// formatters. A place in an object tree, the view manager it belongs to, an instance number, a name
// of up to 31 characters, type flags and the active/immutable states.

#include "foundation/AM_Tree.h"
#include "gui/draw/AM_Geometry.h" // the rectangles GUI objects and their users pass around
#include "gui/AM_GuiMessages.h"

#include <cstdint>
#include <cstring>

class AM_ViewMan;

constexpr int kGuiNameSize = 32; // 31 characters and the terminator
// Names compare over kGuiNameSize characters at most.
inline bool sameGuiName(const char *inA, const char *inB) {
    return std::strncmp(inA, inB, kGuiNameSize) == 0;
}
// The inIndex-th name of a table of kGuiNameSize-character entries that ends with an empty one;
// null past its end.
inline const char *nameTableEntry(const char *inTable, int inIndex) {
    if (!inTable || inIndex < 0)
        return nullptr;
    for (int i = 0; inTable[i * kGuiNameSize] != 0; ++i)
        if (i == inIndex)
            return inTable + i * kGuiNameSize;
    return nullptr;
}

class AM_GuiObject : public AM_Tree {
  public:
    // Born without a host: the view manager adds the object to its "ViewHost" once the final type
    // flags are set (addControl, addColour, ...), so the host keeps the flags broadcasts match on.
    explicit AM_GuiObject(AM_ViewMan *inViewMan);
    ~AM_GuiObject() override = default;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    const char *getName() const override { return myName; }

    // Copies the text, cut to 31 characters; returns 0.
    virtual int setName(const char *inName);
    // Depth first: this object, its children, then its following siblings. Null when none matches.
    virtual AM_GuiObject *findByName(const char *inName);
    // Sets or clears the active and immutable bits; the first child always follows (so the whole
    // subtree does), the next sibling only with passOn.
    virtual void setStates(bool inActive, bool inImmutable, bool inPassOn);
    virtual bool isActive() const { return (typeFlags & AM_GuiType::kActive) != 0; }
    virtual bool isMutable() const { return (typeFlags & AM_GuiType::kImmutable) == 0; }
    // Index of the name in a table of 32-character entries ending with an empty one; -1 when absent.
    virtual int findNameIndex(const char *inTable, const char *inName) const;
    // A colour or graphic a line of the design's scripts defined. A design loaded not editable
    // makes them immutable, yet a save of it must keep every one: it writes these as well.
    void setFromDesign(bool inFromDesign) { myFromDesign = inFromDesign; }
    bool isFromDesign() const { return myFromDesign; }
    // What a save writes of colours and graphics: the mutable ones and those of the design.
    bool isWrittenWithDesign() const { return isMutable() || myFromDesign; }

    AM_ViewMan *getViewMan() const { return myViewMan; }
    int32_t getInstanceNumber() const { return myInstance; }

  protected:
    AM_ViewMan *myViewMan = nullptr;
    int32_t myInstance = 0;
    char myName[kGuiNameSize] = {};
    bool myFromDesign = false;
};
