// The on-screen keyboard against the piano pattern: every key centre of the 61 keys in the order
// of the keys gives the next semitone from 36, white keys on the pitch classes 0 2 4 5 7 9 11; the
// 720-pixel layout; octave edges; velocity by height within the engine's range; latching notes;
// held notes polled from the 16-byte block and drawn. Faults look like a note an octave off, a
// key table read past its end, velocity 128.

#include "gui/controls/SwitchRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace keyboardtest {

using namespace switchrig;

namespace {

struct KeyboardScene {
    KeyboardScene() {
        keyboard = editor.add<AM_View_Keyboard>({0, 0, 720, 108});
        keyboard->setPortParameter(AM_View_Keyboard::kKeyMeter, editor.param("Kb", "Key"));
        keyboard->setPortParameter(AM_View_Keyboard::kVelMeter, editor.param("Kb", "Vel"));
        keyboard->setPortParameter(AM_View_Keyboard::kRemoteKey, editor.param("Kb", "RNote"));
        keyboard->setPortParameter(AM_View_Keyboard::kRemoteVel, editor.param("Kb", "RVel"));
        keyboard->setPortParameter(AM_View_Keyboard::kKeyPressed, editor.param("Kb", "Held"));
        editor.play();
        vi.setCalls.clear();
    }
    int note(float inX, float inY) {
        int n = -1, v = -1;
        EXPECT_TRUE(keyboard->noteAt(inX, inY, n, v)) << inX << ", " << inY;
        return n;
    }
    int velocity(float inX, float inY) {
        int n = -1, v = -1;
        EXPECT_TRUE(keyboard->noteAt(inX, inY, n, v));
        return v;
    }
    // The engine holds these notes (bit n of byte n / 8), seen at the next tick.
    void hold(std::initializer_list<int> inNotes) {
        char block[17] = {};
        for (const int n : inNotes)
            block[n / 8] = static_cast<char>(block[n / 8] | (1 << (n % 8)));
        vi.setParameter(vi.idOf("Kb", "Held"), block);
        keyboard->timerTick();
    }
    std::vector<std::pair<int, float>> sent() const {
        std::vector<std::pair<int, float>> calls;
        for (const auto &call : vi.setCalls)
            calls.push_back({call.id, call.value});
        return calls;
    }

