/*
 * Builds the stage for editor tests: a table of parameter rows goes into a fake view interface, a
 * headless view manager is built on that interface, and controls are then added under one visible
 * root pane. A test binds a control's ports to rows found through the rig, colours its slots, and
 * writes values to the interface as the engine would. Drawing can go to a software context that
 * notes which paint was current for each line and blended rectangle before passing the call on.
 * Bind ports before sending values, since a value reaches a control through its bound port.
 */
#pragma once
// A headless editor for the envelope and step editors: a view interface with four envelope modules,
// an LFO and a modulation mapper (the blob and meter rows the editors bind), a view manager, a
// pane, and helpers that colour a control's slots with distinct opaque colours.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/editors/AM_View_GenericStep.h"
#include "gui/editors/AM_View_MultiStage.h"

#include <memory>
#include <string>
#include <vector>

namespace editorrig {

using guirig::FakeViewInterface;
using guirig::HeadlessViewMan;

inline std::vector<FakeViewInterface::Row> editorRows() {
    // The default rows stay in front, so tests can use them beside the modules added here.
    std::vector<FakeViewInterface::Row> rows = FakeViewInterface::defaultRows();
    static const char *const kModules[4] = {"MSEG1", "MSEG2", "MSEG3", "MSEG4"};
    for (const char *module : kModules) {
        // Fields run module, key, name, type, minimum, maximum, default, flags. On a blob row the
        // maximum is the size in bytes, not a value limit.
        rows.push_back({module, "Env", "Envelope", 0x504, 0, 560, 1, 0x80});
        rows.push_back({module, "Phs", "Phase Meter", k_meter, -1, 128, 0, 0});
    }
    // 128 bytes hold 32 floats, twice the 16 steps that Nstp gives by default, so a sender must
    // always supply the full 32.
    rows.push_back({"LFO1", "Stps", "Steps", 0x104, 0, 128, 0, 0});
    rows.push_back({"LFO1", "Nstp", "Num Steps", k_int, 2, 32, 16, 0});
    rows.push_back({"LFO1", "Run", "Running", k_meter, 0, 31, 0, 0});
    rows.push_back({"LFO1", "USE", "UseStepEdit", k_meter, 0, 1, 0, 0});
    rows.push_back({"LFO1", "VMet", "ValueMeter", k_meter, -1, 1, 0, 0});
    rows.push_back({"LFO1", "Mode", "Step Mode", k_int, 0, 2, 2, 0});
    rows.push_back({"MMap1", "Stps", "Steps", 0x104, 0, 512, 0, 0});
    rows.push_back({"MMap1", "Num", "Number", k_int, 0, 17, 17, 0});
    rows.push_back({"MMap1", "Run", "Running", k_meter, 0, 127, 0, 0});
    rows.push_back({"Big1", "Stps", "Steps", 0x104, 0, 1024, 0, 0});
    rows.push_back({"Big1", "Nstp", "Num Steps", k_int, 0, 40, 40, 0});
    return rows;
}

// Distinct opaque colours for slot i.
inline uint32_t slotColour(int inSlot) {
    // Words are red, green, blue, alpha from the high byte down; every one ends in FF, which makes
    // it opaque.
    static const uint32_t kWords[] = {0x202830FFu, 0x808080FFu, 0xF0F000FFu, 0x40C0FFFFu, 0xE0E0E0FFu,
                                      0xFF4040FFu, 0x505860FFu, 0xFF9000FFu, 0x306040FFu, 0x6060A0FFu,
                                      0x00FF80FFu, 0xFF00FFFFu, 0x2080A0FFu};
    // The table wraps after 13 entries: slot 12 gets the last colour and slot 13 repeats slot 0,
    // so colours tell slots apart only within the first 13. The slot must not be negative.
    return kWords[inSlot % 13];
}

// Member order matters: the manager holds the address of vi, and members are destroyed in reverse,
// so the manager goes first while the interface is still alive. The raw pointers are plain
// references that this struct never deletes.
struct Editor {
    FakeViewInterface vi{editorRows()};
    std::unique_ptr<HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    guirig::StubDisplay *display = nullptr;

