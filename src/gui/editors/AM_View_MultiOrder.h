#pragma once
// The wave order strip: 16 boxes, one per wave of a wavetable editor (its client), each with a
// small picture of its wave. Clicking selects a wave, dragging reorders the waves, and gestures
// and a menu copy a wave or morph the waves between two slots, all through the client's wave
// operations. Boxes glide to their places on the timer; thumbnails are rebuilt one per tick.
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_PlotEditor.h"

class AM_View_Multipoint;

class AM_View_MultiOrder : public AM_PlotEditor {
  public:
    static constexpr int kSlots = 16;
    static constexpr int kThumbPoints = 20;
    enum DragMode { kSelect = 0, kMove = 1, kMorph = 2 };

    AM_View_MultiOrder(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_MultiOrder() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // The ports only let a script bind the strip beside its editor; their values are not used.
    void setParameterValue(int inPort, const void *inValue) override {}
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    // Attaching a wavetable editor from the edit menu, then the own menu.
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) override;
    void boundsChanged() override;
    void writeProperties(void *inFile) override;
    // "clientmultipoint": the wavetable editor of that name; any other control is refused.
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    virtual void layoutSlot(int inSlot);
    virtual void markSlotDirty(int inSlot);
    virtual void showSelectedSlot(int inWave);
    // The client is being deleted or attached to another strip.
    void clientGone(AM_View_Multipoint *inClient);
    // Attaches an editor (null detaches), as the edit menu does.
    void attachClient(AM_View_Multipoint *inClient);

    AM_View_Multipoint *getClient() const { return myClient; }
    int getCurrentSlot() const { return myCurrent; }
    int getAnchorSlot() const { return myAnchor; }
    int getDropSlot() const { return myDrop; }
    int getDragMode() const { return myDragMode; }
    int getPendingRebuilds() const { return myPending; }
    bool isSlotDirty(int inSlot) const { return inSlot >= 0 && inSlot < kSlots && myDirty[inSlot]; }
    float getPosition(int inSlot) const { return myPositions[inSlot & 15]; }
    float getTarget(int inSlot) const { return myTargets[inSlot & 15]; }
    const AM_Rect &getSlotRect(int inSlot) const { return myRects[inSlot & 15]; }
    const float *getThumbnail(int inSlot) const { return myThumbs[inSlot & 15]; }
    // The slot whose box holds the point, -1 none.
    int slotAt(float inX, float inY) const;

  protected:
    bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) override;

  private:
    int slotAtX(float inX) const;
    void markBetween(int inA, int inB);
    void finishMove();
    void restartGlide();

    float myPositions[kSlots];
    float myTargets[kSlots];
    AM_Rect myRects[kSlots];
    float myThumbs[kSlots][kThumbPoints];
    bool myDirty[kSlots] = {};
    int myPending = 0;
    int myCurrent = 0;
    int myAnchor = 0;
    int myDrop = 0;
    int myDragMode = kSelect;
    int myCountdown = 0;
    int myMenuSlot = -1;
    float myLast[2] = {0, 0};
    AM_View_Multipoint *myClient = nullptr;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kMultiOrderType =
    AM_controlTypeRow<AM_View_MultiOrder, 200, 16>("MultiOrder", 0x1700);
static_assert(isValidControlTypeRow(kMultiOrderType));