    SwitchViewInterface vi;
    SwitchEditor editor{&vi};
    AM_View_Keyboard *keyboard = nullptr;
};

TEST(Keyboard, LayoutOfSixtyOneKeysAtSevenHundredTwentyPixels) {
    KeyboardScene s;
    const AM_View_Keyboard::Layout &l = s.keyboard->layout();
    EXPECT_EQ(l.octaves, 5);
    EXPECT_EQ(l.whiteKeys, 36);
    EXPECT_EQ(l.blackKeys, 25);
    EXPECT_FLOAT_EQ(l.whiteWidth, 20.0f);
    EXPECT_FLOAT_EQ(l.octaveWidth, 140.0f);
    EXPECT_NEAR(l.blackWidth, 13.0f, 1e-4f);
    EXPECT_EQ(l.blackHeight, 70); // trunc(108 * 0.65)
}

TEST(Keyboard, EveryKeyCentreInOrderIsTheNextSemitone) {
    KeyboardScene s;
    // White centres below the black keys; black centres near the top, at the piano's black-key
    // places within each 140-pixel octave (13 pixels wide).
    const float blackStarts[5] = {13.0f, 35.0f, 72.0f, 94.0f, 115.0f};
    const int whitePitches[7] = {0, 2, 4, 5, 7, 9, 11};
    std::vector<std::pair<float, int>> keys;
    for (int k = 0; k < 36; ++k) {
        const float x = 20.0f * static_cast<float>(k) + 10.0f;
        const int n = s.note(x, 100);
        EXPECT_EQ(std::count(std::begin(whitePitches), std::end(whitePitches), n % 12), 1)
            << "white key " << k << " gives " << n;
        keys.push_back({x, n});
    }
    for (int k = 0; k < 25; ++k) {
        const float x = 140.0f * static_cast<float>(k / 5) + blackStarts[k % 5] + 6.5f;
        keys.push_back({x, s.note(x, 10)});
    }
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(keys.size(), 61u);
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        EXPECT_EQ(keys[i].second, 36 + static_cast<int>(i)) << "at x = " << keys[i].first;
}

TEST(Keyboard, ClicksAtTheEdgesOfOctavesStayInTheKeyTable) {
    KeyboardScene s;
    struct Case {
        float x;
        int note;
    };
    for (const Case c : {Case{5, 36}, Case{305, 62}, Case{140, 48}, Case{280, 60}, Case{139.99f, 47},
                         Case{0, 36}, Case{700, 96}})
        EXPECT_EQ(s.note(c.x, 100), c.note) << c.x;
    int n = 0, v = 0;
    EXPECT_FALSE(s.keyboard->noteAt(std::numeric_limits<float>::quiet_NaN(), 50, n, v));
}

TEST(Keyboard, VelocityFollowsTheHeightWithinTheEnginesRange) {
    KeyboardScene s;
    EXPECT_EQ(s.velocity(5, 108), 1) << "the bottom of a white key";
    EXPECT_EQ(s.velocity(5, 0), 127) << "the top of a white key";
    EXPECT_EQ(s.velocity(19.5f, 0), 127) << "the top of a black key";
    EXPECT_EQ(s.velocity(19.5f, 70), 1) << "the bottom of a black key";
    EXPECT_EQ(s.velocity(5, 54), 128 - 63);
}

TEST(Keyboard, AHeldKeySendsOnlyVelocityZero) {
    KeyboardScene s;
    s.hold({48});
    EXPECT_TRUE(s.keyboard->isHeld(48));
    s.vi.setCalls.clear();
    s.keyboard->mouseDown(145, 100, 0);
    const int key = s.vi.idOf("Kb", "RNote"), vel = s.vi.idOf("Kb", "RVel");
    EXPECT_EQ(s.sent(), (std::vector<std::pair<int, float>>{{key, 48}, {vel, 0}}));
}

TEST(Keyboard, ClickingAAfterBReleasesBFirst) {
    KeyboardScene s;
    const int key = s.vi.idOf("Kb", "RNote"), vel = s.vi.idOf("Kb", "RVel");
    s.keyboard->mouseDown(5, 108, 0); // B: note 36, velocity 1
    s.vi.setCalls.clear();
    EXPECT_FALSE(s.keyboard->mouseDown(305, 108, 0)) << "notes latch: no drag tracking";
    EXPECT_EQ(s.sent(), (std::vector<std::pair<int, float>>{{key, 36}, {vel, 0}, {key, 62}, {vel, 1}}));
    EXPECT_EQ(s.keyboard->getRemoteKey(), 62.0f);
}

TEST(Keyboard, FetchAnswersPerPort) {
    KeyboardScene s;
    s.keyboard->mouseDown(305, 108, 0);
    const auto value = [&](int inPort) { return *static_cast<const float *>(s.keyboard->fetchParameterValue(inPort)); };
    EXPECT_EQ(value(AM_View_Keyboard::kKeyMeter), 60.0f);
    EXPECT_EQ(value(AM_View_Keyboard::kVelMeter), 64.0f);
    EXPECT_EQ(value(AM_View_Keyboard::kRemoteKey), 62.0f);
    EXPECT_EQ(value(AM_View_Keyboard::kRemoteVel), 1.0f);
}

// Records the notes the keyboard plays into the engine.
class NoteViewInterface : public SwitchViewInterface {
  public:
    std::vector<std::pair<int, int>> notes;
    void playNote(int inNote, int inVelocity) override { notes.push_back({inNote, inVelocity}); }
};

TEST(Keyboard, UnboundAPressPlaysTheNoteIntoTheEngineAndTheReleaseEndsIt) {
    NoteViewInterface vi;
    SwitchEditor editor(&vi);
    auto *keyboard = editor.add<AM_View_Keyboard>({0, 0, 720, 108});
    editor.play();
    const float ww = keyboard->layout().whiteWidth;
    // Middle C is the fourth octave's first white key; high on the key plays loud.
    EXPECT_TRUE(keyboard->mouseDown(2 * 7 * ww + ww / 2, 20, 0));
    EXPECT_EQ(keyboard->getPlayedNote(), 60);
    keyboard->mouseUp(2 * 7 * ww + ww / 2, 20, 0);
    EXPECT_EQ(keyboard->getPlayedNote(), -1);
    // A second press before a release ends the first note.
    keyboard->mouseDown(ww / 2, 20, 0);
    keyboard->mouseDown(ww + ww / 2, 20, 0);
    keyboard->mouseUp(ww + ww / 2, 20, 0);
    ASSERT_EQ(vi.notes.size(), 6u);
    EXPECT_EQ(vi.notes[0].first, 60);
    EXPECT_GT(vi.notes[0].second, 100);
    EXPECT_EQ(vi.notes[1], (std::pair<int, int>{60, 0}));
    EXPECT_EQ(vi.notes[2].first, 36);
    EXPECT_EQ(vi.notes[3], (std::pair<int, int>{36, 0}));
    EXPECT_EQ(vi.notes[4].first, 38);
    EXPECT_EQ(vi.notes[5], (std::pair<int, int>{38, 0}));
    EXPECT_TRUE(vi.setCalls.empty()) << "no parameter is set";
}

// White keys light, black keys dark, as a player knows them: the pixel in the middle of a white
// key's lower half is bright, the one in the middle of a black key dark.
TEST(Keyboard, WhiteKeysAreDrawnWhiteAndBlackKeysBlack) {
    KeyboardScene s;
    SoftwareContext context(720, 108);
    context.beginDraw();
    s.keyboard->draw(&context);
    auto brightness = [&](float inX, float inY) {
        const uint8_t *pixel =
            context.getBuffer() + (static_cast<int>(inY) * 720 + static_cast<int>(inX)) * 4;
        return (pixel[0] + pixel[1] + pixel[2]) / 3;
    };
    const float ww = s.keyboard->layout().whiteWidth;
    const float blackMiddle = s.keyboard->layout().edges[0] + s.keyboard->layout().blackWidth / 2;
    EXPECT_GT(brightness(ww / 2, 90), 200) << "C";
    EXPECT_LT(brightness(blackMiddle, 30), 60) << "C sharp";
}

TEST(Keyboard, HeldNotesPolledFromTheBlockDrawTheirGraphics) {
    knobrig::SpyGraphic c("key_cp"), cs("key_csp"), top("key_wp"); // outlive the keyboard
    KeyboardScene s;
    for (knobrig::SpyGraphic *g : {&c, &cs, &top}) {
        g->setWidth(20);
        g->setHeight(108);
    }
    s.keyboard->setGraphic(&top, 3);
    s.keyboard->setGraphic(&c, 4);
    s.keyboard->setGraphic(&cs, 5);
    s.hold({60, 61, 96});
    SoftwareContext context(720, 108);
    context.beginDraw();
    s.keyboard->draw(&context);
    ASSERT_EQ(c.rects.size(), 1u);
    EXPECT_FLOAT_EQ(c.rects[0].x, 280.0f);
    ASSERT_EQ(cs.rects.size(), 1u);
    EXPECT_NEAR(cs.rects[0].x, 293.0f, 1e-3f);
    ASSERT_EQ(top.rects.size(), 1u);
    EXPECT_FLOAT_EQ(top.rects[0].x, 700.0f);
    s.hold({});
    c.rects.clear();
    s.keyboard->draw(&context);
    EXPECT_TRUE(c.rects.empty()) << "a released note draws nothing";
}

TEST(Keyboard, TheMeterPortsFollowTheEngineAtTheTick) {
    KeyboardScene s;
    s.vi.engineSet(s.vi.idOf("Kb", "Key"), 72.0f);
    s.keyboard->timerTick();
    EXPECT_EQ(s.keyboard->getLastNote(), 72.0f);
}

TEST(Keyboard, DirectionIsAcceptedAndVerticalChangesNothing) {
    KeyboardScene s;
    s.keyboard->readProperty("direction", 0, "1");
    s.editor.viewMan->choices = {"vertical"};
    const float point[2] = {10, 10};
    EXPECT_TRUE(s.keyboard->fillEditMenu(point, true));
    EXPECT_FLOAT_EQ(s.keyboard->layout().whiteWidth, 20.0f);
}

} // namespace

} // namespace keyboardtest