    Editor() {
        guirig::registerStubControls();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        display = new guirig::StubDisplay(viewMan.get(), AM_Rect{0, 580, 200, 20});
        root->addChildControl(display, -1, false);
        // These are called on the classes, not on an instance, because what they reset is shared
        // by all editors in the process. Without them a test's result could depend on which test
        // ran before it.
        AM_View_MultiStage::resetClipboard();
        AM_View_GenericStep::resetClipboard();
        AM_View_GenericStep::resetRandom();
    }
    // The control joins the root pane before edit mode is turned off and it is shown. The returned
    // pointer is for access only; the caller must not delete it.
    template <class Control> Control *add(const AM_Rect &inBounds) {
        auto *control = new Control(viewMan.get(), inBounds);
        root->addChildControl(control, -1, false);
        control->setEditMode(false);
        control->setVisible(true, -1, false);
        return control;
    }
    const ParamInfo *param(const char *inModule, const char *inKey) {
        return vi.findParameter(inModule, inKey);
    }
    int id(const char *inModule, const char *inKey) { return vi.idOf(inModule, inKey); }
    // Every colour slot gets its own opaque colour; slots named in inSkip stay empty.
    void colourAll(AM_ViewControl *ioControl, const std::vector<std::string> &inSkip = {}) {
        for (int slot = 0; slot < ioControl->slots().getNumColourSlots(); ++slot) {
            const std::string name = ioControl->slots().getColourSlotName(slot);
            bool skip = false;
            for (const std::string &s : inSkip)
                skip |= s == name;
            // A skipped slot is still passed to setColour with null, which clears a colour set by
            // an earlier call.
            AM_Colour *colour = nullptr;
            if (!skip) {
                colour = new AM_Colour(nullptr, ("c_" + name).c_str(), slotColour(slot));
                viewMan->getRegistry().addColour(colour);
            }
            ioControl->setColour(colour, slot);
        }
    }
    // Only the named slots are coloured.
    void colourOnly(AM_ViewControl *ioControl, const std::vector<std::string> &inNames) {
        for (int slot = 0; slot < ioControl->slots().getNumColourSlots(); ++slot) {
            const std::string name = ioControl->slots().getColourSlotName(slot);
            AM_Colour *colour = nullptr;
            // The search does not stop at the first match, so list each name once; a repeated name
            // would register two colours and keep the later one.
            for (const std::string &n : inNames)
                if (n == name) {
                    colour = new AM_Colour(nullptr, ("c_" + name).c_str(), slotColour(slot));
                    viewMan->getRegistry().addColour(colour);
                }
            ioControl->setColour(colour, slot);
        }
    }
    // Graphics of the three mode buttons (14 x 10, filled) for the envelope editor.
    void addModeButtons(AM_View_MultiStage *ioEditor) {
        static const uint32_t kFills[3] = {0xC04040FFu, 0x40C040FFu, 0x4040C0FFu};
        for (int mode = 0; mode < 3; ++mode) {
            auto *graphic = new StubGraphic(nullptr, kFills[mode]);
            graphic->setWidth(14);
            graphic->setHeight(10);
            viewMan->getRegistry().addGraphic(graphic);
            // Slot 0 is left alone: modes 0, 1 and 2 go to graphic slots 1, 2 and 3.
            ioEditor->setGraphic(graphic, 1 + mode);
        }
    }
};

// A software context that also records, per line and filled rectangle, the paint it was drawn with.
class PaintRecorder : public SoftwareContext {
  public:
    struct Line {
        const AM_Paint *paint;
        AM_Point from, to;
        float width;
    };
    struct Fill {
        const AM_Paint *paint;
        AM_Rect rect;
    };
    // Drawing is begun here, so a test can hand the recorder straight to a control's draw.
    PaintRecorder(int inWidth = 400, int inHeight = 300) : SoftwareContext(inWidth, inHeight) { beginDraw(); }
    void setPaint(const AM_Paint *inPaint) override {
        myPaint = inPaint;
        SoftwareContext::setPaint(inPaint);
    }
    void setColour(const ColourValue &inColour) override {
        // A plain colour has no paint object, so null stands for it; linesIn(nullptr) then finds
        // what was drawn after setColour or before the first setPaint.
        myPaint = nullptr;
        SoftwareContext::setColour(inColour);
    }
    void drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) override {
        lines.push_back({myPaint, inFrom, inTo, inWidth});
        SoftwareContext::drawLine(inFrom, inTo, inWidth);
    }
    // An open path is recorded as its straight pieces.
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override {
        // Four points give three lines, and fewer than two give none. The edge that closes a
        // closed path is not recorded.
        for (int i = 1; i < inCount; ++i)
            lines.push_back({myPaint, inPoints[i - 1], inPoints[i], inWidth});
        SoftwareContext::strokePolygon(inPoints, inCount, inWidth, inClosed);
    }
    void fillRectBlended(const AM_Rect &inRect) override {
        fills.push_back({myPaint, inRect});
        SoftwareContext::fillRectBlended(inRect);
    }
    // Matches by address, so two paints of the same colour stay apart. The result is a copy in
    // drawing order, empty if the paint drew no line.
    std::vector<Line> linesIn(const AM_Paint *inPaint) const {
        std::vector<Line> found;
        for (const Line &line : lines)
            if (line.paint == inPaint)
                found.push_back(line);
        return found;
    }
    std::vector<Fill> fillsIn(const AM_Paint *inPaint) const {
        std::vector<Fill> found;
        for (const Fill &fill : fills)
            if (fill.paint == inPaint)
                found.push_back(fill);
        return found;
    }
    std::vector<Line> lines;
    std::vector<Fill> fills;

  private:
    const AM_Paint *myPaint = nullptr;
};

// The blob a test sends as the engine would (the bridge calls the port's control).
inline MultiStageEnv envelopeWith(int inEndPoint, int inLoopStart, int inLoopEnd, int32_t inFlags = 1) {
    // Value initialisation zeroes every field, so whatever is not set below is the same in each
    // run.
    MultiStageEnv env{};
    env.endPoint = inEndPoint;
    env.loopStart = inLoopStart;
    env.loopEnd = inLoopEnd;
    env.editorFlags = inFlags;
    // All points are filled, also those past the end point: time k, value 0.25 for even k and 1
    // for odd. Point 3 becomes {3, 1, 0, 0}. A test may overwrite the first few and leave the
    // rest.
    for (int k = 0; k < MultiStageEnv::kPoints; ++k)
        env.points[k] = {float(k), k % 2 ? 1.0f : 0.25f, 0.0f, 0.0f};
    return env;
}

} // namespace editorrig
