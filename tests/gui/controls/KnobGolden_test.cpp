// Knobs and labels through the drawing back end at GUI scales 1 and 2, compared with their golden
// images: a knob strip and a pointer written as PNG files by libpng, knobs at 0, 0.5 and 1, one
// disabled by its list, one with the round key-focus frame; labels plain, wrapped and shadowed in
// Debian's Vera. Faults show as a pointer on the wrong side of the gap, a strip frame that does
// not follow the value, a cut label.

#include "gui/controls/KnobRig.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include "gui/windows/AM_AGG_Graphic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace knobgoldentest {

using namespace knobrig;

namespace {

constexpr int kFrames = 5;
constexpr int kSide = 56; // bitmap pixels of one 28-unit knob at scale 2

// Frame f of the strip: a disc whose ring brightens with the frame, premultiplied RGBA.
std::vector<uint8_t> stripFrame(int inFrame) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4, 0);
    const float c = (kSide - 1) / 2.0f;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float d = std::hypot(x - c, y - c);
            uint8_t *p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            if (d <= 26.0f) {
                const bool ring = d >= 21.0f;
                const auto level = static_cast<uint8_t>(ring ? 60 + 45 * inFrame : 70);
                p[0] = level;
                p[1] = static_cast<uint8_t>(ring ? level / 2 : 80);
                p[2] = static_cast<uint8_t>(ring ? 30 : 95);
                p[3] = 255;
            }
        }
    return rgba;
}

std::vector<uint8_t> pointerDot() {
    std::vector<uint8_t> rgba(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (std::hypot(x - 3.5f, y - 3.5f) <= 3.6f)
                std::memset(&rgba[static_cast<size_t>(y * 8 + x) * 4], 255, 4);
    return rgba;
}

struct GoldenScene {
    GoldenScene() {
        vi.texts[vi.idOf("Mod1", "Menu")] = {"none", "LFO1"};
        for (int f = 0; f < kFrames; ++f) {
            const std::string name = "strip" + std::to_string(f) + ".png";
            aggrig::writePng(folder.file(name), aggrig::rgbaSpec(kSide, kSide, stripFrame(f)));
            frames.push_back(
                std::make_unique<AM_AGG_Graphic>(nullptr, folder.file(name).c_str(), name.c_str(), 0));
        }
        aggrig::writePng(folder.file("dot.png"), aggrig::rgbaSpec(8, 8, pointerDot()));
        pointer = std::make_unique<AM_AGG_Graphic>(nullptr, folder.file("dot.png").c_str(), "dot.png", 0);
        strip = new AM_MultiFrameGraphic(editor.viewMan.get(), 0);
        strip->setName("Strip");
        for (auto &frame : frames)
            strip->addFrame(frame.release());
        editor.viewMan->getRegistry().addGraphic(strip);
        pointer->load(nullptr);

        const float values[4] = {0, 50, 100, 30};
        for (int i = 0; i < 5; ++i) {
            auto *knob = editor.add<AM_View_Knob>({8.0f + 36.0f * static_cast<float>(i), 8, 28, 28});
            knob->setGraphic(strip, 0);
            knob->setGraphic(pointer.get(), 2);
            knob->settings().backgroundNeedsValue = true;
            knob->settings().pointerSize = 22;
            knob->settings().pointerRadius = 62;
            if (i < 4)
                knob->setParameterValue(0, &values[i]);
            knobs.push_back(knob);
        }
        knobs[3]->setPortParameter(0, editor.param("Osc1", "Vol"));  // default 70
        knobs[3]->setPortParameter(1, editor.param("Mod1", "Menu")); // "none": disabled
        knobs[4]->setPortParameter(0, editor.param("Osc1", "Vol"));
        editor.play();
        editor.viewMan->keyControl = true;
        editor.viewMan->setCurrentControl(knobs[4]);

        plain = editor.add<AM_View_Label>({8, 44, 60, 12});
        plain->setText("Cutoff");
        wrapped = editor.add<AM_View_Label>({76, 44, 60, 40});
        wrapped->setPortParameter(0, editor.param("Mod1", "Text"));
        std::vector<char> block(65, '\0');
        std::strcpy(block.data(), "A long text wraps inside the label");
        wrapped->setParameterValue(0, block.data());
        shadowed = editor.add<AM_View_Label>({144, 44, 60, 16});
        shadowed->setText("Drive");
        shadowed->setTextSize(12);
        shadowed->readProperty("hasShadow", 0, "yes");
        for (AM_View_Label *label : {plain, wrapped, shadowed})
            label->setColour(editor.viewMan->getRegistry().findColourNamed("white"), 1);
    }
    void draw(AM_Context &ioContext) {
        ioContext.beginDraw();
        ioContext.setColourPacked(0x202428ffu);
        ioContext.fillRectBlended({0, 0, 216, 92});
        for (AM_View_Knob *knob : knobs) {
            knob->draw(&ioContext);
            knob->drawDecorations(&ioContext);
        }
        for (AM_View_Label *label : {plain, wrapped, shadowed})
            label->draw(&ioContext);
    }

    aggrig::FontFolder fonts;
    TempFolder folder;
    KnobViewInterface vi;
    std::unique_ptr<AM_AGG_Graphic> pointer; // outlives the knobs that show it
    KnobEditor editor{&vi};
    std::vector<std::unique_ptr<AM_AGG_Graphic>> frames;
    AM_MultiFrameGraphic *strip = nullptr;
    std::vector<AM_View_Knob *> knobs;
    AM_View_Label *plain = nullptr, *wrapped = nullptr, *shadowed = nullptr;
};

TEST(KnobGolden, KnobsAndLabelsMatchTheirGoldens) {
    if (!aggrig::FontFolder::systemHasVera())
        GTEST_SKIP() << "needs Debian's ttf-bitstream-vera";
    GoldenScene scene;
    EXPECT_FLOAT_EQ(scene.knobs[3]->pointerPosition(), 0.7f) << "disabled: the default";
    for (const auto &[scale, golden] :
         {std::pair{1.0f, "knobs_labels_1"}, std::pair{2.0f, "knobs_labels_2"}}) {
        SCOPED_TRACE(golden);
        AM_AGG_Context context(static_cast<int>(216 * scale), static_cast<int>(92 * scale));
        context.setScale(scale);
        scene.draw(context);
        GoldenCheck check;
        check.tolerance = 2;
        EXPECT_TRUE(matchesGolden(golden, context, check));
    }
}

} // namespace

} // namespace knobgoldentest
