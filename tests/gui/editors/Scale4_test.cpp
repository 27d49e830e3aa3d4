// The key and velocity scale editor: clicks that leave the record alone, dragging with neighbour
// exchange, the info line, the stored word layout, the drawn line against the sources' zone gain,
// short and long records, and the "secondary" mode with its script property.

#include "gui/editors/WaveEditorsRig.h"
#include "support/LogCapture.h"

#include "gui/AM_Colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace scale4test {

using namespace waveeditorsrig;

namespace {

// Gives each test a bound zone editor whose engine already holds the oscillator's default zones.
// The blob goes in before port 0 is bound, since binding takes over the bytes present at that
// moment, and the recorded sends are cleared last, so sendsTo() counts what the test's own
// gestures cause.
struct ScaleEditor : WaveEditors {
    explicit ScaleEditor(AM_Rect inBounds = {20, 30, 132, 68}) {
        scale = add<AM_View_Scale4>("Scale4", inBounds, "Zones");
        engineBlob(zonesId, &kCurveOscDefaultZones, sizeof kCurveOscDefaultZones);
        scale->setPortParameter(0, vi.getParameterInfo(zonesId));
        vi.setCalls.clear();
    }
    void setZones(const KeyVelZones &inZones) { engineBlob(zonesId, &inZones, sizeof inZones); }
    // Reads the engine's side, not the editor's block, so a test sees what was really sent. The
    // bytes sit in a char vector, hence the memcpy into a proper record.
    KeyVelZones engineZones() const {
        KeyVelZones zones;
        std::memcpy(&zones, blob(zonesId), sizeof zones);
        return zones;
    }
    // Maps from the editor's own block and its current mode, so the same index means a key
    // breakpoint or a velocity breakpoint after setMode(). The result keeps its fraction; callers
    // round it themselves.
    AM_Point dot(int inIndex) const {
        AM_Point p;
        const KeyVelZones &b = scale->getBlock();
        if (scale->getMode() == AM_View_Scale4::kVelocityScale)
            scale->mapVelocityPoint(b.velPoints, b.velLevels, inIndex, &p.x, &p.y);
        else
            scale->mapKeyPoint(b.keyPoints, b.keyLevels, inIndex, &p.x, &p.y);
        return p;
    }
    // A press on the dot (at the whole pixel the manager reports) and a drag by whole pixels.
    void dragDot(int inIndex, float inDx, float inDy) {
        // Taken before the press, because the drag changes the block that dot() reads. Rounding
        // shifts the press by at most half a pixel on each axis, well inside the seven-pixel grab
        // range.
        const AM_Point p = dot(inIndex);
        const float x = std::round(p.x), y = std::round(p.y);
        ASSERT_TRUE(press(scale, x, y));
        drag(scale, x + inDx, y + inDy);
        release(scale, x + inDx, y + inDy);
    }
    AM_View_Scale4 *scale = nullptr;
};

int keyAt(const KeyVelZones &inZones, int inIndex) {
    return static_cast<int>(zoneValue(inZones.keyPoints, inIndex));
}

// Records the open polylines drawn.
class LineContext : public SoftwareContext {
  public:
    using SoftwareContext::SoftwareContext;
    // Copies the points, as the caller's array may be gone after the call, then forwards so the
    // software drawing still happens. Each call adds one entry, whatever inClosed says.
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override {
        lines.emplace_back(inPoints, inPoints + inCount);
        SoftwareContext::strokePolygon(inPoints, inCount, inWidth, inClosed);
    }
    std::vector<std::vector<AM_Point>> lines;
};

} // namespace

TEST(Scale4, RegisteredTypeNameSizeAndDefaultBlock) {
    WaveEditors rig;
    auto *scale = rig.add<AM_View_Scale4>("Scale4", {0, 0, 132, 68});
    ASSERT_NE(scale, nullptr);
    EXPECT_STREQ(scale->getTypeName(), "Scale4");
    const KeyVelZones &b = scale->getBlock();
    EXPECT_EQ(b.keyPoints, packZoneWord(48, 64, 80, 96));
    EXPECT_EQ(b.velPoints, packZoneWord(48, 64, 80, 96));
    // One byte of 0x7F, that is level 127, for each of the four breakpoints: an editor bound to
    // nothing starts at full gain.
    EXPECT_EQ(b.keyLevels, 0x7F7F7F7Fu);
    EXPECT_EQ(b.velLevels, 0x7F7F7F7Fu);
    // With a start position of 0, rfind can match only at the very beginning, so this tests a
    // prefix.
    EXPECT_EQ(std::string(scale->getName()).rfind("Scale4 ", 0), 0u);
}

