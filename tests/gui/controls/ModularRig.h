#pragma once
// Helpers of the modular-editor tests (layer selector, rack, module grid, wires): the frame rig's
// editor with the class-wide state of these controls reset before and after, a control that
// records the messages broadcast to controls, and a recording context's lines that start with a
// word.

#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_LayerSelector.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/PaneRig.h"

#include <string>
#include <vector>

namespace modularrig {

using namespace panerig;

inline void resetModularState() {
    guirig::restartInstanceNumbers({&kLayerSelectorType, &kRackType, &kGridType});
    AM_View_WireOut::resetClassState();
}

struct ModularEditor : PaneEditor {
    explicit ModularEditor(AM_Rect inRoot = {0, 0, 400, 300}, AM_View_Interface *inVi = nullptr)
        : PaneEditor(inRoot, inVi) {
        resetModularState();
        root->setVisible(true, -1, false);
    }
    ~ModularEditor() { resetModularState(); }
    AM_View_Pane *paneWithLayers(std::initializer_list<const char *> inNames, AM_Rect inBounds) {
        auto *pane = add<AM_View_Pane>("Pane", inBounds);
        int id = 0;
        for (const char *name : inNames)
            pane->readProperty("layer", id++, name);
        return pane;
    }
};

// Records every message it receives (the broadcasts to controls reach it).
class MessageSpy : public AM_ViewControl {
  public:
    struct Seen {
        AM_Object *sender;
        int32_t message;
        int32_t value;
        std::string text;
    };
    MessageSpy(AM_ViewMan *inViewMan) : AM_ViewControl(inViewMan, AM_Rect{0, 0, 1, 1}) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        const bool textual = inMessage == AM_Message_PageSelected || inMessage == AM_Message_ModSourceUsed;
        seen.push_back({inSender, inMessage, inValue,
                        textual && inData ? std::string(static_cast<const char *>(inData)) : std::string()});
        AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    }
    std::vector<Seen> of(int32_t inMessage) const {
        std::vector<Seen> found;
        for (const Seen &s : seen)
            if (s.message == inMessage)
                found.push_back(s);
        return found;
    }
    std::vector<Seen> seen;
};

inline std::vector<std::string> linesStarting(const std::vector<std::string> &inLog, const std::string &inWord) {
    std::vector<std::string> found;
    for (const std::string &line : inLog)
        if (line.rfind(inWord, 0) == 0)
            found.push_back(line);
    return found;
}

} // namespace modularrig
