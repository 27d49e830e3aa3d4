#pragma once
// The list of preset files of one preset type (the patch, or one module family's presets) in the
// current preset folder: 16-pixel rows, favourite and junk colours and icons, load on a click,
// arrow-key stepping, a tag menu and the selected files as drag data. It owns no preset data: the
// items, their selection and tags belong to the view interface's ModulePresetList of its type,
// which other selectors and the preset manager may show at the same time. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_View_PresetTextView.h"

#include <cstdint>
#include <string>
#include <vector>

class PresetListItem;

class AM_View_PresetSelector : public AM_View_PresetTextView, public AM_DragDropHooks {
  public:
    // After the list colours: favourites and junk, each text and back, plain and highlighted.
    enum ColourSlot {
        kFavText = kListColours,
        kFavHiliteText,
        kFavBack,
        kFavHiliteBack,
        kJunkText,
        kJunkHiliteText,
        kJunkBack,
        kJunkHiliteBack,
        kNumColourSlots
    };
    enum GraphicSlot { kBackgroundGraphic, kFavIcon, kJunkIcon };
    // How far (editor pixels, either way) the pointer moves with the button held before a press on
    // a selected preset becomes a drag of the selection: a click that wobbles stays a click.
    static constexpr float kDragThreshold = 4.0f;

    AM_View_PresetSelector(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_PresetSelector() override;

    // 54/55 of this type scroll to the current preset; 89 answers the show-junk flag.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // Port 0 takes the parameter's long name as the preset type and makes its list.
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    // A press on a selected preset keeps the mouse; the drag starts in mouseDrag once the pointer
    // passed kDragThreshold, so a plain click starts none (and drops nothing onto this editor).
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    void mouseDragDropFinished() override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    // The selected items' paths as UTF-8, one per line, the last ending in a zero; the size counts
    // every path's bytes plus one. The selector keeps the buffer until its next call or deletion.
    const void *getDragData(int32_t *outSize) override;
    bool keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) override;
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override;
    bool fillEditMenu(const float *inPoint, bool inStandalone) override;
    void draw(AM_Context *inContext) override;
    bool acceptsKeyControl() const override { return true; }
    AM_ViewControl *clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy) override;
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Walks the shown items; with inMark every selection is cleared and the current preset (name
    // and extension as the view interface has them, the last match winning) selected. Count 0 and
    // index -1 whenever there is nothing to walk or no current preset.
    PresetListItem *findCurrentPreset(int *outCount, int *outIndex, bool inMark);
    PresetListItem *itemAtPoint(float inX, float inY);
    PresetListItem *itemAtPointColumns(float inX, float inY);
    // "Pad", "Pad (VST)", "Pad (AU)", "Pad (VST3)" or "Pad.tun" into outText (kTextSize bytes).
    static void displayName(const PresetListItem &inItem, char *outText);

    // Null: the view interface's first list (the patch presets).
    const char *getPresetType() const { return myPresetType.empty() ? nullptr : myPresetType.c_str(); }
    void setPresetType(const char *inType) {
        myPresetType = inType ? inType : "";
        myShownStale = true;
    }
    // The preset saver whose port 0 follows the loaded name too.
    void setLinkedSaver(AM_ViewControl *inSaver) { myLinkedSaver = inSaver; }
    AM_ViewControl *getLinkedSaver() const { return myLinkedSaver; }
    // A count above 1 switches the column layout on for good.
    void setColumns(int inColumns);
    int getColumns() const { return myColumns; }
    bool isColumnMode() const { return myColumnMode; }
    int getItemCount() const { return myItemCount; }
    static bool showsJunk() { return theShowJunk; }
    static void setShowJunk(bool inOn) { theShowJunk = inOn; }

  private:
    PresetListItem *firstShown();
    PresetListItem *walk(PresetListItem *inFrom, int inSteps);
    // The shown items in list order, so hit tests, clicks and drags index instead of walking the
    // list. Made again after messages 54/55, for a new first item, a change of the show-junk flag
    // or of any selector's tags, and at every paint (as the shown count always was).
    const std::vector<PresetListItem *> &shownItems();
    void rebuildShown(PresetListItem *inFirst);
    void loadItem(PresetListItem *inItem);
    void sendName(AM_ViewControl *inControl, const char *inName);
    void scrollToCurrent();
    bool pressScrollBar(float inX, float inY);
    void selectRange(PresetListItem *inClicked);
    bool runContextMenu(const float *inPoint, PresetListItem *inItem);
    bool stepSideways(int inKey);
    void drawRows(AM_Context *inContext);
    void drawColumns(AM_Context *inContext);
    void drawItem(AM_Context *inContext, int inColumn, int inRow, PresetListItem *inItem);
    void drawCell(AM_Context *inContext, float inX, float inY, float inWidth, PresetListItem *inItem);
    AM_Colour *colour(int inSlot) const { return getColour(inSlot); }

    std::string myPresetType;
    AM_ViewControl *myLinkedSaver = nullptr;
    int myColumns = 1;
    bool myColumnMode = false;
    int myItemCount = 0;
    int myRowsPerColumn = 0;
    // -1 none, 0 armed, 1 dragging the thumb, kDragArmed a press on a selected preset.
    static constexpr int kDragArmed = 2;
    int myDragMode = -1;
    float myDragPoint[2] = {0, 0};
    PresetListItem *myClickedItem = nullptr;
    std::vector<char> myDragData;
    std::vector<PresetListItem *> myShown;
    PresetListItem *myShownFirst = nullptr;
    bool myShownJunk = false;
    bool myShownStale = true;
    uint32_t myShownTagChanges = 0;

    static bool theShowJunk;
    static uint32_t theTagChanges;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kPresetSelectorType =
    AM_controlTypeRow<AM_View_PresetSelector, 400, 400>("PresetSelector", 0);
static_assert(isValidControlTypeRow(kPresetSelectorType));