TEST(Scale4, TheOscillatorsDefaultKeyWordDrawsAtKeys36_60_76_88) {
    ScaleEditor rig;
    const AM_Rect inner = rig.scale->innerRect();
    const int keys[4] = {36, 60, 76, 88};
    for (int i = 0; i < 4; ++i) {
        // The drawing spans 90 keys from 20, so key 36 lies at 16/90 of the inner width and key 88
        // at 68/90.
        EXPECT_FLOAT_EQ(rig.dot(i).x, inner.x + static_cast<float>(keys[i] - 20) / 90.0f * inner.w) << i;
        EXPECT_FLOAT_EQ(rig.dot(i).y, inner.y) << "level 127 on the top edge";
    }
}

// A fault looked like a zone level that drifts on every click.
TEST(Scale4, APressAndReleaseWithoutMotionLeaveEveryKeyAndGain) {
    ScaleEditor rig;
    int changed = 0;
    for (int key = 21; key <= 109; ++key)
        for (int gain = 0; gain <= 127; ++gain) {
            // All four breakpoints share one spot, so whichever of them the press grabs, a change
            // shows in the record, and so would a wrong exchange among equal keys. The velocity
            // word 0x18304860 holds 24, 48, 72 and 96, the first in the high byte.
            const uint32_t points = packZoneWord(key, key, key, key);
            const KeyVelZones zones = {points, packZoneWord(gain, gain, gain, gain), 0x18304860u,
                                       0x7F7F7F7Fu};
            rig.setZones(zones);
            const AM_Point p = rig.dot(0);
            // The press lands up to half a pixel off the dot. The control is only 68 pixels high
            // for 128 levels, so a level worked out afresh from the whole pixel would often differ
            // from the stored one; a click without motion has to keep the record's own values.
            rig.click(rig.scale, std::round(p.x), std::round(p.y));
            const KeyVelZones after = rig.engineZones();
            changed += std::memcmp(&after, &zones, sizeof zones) != 0;
        }
    // Counted over 89 keys times 128 gains, so a failure gives one message and not thousands.
    // Clicks that missed every dot would pass here too, which is why the next check asks for
    // sends.
    EXPECT_EQ(changed, 0);
    EXPECT_GT(rig.sendsTo(rig.zonesId), 0) << "the clicks did reach the dots";
}

TEST(Scale4, AClickFartherThanSevenPixelsGrabsNothing) {
    ScaleEditor rig;
    const AM_Point p = rig.dot(1);
    // Straight down by 8 is 64 squared pixels, beyond 7 x 7 = 49, while the later press at 4 and 5
    // gives 16 + 25 = 41 and grabs.
    EXPECT_FALSE(rig.press(rig.scale, p.x, p.y + 8));
    EXPECT_EQ(rig.scale->getGrabbed(), -1);
    EXPECT_EQ(rig.sendsTo(rig.zonesId), 0);
    EXPECT_TRUE(rig.press(rig.scale, p.x + 4, p.y + 5)) << "41 square pixels away";
    rig.release(rig.scale, p.x + 4, p.y + 5);
}

TEST(Scale4, DraggingMovesThroughTheInverseOfTheDrawing) {
    ScaleEditor rig;
    const AM_Rect inner = rig.scale->innerRect();
    const AM_Point p = rig.dot(1); // key 60, level 127
    const float x = std::round(p.x), y = std::round(p.y);
    rig.dragDot(1, 4, 10);
    const KeyVelZones zones = rig.engineZones();
    // The dot moved by the mouse's 4 and 10 pixels from where it was drawn.
    const long key = 20 + std::lround((p.x + 4 - inner.x) / inner.w * 90);
    const long gain = std::lround((1 - (p.y + 10 - inner.y) / inner.h) * 127);
    EXPECT_EQ(keyAt(zones, 1), key);
    EXPECT_EQ(static_cast<long>(zoneValue(zones.keyLevels, 1)), gain);
    EXPECT_EQ(zones.velPoints, kCurveOscDefaultZones.velPoints) << "the other curve stays";
    (void)x;
    (void)y;
}

TEST(Scale4, KeysStayWithin21To109WhileTheDrawingSpans20To110) {
    ScaleEditor rig;
    // Breakpoint 0 going left and breakpoint 3 going right meet no neighbour, so the limits alone
    // stop them, one key inside each edge of the drawing.
    rig.dragDot(0, -200, 0);
    EXPECT_EQ(keyAt(rig.engineZones(), 0), 21);
    rig.dragDot(3, 300, 0);
    EXPECT_EQ(keyAt(rig.engineZones(), 3), 109);
}

