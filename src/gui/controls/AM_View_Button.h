#pragma once
// The editor's switch: one list parameter between an "on" value and its minimum, optionally a
// momentary push button, the switch of a client pane's visibility, a command or link button, or
// one of several buttons under a master that together act as one selector (the master tells its
// slaves its state with message 32). Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>

class AM_View_Button : public AM_ViewControl {
  public:
    static constexpr int kTextSize = 128;
    // The '_web' menu's addresses and the label of the maker's site (product settings).
    static constexpr const char *kSiteLabel = "t-ka.example";
    static constexpr const char *kForumAddress = "https://t-ka.example/forum";
    static constexpr const char *kTwitterAddress = "https://twitter.com/tka_audio";
    static constexpr const char *kFacebookAddress = "https://www.facebook.com/tka.audio";
    static constexpr const char *kYoutubeAddress = "https://www.youtube.com/user/tkaaudio";

    AM_View_Button(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Button() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    AM_ViewControl *clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy) override;
    void writeOwnProperties(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;
    int getProperties(ControlProperty *outRecords) override;

    // A command button: both texts become the text, push-only on, the action code set ('_lnk'
    // makes a link button whose on text is the address).
    void setAction(int32_t inCode, const char *inText);
    void setClientPane(AM_ViewControl *inPane);
    void setMaster(AM_View_Button *inMaster);

    AM_ViewControl *getClientPane() const { return myClientPane; }
    AM_View_Button *getMaster() const;
    bool isMaster() const { return myIsMaster; }
    void setIsMaster(bool inOn) { myIsMaster = inOn; }
    bool isPushOnly() const { return myPushOnly; }
    void setPushOnly(bool inOn) { myPushOnly = inOn; }
    int32_t getActionCode() const { return myActionCode; }
    float getOnValue() const { return myOnValue; }
    void setOnValue(float inValue) { myOnValue = inValue; }
    float getButtonValue() const { return myValue; }
    // The value the button draws with: the client pane's visibility, the master's value or its own.
    float shownValue() const;
    bool isOn() const { return shownValue() == myOnValue; }
    const char *getOnText() const { return myOnText; }
    const char *getOffText() const { return myOffText; }
    void setTexts(const char *inOff, const char *inOn);

  private:
    // For the preset stepping commands the shared browser's list; null otherwise (or without one).
    const char *steppedPresetType();
    bool runWebMenu(const float *inPoint);
    void openLink(const char *inAddress);
    void revealSupportFolder();
    // Looks a control up by name from the root pane down; logs when it is missing.
    AM_ViewControl *findNamed(const char *inKey, const char *inName);

    float myMinimum = 0.0f;
    float myMaximum = 1.0f;
    float myDefault = 0.0f;
    float myValue = 0.0f;
    float myOnValue = 1.0f;
    char myOffText[kTextSize] = "Off";
    char myOnText[kTextSize] = "On";
    bool myPushOnly = false;
    bool myIsMaster = false;
    int32_t myActionCode = 0;
    AM_ViewControl *myClientPane = nullptr;
    AM_ViewControl *myMaster = nullptr; // a button; kept as the base so its deletion can clear it
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kButtonType =
    AM_controlTypeRow<AM_View_Button, 26, 12>("Button On-Off", 0x1700);
static_assert(isValidControlTypeRow(kButtonType));
