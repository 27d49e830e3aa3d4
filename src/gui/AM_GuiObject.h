#pragma once
// The base of every named object of the editor: controls, colours, graphics, drawing contexts, undo
// records and value formatters. A place in an object tree, the view manager it belongs to, an
// instance number, a name of up to 31 characters, type flags and the active/immutable states.

#include "foundation/AM_Tree.h"
#include "gui/AM_GuiMessages.h"

#include <cstdint>

class AM_ViewMan;

constexpr int kGuiNameSize = 32; // 31 characters and the terminator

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

    AM_ViewMan *getViewMan() const { return myViewMan; }
    int32_t getInstanceNumber() const { return myInstance; }

  protected:
    AM_ViewMan *myViewMan = nullptr;
    int32_t myInstance = 0;
    char myName[kGuiNameSize] = {};
};

// Rectangles of the whole editor: left, top, width, height in unscaled editor pixels.
struct AM_Rect {
    float x, y, w, h;
};
static_assert(sizeof(AM_Rect) == 16);

// Logs "label: x y w h".
void printRect(const AM_Rect &inRect, const char *inLabel);
// Moves the rectangle against the reference by an anchor code 0..35 (code / 6 places x, code % 6
// places y: 0 unchanged, 1 outside before, 2 near edge, 3 centred, 4 far edge inside, 5 outside
// after). The size stays.
void alignRect(AM_Rect &ioRect, const AM_Rect &inReference, int inCode);
// Touching rectangles overlap.
bool rectsOverlap(const AM_Rect &inA, const AM_Rect &inB);
// The first becomes the intersection; without overlap its width and height become 0.
void intersectRect(AM_Rect &ioRect, const AM_Rect &inOther);
// The smallest rectangle holding both.
void uniteRect(AM_Rect &ioRect, const AM_Rect &inOther);
// The bounding box of count (x, y) pairs; nothing for null points or fewer than 2.
void boundingRect(AM_Rect &outRect, const float *inPoints, int inCount);
// Which of the eight resize handles (0 top left, clockwise to 7 left middle) lies under the
// point; -1 inside or outside every handle.
int hitResizeHandle(const AM_Rect &inRect, float inX, float inY);
