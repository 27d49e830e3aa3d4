#pragma once
// Headless rig of the equaliser views and the data graph: a view interface whose rows stand for
// what no module publishes yet (band settings, meters, mode, six bands, the graph's blobs), a
// view manager without a window, and handle graphics of a known size.

#include "gui/AM_Colour.h"
#include "gui/editors/AM_View_DataGraph.h"
#include "gui/editors/AM_View_EQ6_View.h"
#include "gui/editors/AM_View_EQView.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <memory>
#include <string>
#include <vector>

namespace editorsrig {

using guirig::FakeViewInterface;
using guirig::HeadlessViewMan;

// "EQX": the four-band view's 27 ports; "EQS": the six-band view's 39; "Graph": the data
// graph's blobs (curves of 128 bytes, an oscilloscope of 512, a short one of 100, a spectrum of
// 8 + 8192) with its "DoUpdate" meter and "Blur".
inline std::vector<FakeViewInterface::Row> editorRows() {
    std::vector<FakeViewInterface::Row> rows;
    static std::vector<std::string> names;
    names.clear();
    names.reserve(200);
    auto add = [&](const char *inModule, const std::string &inKey, uint32_t inType, float inMin, float inMax,
                   float inDefault) {
        names.push_back(inKey);
        const char *key = names.back().c_str();
        rows.push_back({inModule, key, key, inType, inMin, inMax, inDefault, 0x4 | 0x1});
    };
    auto bands = [&](const char *inModule, int inBands, const float *inFreqs) {
        for (int b = 0; b < inBands; ++b)
            add(inModule, "F" + std::to_string(b), k_float, 0, 100, inFreqs[b]);
        for (int b = 0; b < inBands; ++b)
            add(inModule, "G" + std::to_string(b), k_float, -24, 24, 0);
        for (int b = 0; b < inBands; ++b)
            add(inModule, "Q" + std::to_string(b), k_float, 0, 100, 25);
        add(inModule, "Out", k_float, -36, 36, 0);
        for (int i = 0; i < 3 * inBands + 1; ++i)
            add(inModule, "M" + std::to_string(i), k_meter, -100, 100, 0);
        add(inModule, "Mode", k_int, 0, 4, 0);
    };
    static const float kFour[] = {20, 40, 60, 80};
    static const float kSix[] = {0, 20, 40, 60, 80, 100};
    bands("EQX", 4, kFour);
    bands("EQS", 6, kSix);
    add("Graph", "Curves", 0x104, 0, 128, 0);
    add("Graph", "Scope", 0x104, 0, 512, 0);
    add("Graph", "Short", 0x104, 0, 100, 0);
    add("Graph", "Update", k_meter, 0, 1, 0);
    add("Graph", "Bins", k_complex, 0, 8 + 8192, 0);
    add("Graph", "SmallSp", k_complex, 0, 64, 0);
    add("Graph", "Blur", k_float, 0, 100, 0);
    return rows;
}

struct Editor {
    std::vector<std::unique_ptr<StubGraphic>> graphics; // outlive the views that show them
    FakeViewInterface vi{editorRows()};
    std::unique_ptr<HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;

    Editor() {
        guirig::registerStubControls();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    template <class View> View *make(const AM_Rect &inBounds) {
        auto *view = new View(viewMan.get(), inBounds);
        root->addChildControl(view, -1, false);
        view->setEditMode(false);
        return view;
    }
    int id(const char *inModule, const std::string &inKey) { return vi.idOf(inModule, inKey.c_str()); }
    const ParamInfo *info(const char *inModule, const std::string &inKey) {
        return vi.getParameterInfo(id(inModule, inKey));
    }
    // Binds the settings (and with inMeters the meter ports, with inMode the mode port) of a view
    // to the rows of its module.
    void bindEQ(AM_EQViewBase *ioView, const char *inModule, bool inSettings, bool inMeters, bool inMode) {
        const int bands = ioView->getBandCount(), settings = ioView->getSettingCount();
        for (int i = 0; inSettings && i < settings; ++i) {
            const char kind = i < bands ? 'F' : i < 2 * bands ? 'G' : i < 3 * bands ? 'Q' : 'O';
            const std::string key = kind == 'O' ? "Out" : std::string(1, kind) + std::to_string(i % bands);
            ioView->setPortParameter(i, info(inModule, key));
        }
        for (int i = 0; inMeters && i < settings; ++i)
            ioView->setPortParameter(settings + i, info(inModule, "M" + std::to_string(i)));
        if (inMode)
            ioView->setPortParameter(ioView->getModePort(), info(inModule, "Mode"));
    }
    // Owned graphics of a size, drawn as filled rectangles.
    AM_Graphic *graphic(const char *inName, float inWidth, float inHeight, uint32_t inColour) {
        auto graphic = std::make_unique<StubGraphic>(inName, inColour);
        graphic->setWidth(inWidth);
        graphic->setHeight(inHeight);
        graphics.push_back(std::move(graphic));
        return graphics.back().get();
    }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *colour = new AM_Colour(viewMan.get(), inName, inWord);
        viewMan->getRegistry().addColour(colour);
        return colour;
    }
    // Handles of 10 x 10 (the gain handle 12 x 8) in every handle slot.
    void giveHandles(AM_EQViewBase *ioView) {
        const int bands = ioView->getBandCount();
        for (int b = 0; b < bands; ++b)
            ioView->setGraphic(graphic("handle", 10, 10, 0xFFD040FFu), 1 + b);
        ioView->setGraphic(graphic("gain", 12, 8, 0x40D0FFFFu), 1 + bands);
    }
};

} // namespace editorsrig
