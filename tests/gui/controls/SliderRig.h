#pragma once
// A headless editor for the sliders, meters, pads and dials: the knob rig's manager and spy
// graphics with every class-wide counter of these controls reset, and a test product of the full
// edition's numbers (eight XY axes of eight targets, product name "Kestrel2") whose bench modules
// the controls bind through the landed parameter manager: "Sl" (a 0..3 list, 0..1 and 0..100
// floats, a -1..1 meter, a step meter, a value meter), "VCF1" to "VCF4" (Res, Cut) and "Mtr"
// (meter blobs marked as meter data).

#include "gui/controls/KnobRig.h"
#include "support/ParaManRig.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include "gui/controls/AM_View_Dials.h"
#include "gui/controls/AM_View_MetaRange.h"
#include "gui/controls/AM_View_Meter.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_XY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace sliderrig {

using knobrig::kContext;
using knobrig::kShift;

inline void resetControlCounters() {
    guirig::restartInstanceNumbers(
        {&kSliderType, &kFaderBoxType, &kMeterType, &kXYType, &kRadiusDialType, &kSnapshotDialType});
    AM_View_MetaXY::resetClassState();
    AM_View_MetaRange::resetClassState();
}

// The knob rig's editor with this family's counters reset first.
struct ControlsEditor : knobrig::KnobEditor {
    explicit ControlsEditor(AM_View_Interface *inVi) : KnobEditor((resetControlCounters(), inVi)) {}
};

// The fake view interface's rows plus the kinds these controls bind: a float with equal ends, meter
// rows, the two meter blobs (0x104), a parameter-reference row, and a module whose flags the
// meter's re-announcement must skip.
class ControlsViewInterface : public guirig::FakeViewInterface {
  public:
    ControlsViewInterface() : FakeViewInterface(rows()) {}
    static std::vector<Row> rows() {
        std::vector<Row> all = defaultRows();
        all.push_back({"Deg", "Same", "Same Ends", k_float, 5, 5, 5, 0x4});
        all.push_back({"Deg", "Unit", "Deg Unit", k_float, 0, 1, 0, 0x4});
        all.push_back({"Mtr", "Lvl", "Level", k_meter, 0, 1, 0, 0});
        all.push_back({"Mtr", "Multi", "Markers", 0x104, 0, 12, 0, 0});
        all.push_back({"Mtr", "Surr", "Surround", 0x104, 0, 8, 0, 0});
        all.push_back({"Mtr", "Run", "Running", k_meter, 0, 4, 0, 0});
        all.push_back({"Mtr", "A", "Mtr A", k_float, 0, 10, 1, 0x4});
        all.push_back({"Mtr", "B", "Mtr B", k_float, 0, 10, 2, 0x400});
        all.push_back({"Mtr", "C", "Mtr C", k_float, 0, 10, 3, 0x10000000});
        all.push_back({"Mtr", "D", "Mtr D", k_int, 0, 10, 4, 0x100});
        all.push_back({"Mtr", "E", "Mtr E", k_float, 0, 10, 5, 0x20});
        all.push_back({"Tgt", "Bi", "Bipolar Target", k_float, -64, 64, 0, 0x4});
        all.push_back({"Tgt", "Uni", "Unipolar Target", k_float, 0, 100, 30, 0x4});
        all.push_back({"Dial", "Ang", "Angle", k_float, 0, 100, 50, 0x4});
        all.push_back({"Dial", "Rad", "Radius", k_float, 0, 100, 50, 0x4});
        all.push_back({"Dial", "Snap", "Snapshot", k_float, 0, 8, 0, 0x4});
        all.push_back({"Dial", "Zero", "No Snapshots", k_float, 0, 0, 0, 0x4});
        // Enough rows that parameters 100, 110 and 130 exist.
        static const std::vector<std::string> keys = [] {
            std::vector<std::string> out;
            for (int i = 0; i < 140; ++i)
                out.push_back("P" + std::to_string(i));
            return out;
        }();
        for (const std::string &key : keys)
            all.push_back({"Many", key.c_str(), key.c_str(), k_float, 0, 100, 0, 0x4});
        return all;
    }
    void parameterChanged(int inIndex, const void *inValue) override {
        announced.push_back(inIndex);
        FakeViewInterface::parameterChanged(inIndex, inValue);
    }
    void getPluginInfo(AM_PluginInfo *outInfo) override {
        FakeViewInterface::getPluginInfo(outInfo);
        AM_STD::copyCut(outInfo->productName, sizeof outInfo->productName, productName.c_str());
    }
    std::string productName = "Kestrel2";
    const void *getParameterValue(int inId) override {
        ++reads[inId];
        return FakeViewInterface::getParameterValue(inId);
    }
    // Writes a blob's bytes as the engine publishes them.
    void engineBlob(const char *inModule, const char *inKey, const std::vector<uint8_t> &inBytes) {
        const int id = idOf(inModule, inKey);
        auto *block = const_cast<char *>(blockOf(id).data());
        std::memcpy(block, inBytes.data(), std::min(inBytes.size(), blockOf(id).size()));
    }
    std::vector<int> announced;
    std::map<int, int> reads;
};

// The test product: the stand-in's modules plus bench modules.
struct BenchProduct : testproduct::TestProductAudioMan {
    BenchProduct() { init(); }
    void buildCircuit() override {
        TestProductAudioMan::buildCircuit();
        sliders = new RigModule("Sl: Sliders",
                                {rigRow("Four", k_int, 0, 3, 0, ParamFlag::kAutomatable, "Four Way"),
                                 rigRow("Unit", k_float, 0, 1, 0.5f, ParamFlag::kAutomatable, "Unit"),
                                 rigRow("Wide", k_float, 0, 100, 0, ParamFlag::kAutomatable, "Wide"),
                                 rigRow("Bi", k_meter, -1, 1, 0, 0, "Bipolar Meter"),
                                 rigRow("Step", k_meter, 0, 32, 0, 0, "Step")});
        addModule(sliders);
        for (int k = 1; k <= 4; ++k) {
            const std::string name = "VCF" + std::to_string(k) + ": Filter " + std::to_string(k);
            filters.push_back(new RigModule(
                name.c_str(), {rigRow("Res", k_float, 0, 100, 20, ParamFlag::kAutomatable, "Res"),
                               rigRow("Cut", k_float, 0, 127, 64, ParamFlag::kAutomatable, "Cut")}));
            addModule(filters.back());
        }
    }
    float value(const char *inModule, const char *inKey) {
        return getParameter(indexOf(inModule, inKey), false);
    }
    RigModule *sliders = nullptr;
    std::vector<RigModule *> filters;
};

// The product behind the editor.
struct ProductEditor {
    BenchProduct product;
    guirig::ProductViewInterface vi{product};
    ControlsEditor editor{&vi};
    const ParamInfo *param(const char *inModule, const char *inKey) {
        return vi.findParameter(inModule, inKey);
    }
};

} // namespace sliderrig
