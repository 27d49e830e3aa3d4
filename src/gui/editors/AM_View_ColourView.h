#pragma once
// The colour swatch and colour editor of the GUI editor. It shows one named colour of the view
// manager's list (a chequer under it shows transparency), lets the user pick another, create plain
// colours and gradients, rename them and add gradient elements, and edits red, green, blue and
// alpha through slider controls it follows as listeners ("Red" ... "Alpha") or, as the main
// editor, drives as channel fields ("*i*ColSlider_<element>_<channel>", cloned from row 1, channel
// 1). Every change is broadcast (message 42), so all controls using the colour redraw.
//
// A view is a follower while listener 0 follows a control or it is the main editor; otherwise a
// browser, whose wheel walks the colour list and whose colour the followers take (message 85 with
// -1). The inspector's views ("*i*Ctrl_Co%d") get message 85 with a control's slot. Editor thread
// only; the colours belong to the view manager, the view only points at one.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

class AM_Colour;

class AM_View_ColourView : public AM_ViewControl {
  public:
    // A gradient holds at most this many elements besides itself (16 rows of channel fields).
    static constexpr int kMaxGradientElements = 15;
    static constexpr int kMaxRows = 16;

    AM_View_ColourView(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // 42 redraws for the edited colour; 43 (a colour's reply) adds it to the colour menu; 85 selects.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void listenedValueChanged(int inSlot, const void *inValue) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    // The base lines, then "editColour" (the edited colour's name) and "MainEditor".
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    // After any change of the edited colour: the followed sliders, info line 1 ("RGBA: %X"),
    // message 42 and, for the main editor, its size and the channel fields of every element.
    virtual void validateColourChange();

    AM_Colour *getEditedColour() const { return myColour; }
    void setEditedColour(AM_Colour *inColour) { myColour = inColour; }
    AM_ViewControl *getTarget() const { return myTarget; }
    int getTargetSlot() const { return myTargetSlot; }
    bool isMainEditor() const { return myMainEditor; }
    void setMainEditor(bool inOn) { myMainEditor = inOn; }
    bool followsListener() const {
        return myPorts.getNumListeners() > 0 && myPorts.getListener(0) != nullptr;
    }
    bool isFollower() const { return followsListener() || myMainEditor; }

  private:
    void showColour();
    void offerColour();
    void layoutMainEditor();
    void hideRowsFrom(int inFirstRow);
    AM_Colour *newElement(AM_Colour *inGradient);
    void finishRename(char *ioName);

    AM_Colour *myColour = nullptr;
    AM_ViewControl *myTarget = nullptr;
    int myTargetSlot = -1;
    bool myMainEditor = false;
    char myRenameTitle[48] = {};
    char myRenameBuffer[kGuiNameSize] = {};
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kColourViewType =
    AM_controlTypeRow<AM_View_ColourView, 100, 100>("ColourView", 0x1700);
static_assert(isValidControlTypeRow(kColourViewType));
