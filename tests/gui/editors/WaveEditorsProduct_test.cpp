// The editors on the product: the first oscillator's "Curve", "WaTb" and "KVsc" edited through the
// editor back end's view interface, the state written and read by a second instance, whose blobs
// are the editors' copies byte for byte.

#include "gui/editors/WaveEditorsRig.h"
#include "support/ProductViewInterface.h"

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "product/Kestrel_AudioMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace waveeditorsproducttest {

using namespace waveeditorsrig;

namespace {

// Packs the first four characters into one word, the first in the highest byte: "QXT2" gives
// 0x51585432. Going through uint8_t stops a char above 0x7F from spreading its sign over the other
// bytes. The text needs at least four characters.
PluginId code(const char *inText) {
    return (uint32_t(uint8_t(inText[0])) << 24) | (uint32_t(uint8_t(inText[1])) << 16) |
           (uint32_t(uint8_t(inText[2])) << 8) | uint32_t(uint8_t(inText[3]));
}

// Both instances are built here in the same way, so the loaded state is the one thing that can
// bring the edits into the second.
std::unique_ptr<Kestrel_AudioMan> makeProduct() {
    auto man = std::make_unique<Kestrel_AudioMan>(code("QXT2"));
    man->init();
    man->setSampleRate(48000.0);
    man->reset();
    return man;
}

} // namespace

TEST(WaveEditorsProduct, EditedBlobsComeBackFromTheStateByteForByte) {
    registerStubControls();
    registerEditors();
    auto first = makeProduct();
    ProductViewInterface vi(*first);
    HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();
    auto *root = new StubPane(&viewMan, {0, 0, 600, 400});
    viewMan.addControl(root, nullptr);
    // Creates by registered type name and hangs the control in the pane. The registrations above
    // must come first, and the casts below give null if a name made another type.
    auto make = [&](const char *inType, AM_Rect inBounds) {
        AM_ViewControl *control = viewMan.getRegistry().createControl(inType, &inBounds);
        root->addChildControl(control, -1, false);
        return control;
    };
    auto *editor = dynamic_cast<AM_View_Multipoint *>(make("MultiPoint", {10, 10, 210, 110}));
    auto *scale = dynamic_cast<AM_View_Scale4 *>(make("Scale4", {10, 150, 132, 68}));
    ASSERT_TRUE(editor && scale);
    root->setEditMode(false);

    const ParamInfo *curve = vi.findParameter("OSC1", "Curve");
    const ParamInfo *table = vi.findParameter("OSC1", "WaTb");
    const ParamInfo *select = vi.findParameter("OSC1", "WNum");
    const ParamInfo *wave = vi.findParameter("OSC1", "Wave");
    const ParamInfo *zones = vi.findParameter("OSC1", "KVsc");
    ASSERT_TRUE(curve && table && select && wave && zones);
    editor->setPortParameter(0, curve);
    editor->setPortParameter(1, table);
    editor->setPortParameter(2, select);
    editor->setPortParameter(3, wave);
    scale->setPortParameter(0, zones);
    EXPECT_EQ(editor->getPointCount(), 4) << "the oscillator's ramps arrived";

    // A point dragged on wave 3, a stroke painted in table mode, a zone dot moved.
    const float position = 4.0f;
    // Wave positions count from 1, so 4 selects index 3, the wave edited from here on.
    vi.setParameter(select->id, &position);
    ASSERT_EQ(editor->getSelectedWave(), 3);
    // Point 2 of the default four sits at 0.5. The plot starts 5 pixels inside the bounds, at 15,
    // and is 200 by 100, so x is 115; a y value of 0 would be at 65 and -1 at the top, 15.
    const float x = 15 + 0.5f * 200, y = 15 + (editor->getCurve().pointY[3][2] + 1) * 50;
    ASSERT_TRUE(editor->handleMouseDown(x, y, 0));
    editor->handleMouseDrag(x + 12, y - 20, 0);
    editor->handleMouseUp(x + 25, y - 30, 0);
    const float geoBlend = 2.0f;
    vi.setParameter(wave->id, &geoBlend);
    ASSERT_EQ(editor->getDisplayMode(), AM_View_Multipoint::kTable);
    // The stroke passes value 40, checked at the end: it lies at 15 + 40/128 x 200 = 77.5, where
    // the line from (40, 30) to (120, 90) is at about y = 58, off the zero line at 65.
    ASSERT_TRUE(editor->handleMouseDown(40, 30, 0));
    editor->handleMouseDrag(120, 90, 0);
    editor->handleMouseUp(160, 50, 0);
    float dotX, dotY;
    scale->mapKeyPoint(scale->getBlock().keyPoints, scale->getBlock().keyLevels, 1, &dotX, &dotY);
    ASSERT_TRUE(scale->handleMouseDown(std::round(dotX), std::round(dotY), 0));
    scale->handleMouseDrag(std::round(dotX) + 9, std::round(dotY) + 20, 0);
    scale->handleMouseUp(std::round(dotX) + 9, std::round(dotY) + 20, 0);

    int size = 0;
    const char *state = first->getState(&size, nullptr);
    ASSERT_TRUE(state && size > 0);
    // Copied with its explicit size, so a zero byte would not cut it short, and the second
    // instance reads memory of the test's own.
    const std::string text(state, static_cast<size_t>(size));
    auto second = makeProduct();
    second->setState(text.data(), static_cast<int>(text.size()), 1);
    auto bytesOf = [&](const char *inKey) {
        const ParamInfo *info = second->findParameter("OSC1", inKey);
        return info ? static_cast<const char *>(second->getParameterValueComplex(info->id)) : nullptr;
    };
    // bytesOf gives null for a missing parameter, so this has to pass before memcmp reads through
    // the pointers.
    ASSERT_TRUE(bytesOf("Curve") && bytesOf("WaTb") && bytesOf("KVsc"));
    // Compares the editor's copy with the second product's blob, which covers the whole way:
    // editor to first instance, into the state, and out again.
    EXPECT_EQ(std::memcmp(bytesOf("Curve"), &editor->getCurve(), sizeof(CurveOscCurveSet)), 0);
    EXPECT_EQ(std::memcmp(bytesOf("WaTb"), &editor->getTable(), sizeof(CurveOscSampleSet)), 0);
    EXPECT_EQ(std::memcmp(bytesOf("KVsc"), &scale->getBlock(), sizeof(KeyVelZones)), 0);
    // Untouched defaults would be equal as well; these last checks show that each of the three
    // gestures changed its blob.
    EXPECT_NE(editor->getCurve().pointX[3][2], 0.5f) << "the point did move";
    EXPECT_NE(editor->getTable().Wavevalues[3][40], 0.0f) << "the stroke was painted";
    EXPECT_NE(scale->getBlock().keyPoints, kCurveOscDefaultZones.keyPoints);
}

} // namespace waveeditorsproducttest
