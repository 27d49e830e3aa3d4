#pragma once
// A headless editor for the wave editors: the rig's manager over a fake view interface that has
// an oscillator's blob rows ("Curve", "WaTb", "KVsc") beside its wave position and wave form, a
// root pane in play mode, the editors made by their registered factories (installing again only
// replaces by name, so other tests keep theirs), engine-side pushes of whole blobs, and mouse
// gestures through the manager's routing (gestures and undo included).

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include "gui/editors/AM_View_MultiOrder.h"
#include "gui/editors/AM_View_Multipoint.h"
#include "gui/editors/AM_View_Scale4.h"
#include "gui/editors/RegisterEditors.h"
#include "sources/CurveOscWaveSet.h"
#include "sources/KeyVelZones.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace waveeditorsrig {

using namespace guirig;

constexpr uint32_t kShift = 1, kSecondary = 2, kControl = 4, kAlt = 8;

inline std::vector<FakeViewInterface::Row> oscillatorRows() {
    std::vector<FakeViewInterface::Row> rows = FakeViewInterface::defaultRows();
    rows.push_back({"Osc1", "Curve", "Osc1 Curve", 0x204, 0, 8196, 0, 0});
    rows.push_back({"Osc1", "WaTb", "Osc1 WaveTable", 0x404, 0, 8192, 0, 0});
    rows.push_back({"Osc1", "WNum", "Osc1 WaveWarp", k_float, 1, 16, 1, 0x4});
    rows.push_back({"Osc1", "KVsc", "Osc1 KeyVelZones", 0x304, 0, 16, 2, 0});
    return rows;
}

// Every wave: points (0, 0), (0.25, -0.5), (0.5, 0.5), (0.75, 0) shifted by the wave's number, shapes 0.
inline CurveOscCurveSet sampleCurve(int inCount = 4) {
    CurveOscCurveSet set{};
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < inCount; ++i) {
            set.pointX[w][i] = static_cast<float>(i) / static_cast<float>(inCount);
            set.pointY[w][i] =
                (i % 2 ? -0.5f : 0.5f) * static_cast<float>(i != 0) + 0.02f * static_cast<float>(w);
        }
    set.pointCount = inCount;
    return set;
}

struct WaveEditors {
    WaveEditors() : vi(oscillatorRows()) {
        registerStubControls();
        registerEditors();
        AM_ViewControl::resetClassState();
        AM_View_Multipoint::clearClipboard();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new StubPane(viewMan.get(), {0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        curveId = vi.idOf("Osc1", "Curve");
        tableId = vi.idOf("Osc1", "WaTb");
        selectId = vi.idOf("Osc1", "WNum");
        modeId = vi.idOf("Osc1", "Wave");
        zonesId = vi.idOf("Osc1", "KVsc");
    }
    template <class T> T *add(const char *inType, AM_Rect inBounds, const char *inName = nullptr) {
        auto *control = dynamic_cast<T *>(viewMan->getRegistry().createControl(inType, &inBounds));
        root->addChildControl(control, -1, false);
        if (inName)
            control->setName(inName);
        root->setEditMode(false);
        return control;
    }
    // A wavetable editor bound to all four oscillator rows, the engine holding the blobs given.
    AM_View_Multipoint *editor(AM_Rect inBounds = {10, 10, 210, 110},
                               const CurveOscCurveSet &inCurve = sampleCurve()) {
        engineBlob(curveId, &inCurve, sizeof inCurve);
        auto *e = add<AM_View_Multipoint>("MultiPoint", inBounds, "Editor");
        e->setPortParameter(0, vi.getParameterInfo(curveId));
        e->setPortParameter(1, vi.getParameterInfo(tableId));
        e->setPortParameter(2, vi.getParameterInfo(selectId));
        e->setPortParameter(3, vi.getParameterInfo(modeId));
        vi.setCalls.clear();
        return e;
    }

    // The engine's bytes of a blob row, and an engine-side change of them.
    const char *blob(int inId) const { return vi.blockOf(inId).data(); }
    void engineBlob(int inId, const void *inData, size_t inSize) {
        std::vector<char> &block = const_cast<std::vector<char> &>(vi.blockOf(inId));
        std::memcpy(block.data(), inData, std::min(inSize, block.size() - 1));
        vi.parameterChanged(inId, block.data());
    }
    int sendsTo(int inId) const {
        int n = 0;
        for (const auto &call : vi.setCalls)
            n += call.id == inId;
        return n;
    }

    // A whole gesture through the control's routing: press, drags, release.
    bool press(AM_ViewControl *inControl, float inX, float inY, uint32_t inModifiers = 0) {
        return inControl->handleMouseDown(inX, inY, inModifiers);
    }
    void drag(AM_ViewControl *inControl, float inX, float inY, uint32_t inModifiers = 0) {
        inControl->handleMouseDrag(inX, inY, inModifiers);
    }
    void release(AM_ViewControl *inControl, float inX, float inY, uint32_t inModifiers = 0) {
        inControl->handleMouseUp(inX, inY, inModifiers);
    }
    void click(AM_ViewControl *inControl, float inX, float inY, uint32_t inModifiers = 0) {
        if (press(inControl, inX, inY, inModifiers))
            release(inControl, inX, inY, inModifiers);
    }

    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
    int curveId = -1, tableId = -1, selectId = -1, modeId = -1, zonesId = -1;
};

} // namespace waveeditorsrig
