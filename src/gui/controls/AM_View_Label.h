#pragma once
// The editor's text control: a fixed text from the GUI script, the name of the parameter its parent
// control is bound to, or the value of a text parameter. It wraps long texts, throws a soft shadow,
// and as a meta display shows the preset's author, description and usage and grows or shrinks
// itself and its parent to fit them. Clicks go to the parent control, so a label on a knob works as
// part of the knob. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_GuiHooks.h"

#include <cstdint>
#include <vector>

class AM_View_Label : public AM_View_LabelBase {
  public:
    static constexpr int kShortCapacity = 32; // text parameters up to this size use the short text
    static constexpr int kMetaCapacity = 2048;

    AM_View_Label(AM_ViewMan *inViewMan, const AM_Rect &inBounds);
    ~AM_View_Label() override = default;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void setPortParameter(int inPort, const ParamInfo *inInfo) override;
    void setParameterValue(int inPort, const void *inValue) override;
    void mouseDoubleClick(float inX, float inY, uint32_t inModifiers) override;
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void mouseDrag(float inX, float inY, uint32_t inModifiers) override;
    void mouseUp(float inX, float inY, uint32_t inModifiers) override;
    bool keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) override;
    void timerTick() override;
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;
    void addOwnEditItems(const float *inPoint) override;
    void draw(AM_Context *inContext) override;
    void copySettingsTo(AM_ViewControl *inOther) override;
    void writeOwnControlLines(FILE *inFile, const std::string &inName) override;
    void readOwnProperty(const char *inName, int32_t inId, const char *inValue) override;
    int getProperties(ControlProperty *outRecords) override;

    // AM_View_LabelBase: at most 255 characters into the short text.
    void setText(const char *inText) override;
    const char *getText() const override { return myText; }
    void setTextSize(float inSize) override;

    bool isParentLabel() const { return myParentLabel; }
    void setParentLabel(bool inOn) override { myParentLabel = inOn; }
    // A locked text is set by the owner only: "labeltext" lines are ignored.
    void setTextLocked(bool inOn) { myTextLocked = inOn; }
    bool isTextLocked() const { return myTextLocked; }
    void setAlignment(int inAlignment);
    void setVAlignment(int inAlignment);
    void setVOffset(float inOffset);
    // Author, description and usage of the preset ("PCore" "MetaA" and the two ids after it).
    void updateMetaText();

    float getTextSize() const { return myTextSize; }
    float getVOffset() const { return myVOffset; }
    int getAlignment() const { return myAlignment; }
    int getVAlignment() const { return myVAlignment; }
    bool isMetaDisplay() const { return myMetaDisplay; }
    bool hasShadow() const { return myHasShadow; }
    bool parentTookClick() const { return myParentTookClick; }
    // The text drawn: the long text when the capacity is above the short text's, else the short.
    const char *getShownText() const;
    const char *getLongText() const { return myLong.empty() ? "" : myLong.data(); }
    int getCapacity() const { return myCapacity; }
    float getMeasuredHeight() const { return myMeasuredHeight; }
    // The shadow's offset at a text size: a tenth of it, within 1.2 and 2.5.
    static float shadowOffset(float inTextSize);

  private:
    void reserveLong(int inCapacity);

    char myText[kTextSize] = {};
    std::vector<char> myLong; // the long buffer (its size is the capacity it was made for)
    int myCapacity = 0;       // bytes of the bound text parameter or the meta text; 0 none
    int myAlignment = 1;
    int myVAlignment = 1;
    float myTextSize = 9.0f;
    float myVOffset = -2.0f;
    bool myParentLabel = false;
    bool myTextLocked = false;
    bool myMetaDisplay = false;
    bool myHasShadow = false;
    bool myParentTookClick = false;
    float myMeasuredHeight = 0.0f;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kLabelType = AM_controlTypeRow<AM_View_Label, 64, 12>("Label", 0);
static_assert(isValidControlTypeRow(kLabelType));
