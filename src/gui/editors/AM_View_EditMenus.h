#pragma once
// The general field of the GUI editor's inspector: a small box that shows one setting of the
// control being edited (a colour or graphic slot, a port's parameter, its name, a property, a plain
// integer, one channel of a colour, a layer) and changes it by menu, drag, wheel or text entry.
// Pickers open their menus for the target control, whose own edit-menu handling carries out the
// choice; the box itself never records undo. After every applied change the target gets message
// 87. Editor thread only.
//
// The inspector reaches it through AM_View_EditMenusBase (showColourSlot and the others); each of
// those calls one of the bind operations below.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_EditorPanelHooks.h"

class AM_Colour;

class AM_View_EditMenus : public AM_View_EditMenusBase {
  public:
    enum Mode {
        kInteger = 0,
        kColourSlot = 1,
        kGraphicSlot = 2,
        kPort = 3,
        kText = 4,
        kColourChannel = 6,
        kLayer = 7,
        kProperty = 8, // a float or yes/no property
    };
    static constexpr int kShownTextSize = 64;
    static constexpr int kNameSize = 32; // value names are 32-character entries

    AM_View_EditMenus(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // ---- The inspector's row interface ----------------------------------------------------------
    void showColourSlot(AM_ViewControl *inControl, int inSlot) override { bindColourSlot(inControl, inSlot); }
    void showGraphicSlot(AM_ViewControl *inControl, int inSlot) override {
        bindGraphicSlot(inControl, inSlot);
    }
    void showPort(AM_ViewControl *inControl, int inPort) override { bindPort(inControl, inPort); }
    void showProperty(AM_ViewControl *inControl, const ControlProperty &inProperty) override {
        bindProperty(inControl, inProperty);
    }
    void editText(AM_ViewControl *inControl, char *ioText, int inMaxLength, const char *inLabel) override {
        bindText(inControl, ioText, inMaxLength, inLabel);
    }
    void bindValue(AM_ViewControl *inOwner, const char *inCaption, int32_t *ioField, const char *inValueNames,
                   int inMaximum, int32_t inExtra) override {
        bindInteger(inOwner, inCaption, ioField, inValueNames, 0, inMaximum);
    }
    void bindLayer(AM_ViewControl *inOwner, int inLayer) override;
    void bindText(AM_ViewControl *inOwner, char *ioText, int inLength, const char *inCaption) override;

    // ---- Control ----------------------------------------------------------------------------------
    // 51 (a text entry ended): the shown text follows; a typed text is made script-safe first.
    // 24 and 56: a deleted target or a new script drops the target.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    // Takes what changed elsewhere (the int, the slot's colour or graphic, the port's parameter,
    // the text), only while visible.
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void copySettingsTo(AM_ViewControl *inOther) override;
    void writeProperties(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    // ---- Bindings (each stores its arguments, sets the mode, refreshes the text and redraws) -----
    // Kind 1 binds an integer, kind 2 a text (the record's maximum is its capacity), the rest a
    // property of this box (float or yes/no). Minimum and maximum are floats in every record.
    void bindProperty(AM_ViewControl *inTarget, const ControlProperty &inRecord);
    // Value names: 32-character entries, one per value from the minimum, ending early at an empty
    // one (null: plain numbers).
    void bindInteger(AM_ViewControl *inTarget, const char *inLabel, int32_t *ioValue,
                     const char *inValueNames, int inMinimum, int inMaximum);
    void bindColourSlot(AM_ViewControl *inControl, int inSlot);
    // Channel 0 red, 1 green, 2 blue, 3 alpha, 4 location (the colour's place in a gradient); the
    // target is the colour view that gets a wheel step of 0 after each change.
    void bindColourChannel(AM_ViewControl *inTarget, AM_Colour *inColour, int inChannel);
    void bindGraphicSlot(AM_ViewControl *inControl, int inSlot);
    void bindPort(AM_ViewControl *inControl, int inPort);
    // Nothing bound any more (the colour editor's unused slider rows).
    void unbind();
    void updateText();
    void applyValue();
    // One item per named value; the item number of the current value (0 when none).
    int fillValueMenu();

    int getMode() const { return myMode; }
    int getValue() const { return myValue; }
    void setValue(int inValue) { myValue = inValue; }
    int getMinimum() const { return myMinimum; }
    int getMaximum() const { return myMaximum; }
    const char *getShownText() const { return myShownText; }
    AM_ViewControl *getTarget() const { return myTarget; }
    AM_Colour *getChannelColour() const { return myChannelColour; }
    int getIndex() const { return myIndex; }
    bool isIterate() const { return myIterate != 0; }
    // The name of a value (null without a table); the index is kept within the table.
    const char *valueName(int inValue) const;

  private:
    bool slotExists() const;
    void pollOnce();
    void showLabel(const char *inText);
    // A number between the bounds, shown with the value names; read from the field when given.
    void bindRange(int inMode, AM_ViewControl *inTarget, const char *inLabel, int32_t *ioValue,
                   const char *inValueNames, int inMinimum, int inMaximum);
    // The start of a binding to a slot, port, layer or channel: no value names yet.
    void bindTo(int inMode, AM_ViewControl *inTarget, int inIndex);
    // Watches the bound object for changes elsewhere; shows its text now.
    void watch(const void *inWatched);
    bool togglesOnly() const { return myMinimum == 0 && myMaximum == 1; }
    int nameCount() const;
    void openColourMenu(const float *inPoint);
    void openGraphicMenu(const float *inPoint);
    void openParameterMenu(const float *inPoint);
    float *channelField() const;
    void drawValueText(AM_Context *inContext, const AM_Rect &inRect);

    int myMode = kInteger;
    AM_ViewControl *myTarget = nullptr;
    int myIndex = 0; // slot, port, layer or channel
    int32_t myValue = 0;
    int32_t myMinimum = 0;
    int32_t myMaximum = 16;
    const char *myValueNames = nullptr;
    int32_t *myValuePointer = nullptr;
    const void *myWatched = nullptr;
    AM_Colour *myChannelColour = nullptr;
    char *myText = nullptr;
    int myTextLength = 0;
    ControlProperty myProperty{};
    char myShownText[kShownTextSize] = {};
    float myTextSize = 9.0f;
    int myHorizontalAlign = 1;
    int myVerticalAlign = 1;
    float myTextOffset = -2.0f;
    uint8_t myIterate = 0;
    float myDragPoint[2] = {0, 0};
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kEditMenusType =
    AM_controlTypeRow<AM_View_EditMenus, 64, 12>("EditMenus", 0x1100);
static_assert(isValidControlTypeRow(kEditMenusType));
