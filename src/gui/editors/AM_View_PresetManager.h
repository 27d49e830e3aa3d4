#pragma once
// The folder tree of one preset type: a 16-pixel row per preset folder, indented by depth, with an
// expander box before folders that have sub-folders. A click makes a folder current, so every
// preset selector of the type lists its files; a menu rescans, creates a folder and reveals one;
// preset files dragged from a selector are copied into the folder under the drop point on the
// next editor tick. The folders belong to the view interface's ModulePresetList of the type, and
// their collapsed flags are shared by every manager of it. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/editors/AM_View_PresetTextView.h"

#include <string>
#include <vector>

class PresetFolder;

class AM_View_PresetManager : public AM_View_PresetTextView, public AM_DragDropHooks {
  public:
    static constexpr int kNumColourSlots = kListColours;
    // Folders deeper than this take no new sub-folder from the menu.
    static constexpr int kMaxNewFolderDepth = 5;
    // Above this many folders a re-layout collapses the branches away from the current folder.
    static constexpr int kCollapseAbove = 20;

    AM_View_PresetManager(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_PresetManager() override;

    // 51 creates the typed folder, 55 shows a hidden current folder again, 56 lays the tree out.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override;
    // Only lists of preset files (kind 1) are taken.
    bool dragOver(float inX, float inY, uint32_t inModifiers, int32_t inKind) override;
    bool dragLeave() override;
    // Keeps a terminated copy of the list for the next tick; a drop always copies (the drag offers
    // copying only), so no modifier removes the user's files.
    bool dropData(float inX, float inY, uint32_t inModifiers, const void *inData, int32_t inSize,
                  int32_t inKind) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void draw(AM_Context *inContext) override;
    AM_ViewControl *clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy) override;
    void writeControl(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    // The folder of the row under the point, stepping over collapsed branches; null outside.
    PresetFolder *folderAtPoint(float inX, float inY);
    void showFolderMenu(const float *inPoint, PresetFolder *inFolder);
    // Collapses the depth-1 branches away from the current folder when there are many folders,
    // and scrolls the current folder into view.
    void layoutFolders();
    bool isCurrentFolderVisible();
    // One step down the shown rows: a collapsed folder's deeper followers are skipped.
    static PresetFolder *nextShown(PresetFolder *inFolder);

    const char *getPresetType() const { return myPresetType.empty() ? nullptr : myPresetType.c_str(); }
    void setPresetType(const char *inType) { myPresetType = inType ? inType : ""; }
    int getFolderCount() const { return myFolderCount; }
    PresetFolder *getDropTarget() const { return myDropTarget; }
    bool hasPendingDrop() const { return !myPendingList.empty(); }

  private:
    PresetFolder *folders();
    int countShownFolders();
    void toggleExpander(PresetFolder *inFolder);
    void drawFolder(AM_Context *inContext, PresetFolder *inFolder, float inY, float inRowWidth, AM_Colour *inText);

    std::string myPresetType;
    int myFolderCount = 0;
    int myDragMode = 0;
    float myDragY = 0.0f;
    PresetFolder *myDropTarget = nullptr;
    std::vector<char> myPendingList;
    PresetFolder *myPendingFolder = nullptr;
    // The edit buffer of the new folder's name (folder names hold 63 characters).
    char myNewFolderName[64] = {};
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kPresetManagerType =
    AM_controlTypeRow<AM_View_PresetManager, 400, 400>("PresetManager", 0);
static_assert(isValidControlTypeRow(kPresetManagerType));
