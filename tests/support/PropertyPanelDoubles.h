/*
 * Stands in for two editor views and records the calls made to them instead of showing anything.
 * Rows turn show, bind, edit and select calls into text lines that begin with the row's name, all
 * in one static log, so a test can check the order of calls across several rows. The tree only
 * collects the levels it is handed. The log lives as long as the process, so a test that compares
 * it whole must clear it first.
 */
#pragma once
// Recording doubles of the GUI editor's inspector row and control tree view, for tests of the
// input layer and the inspector. Each row writes what it was told to show into one shared log
// ("rowName: colour ControlName 3"); rows clone like any control (a factory is set).

#include "gui/AM_EditorPanelHooks.h"
#include "gui/AM_ViewMan.h"

#include <string>
#include <vector>

namespace guirig {

class RecordingRow : public AM_View_EditMenusBase {
  public:
    RecordingRow(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
        : AM_View_EditMenusBase(inViewMan, inBounds) {
        // Makes a clone another recording row, so its calls reach the same log.
        setFactory(&RecordingRow::make);
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    // The bounds are dereferenced, so they must not be null. The caller receives a new object to
    // own.
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new RecordingRow(inViewMan, *inBounds);
    }
    // One log for every row of a test.
    static std::vector<std::string> &log() {
        static std::vector<std::string> entries;
        return entries;
    }
    void showColourSlot(AM_ViewControl *inControl, int inSlot) override { note("colour", inControl, inSlot); }
    void showGraphicSlot(AM_ViewControl *inControl, int inSlot) override {
        note("graphic", inControl, inSlot);
    }
    void showPort(AM_ViewControl *inControl, int inPort) override { note("port", inControl, inPort); }
    void showProperty(AM_ViewControl *inControl, const ControlProperty &inProperty) override {
        log().push_back(std::string(getName()) + ": property " + inControl->getName() + " " +
                        inProperty.name);
    }
    // Logs the text and its limit but leaves ioText unchanged, so no edit ever comes from this
    // double.
    void editText(AM_ViewControl *inControl, char *ioText, int inMaxLength, const char *inLabel) override {
        log().push_back(std::string(getName()) + ": text " + inControl->getName() + " " + ioText + " " +
                        std::to_string(inMaxLength) + " " + inLabel);
    }
    void bindValue(AM_ViewControl *inOwner, const char *inCaption, int32_t *ioField, const char *inValueNames,
                   int inMaximum, int32_t inExtra) override {
        // Keeps the pointer itself, so a test can write through it into the owner's field while
        // the owner lives; a later bind replaces it. Missing captions or value names are logged as
        // "-": row "R", owner "Knob1", caption "Mode", no names and maximum 3 give "R: value Knob1
        // Mode - 3". inExtra is not logged.
        boundField = ioField;
        log().push_back(std::string(getName()) + ": value " + inOwner->getName() + " " +
                        (inCaption ? inCaption : "-") + " " + (inValueNames ? inValueNames : "-") + " " +
                        std::to_string(inMaximum));
    }
    void bindLayer(AM_ViewControl *inOwner, int inLayer) override {
        log().push_back(std::string(getName()) + ": layer " + inOwner->getName() + " " +
                        std::to_string(inLayer));
    }
    void bindText(AM_ViewControl *inOwner, char *ioText, int inLength, const char *inCaption) override {
        boundText = ioText;
        log().push_back(std::string(getName()) + ": bindText " + inOwner->getName() + " " + ioText + " " +
                        std::to_string(inLength));
    }
    int32_t *boundField = nullptr;
    char *boundText = nullptr;
    // Message 85 of the colour views.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        // inData must point to an AM_GuiObject or be null, as the cast from a void pointer is
        // unchecked. The message still goes on to the base class after it is logged.
        if (inMessage == AM_Message_ColourViewSelectColour)
            log().push_back(std::string(getName()) + ": select " + std::to_string(inValue) + " " +
                            (inData ? static_cast<AM_GuiObject *>(inData)->getName() : "none"));
        AM_View_EditMenusBase::receive(inSender, inMessage, inValue, inData);
    }

  private:
    // Unlike the property and bind calls, this accepts a null control and writes "none" in its
    // place.
    void note(const char *inWhat, AM_ViewControl *inControl, int inSlot) {
        log().push_back(std::string(getName()) + ": " + inWhat + " " +
                        (inControl ? inControl->getName() : "none") + " " + std::to_string(inSlot));
    }
};

class RecordingTree : public AM_View_TreeGraphBase {
  public:
    RecordingTree(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
        : AM_View_TreeGraphBase(inViewMan, inBounds) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        setName("*i*TreeView");
    }
    void setListLevel(AM_ViewControl *inLevel) override { levels.push_back(inLevel); }
    // Kept in call order, with repeats and nulls; the controls are not owned here.
    std::vector<AM_ViewControl *> levels;
};

} // namespace guirig