TEST(Scale4, Breakpoint1DraggedPast2ExchangesButOntoItsPositionNot) {
    ScaleEditor rig; // keys 36, 60, 76, 88
    // The width of one key in pixels. While it exceeds one pixel, rounding a distance to whole
    // pixels costs less than half a key, so the drags land on the exact keys named. The other two
    // rigs have the same bounds and reuse it.
    const float keyPixels = rig.scale->innerRect().w / 90.0f;
    rig.dragDot(1, std::round(16 * keyPixels), 0); // onto key 76
    KeyVelZones zones = rig.engineZones();
    // 60 + 16 equals the neighbour's 76, and equality is not yet past it, so the order of indices
    // stays.
    EXPECT_EQ(zones.keyPoints, packZoneWord(36, 76, 76, 88));

    ScaleEditor past;
    // 60 + 22 = 82 lies past 76 but short of 88, so exactly one exchange happens. The grabbed
    // index is still readable after the release.
    past.dragDot(1, std::round(22 * keyPixels), 0); // to key 82
    zones = past.engineZones();
    EXPECT_EQ(zones.keyPoints, packZoneWord(36, 76, 82, 88));
    EXPECT_EQ(past.scale->getGrabbed(), 2) << "the dragged dot became breakpoint 2";

    ScaleEditor left;
    left.dragDot(2, -std::round(30 * keyPixels), 0); // 76 to 46: past 60
    EXPECT_EQ(left.engineZones().keyPoints, packZoneWord(36, 46, 60, 88));
}

TEST(Scale4, InfoLineNamesTheNoteAndGain) {
    ScaleEditor rig;
    // Level 100 stands only at breakpoint 1, so the text cannot come out right from another
    // breakpoint's level.
    rig.setZones({packZoneWord(36, 60, 76, 88), packZoneWord(127, 100, 127, 127), 0x18304860u, 0x7F7F7F7Fu});
    const AM_Point p = rig.dot(1);
    ASSERT_TRUE(rig.press(rig.scale, std::round(p.x), std::round(p.y)));
    // Held by reference: the checks after the second press read the same line as rewritten by the
    // velocity gesture.
    const AM_ParamInfoLine &line = rig.viewMan->getInfoLines().getInfoLine(0);
    EXPECT_STREQ(line.title, "Key Scale");
    EXPECT_STREQ(line.text, "C2 -> 100");
    EXPECT_EQ(line.control, rig.scale);
    rig.release(rig.scale, std::round(p.x), std::round(p.y));

    rig.scale->setMode(AM_View_Scale4::kVelocityScale);
    const AM_Point v = rig.dot(2); // velocity 72, level 127
    ASSERT_TRUE(rig.press(rig.scale, std::round(v.x), std::round(v.y)));
    EXPECT_STREQ(line.title, "Velocity Scale");
    EXPECT_STREQ(line.text, "Vel72 -> 127");
    rig.release(rig.scale, std::round(v.x), std::round(v.y));
}

// The line the editor draws is the gain the sources give a note: the same record through the
// sources' own zone curve, at 20 keys, lies within half a pixel of the drawn polyline.
TEST(Scale4, DrawnLineMatchesTheSourcesZoneGain) {
    ScaleEditor rig;
    rig.scale->setColour(rig.viewMan->getRegistry().findColourNamed("orange"), 3);
    // Three of the four levels come down, so the line has slopes to compare; a flat line at 127
    // would match almost any mapping of keys, which the check on keyLevels rules out.
    rig.dragDot(1, 6, 25);
    rig.dragDot(2, -3, 40);
    rig.dragDot(0, 0, 12);
    const KeyVelZones zones = rig.engineZones();
    ASSERT_NE(zones.keyLevels, 0x7F7F7F7Fu);

    LineContext context(200, 120);
    context.beginDraw();
    rig.scale->draw(&context);
    ASSERT_EQ(context.lines.size(), 1u);
    const std::vector<AM_Point> &line = context.lines[0];
    const AM_Rect inner = rig.scale->innerRect();
    // One fixed velocity for all keys, so the gain varies with the key alone.
    const int32_t velocity = 127;
    for (int n = 0; n < 20; ++n) {
        const int32_t key = 22 + n * 4;
        const float x = inner.x + static_cast<float>(key - 20) / 90.0f * inner.w;
        // The last point's height serves when no segment spans x.
        float drawnY = line.back().y;
        // Finds the segment over x and interpolates along it. Segments of no width are skipped, as
        // they would divide by zero.
        for (size_t s = 0; s + 1 < line.size(); ++s)
            if (x >= line[s].x && x <= line[s + 1].x && line[s + 1].x > line[s].x) {
                drawnY =
                    line[s].y + (x - line[s].x) / (line[s + 1].x - line[s].x) * (line[s + 1].y - line[s].y);
                break;
            }
        const float gain = zoneGain(&zones, &key, &velocity);
        // Gain 1 is the top edge and gain 0 the bottom, so the gain is turned over before scaling
        // by the height.
        EXPECT_NEAR(drawnY, inner.y + (1.0f - gain) * inner.h, 0.5f) << "key " << key;
    }
}

