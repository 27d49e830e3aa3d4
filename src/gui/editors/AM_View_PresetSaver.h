#pragma once
// The small button of one preset type: a module's settings, a module's tuning files, or (unbound)
// the whole patch. It shows the current preset name of its type; a click points the editor's shared
// browser ("_PresetFolders", "_ModulePresets", "_PresetType") at its type and shows or hides its
// client pane; its menu saves the module's settings through the Save Preset dialog and loads any
// preset of its list. It keeps no preset data. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <string>

class AM_View_PresetSaver : public AM_ViewControl {
  public:
    enum ColourSlot { kBackground, kBorder, kText, kBackgroundHilite, kTextHilite, kNumColourSlots };
    static constexpr int kTextSize = 64;
    static constexpr const char *kSavePatchText = "Save Patch...";

    AM_View_PresetSaver(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_PresetSaver() override;

    // Forgets a deleted client pane.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // Port 0: the long name is the preset type; a "Tuning" parameter gives its module's tuning list.
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    // Port 0 the shown name, port 1 the preset format (whole numbers).
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override { mouseDown(inX, inY, inModifiers); }
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    // The base lines, then "clientpane" when a pane is attached.
    void writeProperties(void *inFile) override;
    void readProperty(const char *inName, int32_t inId, const char *inValue) override;

    const char *getPresetType() const { return myPresetType.empty() ? nullptr : myPresetType.c_str(); }
    bool isTuningMode() const { return myTuningMode; }
    int getPresetFormat() const { return myPresetFormat; }
    const char *getShownText() const { return myShownText; }
    AM_ViewControl *getClientPane() const { return myClientPane; }
    // Only a container is taken as the client pane.
    void setClientPane(AM_ViewControl *inPane);

  private:
    bool bound();
    const char *boundLongName();
    // The type the browser views are pointed at: the tuning list's in tuning mode, else the name.
    const char *browserType();
    void retargetBrowser();
    void runPresetMenu(const float *inPoint);
    void quickSave(uint32_t inModifiers);

    std::string myPresetType;
    char myShownText[kTextSize] = "...";
    float myTextSize = 9.0f;
    float myTextVOffset = -2.0f;
    bool myTuningMode = false;
    int myPresetFormat = 0;
    AM_ViewControl *myClientPane = nullptr;
};

// Its type row: the script's type name, the size of a new one, its label options, the factory.
inline constexpr AM_ControlTypeRow kPresetSaverType =
    AM_controlTypeRow<AM_View_PresetSaver, 26, 12>("PresetSaver", 0x1700);
static_assert(isValidControlTypeRow(kPresetSaverType));
