#pragma once
// The editor's status panel. At rest it shows the preset name (or the plug-in's display name) and,
// when the sound runs in an older compatibility mode, that mode's version as a faint watermark;
// while a control is touched it shows the info line of that control for 100 ticks. Its click
// menu loads presets of the current list; its context menu sets MIDI learn options, the channel
// layout and the compatibility mode. It lives on the display chain and the timer chain. Editor
// thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/ValueTextTable.h"

#include <cstdint>
#include <vector>

class AM_View_InfoDisplay : public AM_ViewControl {
  public:
    static constexpr int kModeTextSize = 32;
    static constexpr int kPresetNameSize = 256;
    enum Port { kModePort, kLearnModePort, kLearnTypePort, kPagesPort };

    AM_View_InfoDisplay(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_InfoDisplay() override = default;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) override;
    AM_ViewControl *getControlInPoint(float inX, float inY, bool inRelative) override;
    void writeOwnProperties(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;

    // Keeps trunc of the mode parameter's value while visible and bound.
    void pollValue();

    const char *getPresetName() const { return myPresetName; }
    bool hasPresetName() const { return myHasPresetName; }
    int getShowCountdown() const { return myShowCountdown; }
    int getHoldCountdown() const { return myHoldCountdown; }
    int getCurrentLine() const { return myCurrentLine; }
    int32_t getLineMask() const { return myLineMask; }
    bool hasChannelInfo() const { return myChannelInfo; }
    void setChannelInfo(bool inOn) { myChannelInfo = inOn; }
    int getNativeIndex() const { return myNativeIndex; }
    int getPolledValue() const { return myPolledValue; }
    int getModeCount() const { return static_cast<int>(myModeTexts.size() / kModeTextSize); }
    const char *modeText(int inIndex) const;
    // The text the display shows at rest (the preset name or the display name) and the watermark
    // (null for none).
    const char *restText() const;
    const char *watermark(char (&outWord)[kModeTextSize]) const;

  private:
    void rebuildModes(const ParamInfo *inInfo);
    void bindMissing();
    bool openMenu(const float *inPoint, uint32_t inModifiers);
    void addLearnItems(int inSubMenu, int inPort);
    void addChannelItems(AM_View_Interface *inVi, bool &ioAnything, int &ioTicked);
    float portValue(int inPort) const;

    int32_t myLineMask = 0xffff;
    int myCurrentLine = 1;
    int myShowCountdown = 10;
    int myHoldCountdown = 10;
    int myPollCountdown = 0;
    bool myChannelInfo = false;
    bool myHasPresetName = false;
    char myPresetName[kPresetNameSize] = {};
    char myDisplayName[32] = {};
    std::vector<char> myModeTexts;
    float myModeMinimum = 0.0f;
    int myNativeIndex = 0;
    int myPolledValue = 0;
    ValueTextTable myLearnModes;
    ValueTextTable myLearnTypes;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kInfoDisplayType =
    AM_controlTypeRow<AM_View_InfoDisplay, 200, 24>("InfoDisplay", 0);
static_assert(isValidControlTypeRow(kInfoDisplayType));