TEST(Scale4, AtMostTheRecordsSixteenBytesAreTaken) {
    auto rows = oscillatorRows();
    // One row longer and one shorter than the 16-byte record. They must be in the list before the
    // view interface is built from it, so this test does not use ScaleEditor.
    rows.push_back({"Osc1", "KVbig", "Osc1 Big Zones", 0x304, 0, 64, 0, 0});
    rows.push_back({"Osc1", "KVsmall", "Osc1 Small Zones", 0x304, 0, 8, 0, 0});
    FakeViewInterface vi(rows);
    HeadlessViewMan viewMan(&vi);
    AM_View_Scale4 scale(&viewMan, {0, 0, 132, 68});
    // Set away from the default before binding, so that bytes of 0x11 spilling over the mode would
    // be noticed.
    scale.setMode(AM_View_Scale4::kVelocityScale);
    std::vector<char> big(65, 0x11);
    std::memcpy(const_cast<char *>(vi.blockOf(vi.idOf("Osc1", "KVbig")).data()), big.data(), 64);
    scale.setPortParameter(0, vi.getParameterInfo(vi.idOf("Osc1", "KVbig")));
    EXPECT_EQ(scale.getBlock().velLevels, 0x11111111u);
    EXPECT_EQ(scale.getMode(), AM_View_Scale4::kVelocityScale) << "nothing written past the record";

    AM_View_Scale4 small(&viewMan, {0, 0, 132, 68});
    std::memcpy(const_cast<char *>(vi.blockOf(vi.idOf("Osc1", "KVsmall")).data()), big.data(), 8);
    small.setPortParameter(0, vi.getParameterInfo(vi.idOf("Osc1", "KVsmall")));
    // Eight bytes cover the two key words, which come first in the record; the velocity words
    // behind them keep their defaults.
    EXPECT_EQ(small.getBlock().keyPoints, 0x11111111u);
    EXPECT_EQ(small.getBlock().velPoints, packZoneWord(48, 64, 80, 96)) << "the rest keeps its values";
}

TEST(Scale4, SecondaryShowsTheOtherCurveAndScaleValIsWrittenOnlyThen) {
    ScaleEditor rig;
    // The stream must be closed before text and size are read, since only a flush or close brings
    // them up to date. The buffer is malloc'd by the stream, so it is copied and then freed.
    auto written = [&] {
        char *text = nullptr;
        size_t size = 0;
        FILE *file = open_memstream(&text, &size);
        rig.scale->writeControl(file);
        std::fclose(file);
        std::string result(text, size);
        std::free(text);
        return result;
    };
    EXPECT_EQ(written().find("scaleVal"), std::string::npos);
    // Queued before the menu opens, because the rig answers a menu from this list.
    rig.viewMan->choices.push_back("secondary");
    rig.viewMan->setEditMode(true);
    const float point[2] = {30, 40};
    rig.scale->fillEditMenu(point, true);
    ASSERT_FALSE(rig.viewMan->menus.empty());
    EXPECT_EQ(rig.viewMan->menus.back().front(), "Zones");
    EXPECT_EQ(rig.scale->getMode(), AM_View_Scale4::kVelocityScale);
    EXPECT_NE(written().find("\nPROPERTY control='Zones' name='scaleVal' id='0' value='YES'"),
              std::string::npos);
    // The velocity dots: 24, 48, 72, 96 across 0..127.
    const AM_Rect inner = rig.scale->innerRect();
    // Velocities use the whole width for 0 to 127, so 48 lies at about 0.378 of it, with no offset
    // like the keys' 20.
    EXPECT_FLOAT_EQ(rig.dot(1).x, inner.x + 48.0f / 127.0f * inner.w);

    ScaleEditor other;
    // Key scale is already the default, so this shows only that NO does not switch; YES does the
    // switching.
    other.scale->readProperty("scaleVal", 0, "NO");
    EXPECT_EQ(other.scale->getMode(), AM_View_Scale4::kKeyScale);
    other.scale->readProperty("scaleVal", 0, "YES");
    EXPECT_EQ(other.scale->getMode(), AM_View_Scale4::kVelocityScale);
}

} // namespace scale4test
