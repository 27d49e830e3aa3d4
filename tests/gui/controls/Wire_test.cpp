// The modulation wires: cable points against the quadratic Bezier curve, wire colours, plugging,
// pulling, re-plugging, cloning and proxies, the id registry and its hash, the routing text and its
// round trip, and the source jack's script lines.

#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/ModularRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace wiretest {

using namespace modularrig;

namespace {

// Two source selectors (none, LFO1, LFO2, Env1), a third selector in the same module with the same
// long name as the first, and the routing text.
class WireVi : public FakeViewInterface {
  public:
    // The capacity becomes the maximum of the text parameter and counts the terminator: with 12,
    // the routing text can hold 11 characters.
    explicit WireVi(int inSequenceCapacity = 64)
        : FakeViewInterface({{"Mod", "Sel1", "Target One Src", k_int, 0, 3, 0, 0},
                             {"Mod", "Sel2", "Target Two Src", k_int, 0, 3, 0, 0},
                             {"Mod", "Sel3", "Target One Src", k_int, 0, 3, 0, 0},
                             {"Mod", "Seq", "Wire Sequence", paramType(k_complex, k_layoutText), 0,
                              static_cast<float>(inSequenceCapacity), 0, 0}}) {}
    // The value arrives untyped, so its bytes are copied into a float and truncated to an index.
    // 2.0 gives "LFO2", and anything outside 0 to 3 gives "?". These names, prefixed with "Wire@",
    // are what the rig calls its source jacks.
    void getParameterText(int inIndex, const void *inValue, char *outText) override {
        static const char *const kNames[] = {"none", "LFO1", "LFO2", "Env1"};
        float value = 0;
        std::memcpy(&value, inValue, sizeof value);
        const int i = static_cast<int>(value);
        std::strcpy(outText, i >= 0 && i < 4 ? kNames[i] : "?");
    }
};

// A rig with three sources in a row at y 10 and three targets at y 200. Each jack is 24 pixels
// square, so its centre lies 12 pixels in from its corner, which explains the 22, 72 and 312 in
// the tests.
struct WireCase {
    // Without an argument the rig uses its own interface. Passing one in lets two rigs follow each
    // other over the same engine values, as the reload test needs.
    explicit WireCase(WireVi *inVi = nullptr) : vi(inVi ? inVi : &ownVi), editor({0, 0, 600, 400}, vi) {
        // The colour counter belongs to the class, not to a jack, so it would carry over from the
        // test before. The colour test expects it to start at 0.
        AM_View_WireOut::resetClassState();
        lfo1 = source("LFO1", 10);
        lfo2 = source("LFO2", 60);
        env1 = source("Env1", 110);
        t1 = target("Sel1", 300);
        t2 = target("Sel2", 350);
        t3 = target("Sel3", 400);
        // The keeper has the routing text on port 1 and no selector on port 0. It holds the text
        // and the registry for the other jacks.
        keeper = editor.add<AM_View_WireIn>("Wire In", {500, 300, 24, 24});
        keeper->setPortParameter(1, vi->findParameter("Mod", "Seq"));
    }
    ~WireCase() { AM_View_WireOut::resetClassState(); }
    AM_View_WireOut *source(const char *inName, float inX) {
        auto *jack = editor.add<AM_View_WireOut>("Wire Out", {inX, 10, 24, 24});
        // A target finds its source by this name, built from the selector's text. Renaming the
        // jack makes the source impossible to find, which the unresolved-source test uses.
        jack->setName((std::string("Wire@") + inName).c_str());
        return jack;
    }
    AM_View_WireIn *target(const char *inKey, float inX) {
        auto *jack = editor.add<AM_View_WireIn>("Wire In", {inX, 200, 24, 24});
        const ParamInfo *selector = vi->findParameter("Mod", inKey);
        jack->setPortParameter(0, selector);
        // Hands over the engine's current value, so a target built over an interface that is
        // already in use starts with the selection stored there.
        jack->setParameterValue(0, vi->getParameterValue(selector->id));
        return jack;
    }
    // Stands in for the end of loading a script. The jacks have their ids and their keeper after
    // this message, so tests that look at either call it first.
    void initialise() { editor.viewMan->broadcastToControls(AM_Message_ScriptLoaded, 0, nullptr); }
    float selector(const char *inKey) { return vi->valueOf(vi->idOf("Mod", inKey)); }
    // A press at the centre of one jack, a drag and the release at the centre of another (or a point).
    template <class From> void drag(From *inFrom, float inX, float inY, uint32_t inModifiers = 0) {
        const AM_Rect b = inFrom->geometry().getBounds();
        // A failed ASSERT returns from this helper alone; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(inFrom->mouseDown(b.x + 12, b.y + 12, inModifiers));
        // Passes through a point about halfway before the end point, so the jack sees real
        // movement. From lfo1 to t1 this is (161, 111), then (312, 212).
        inFrom->mouseDrag((b.x + inX) / 2, (b.y + inY) / 2, inModifiers);
        inFrom->mouseDrag(inX, inY, inModifiers);
        inFrom->mouseUp(inX, inY, inModifiers);
    }
    // Aims at the centre of the other jack and leaves the events to the overload above, so both
    // forms send the same sequence.
    template <class From, class To> void drag(From *inFrom, To *inTo, uint32_t inModifiers = 0) {
        const AM_Rect b = inTo->geometry().getBounds();
        drag(inFrom, b.x + 12, b.y + 12, inModifiers);
    }

    // Has to be declared before vi and editor: members are built in this order, and the editor is
    // given the interface. Destruction runs the other way, so the interface outlives the editor.
    WireVi ownVi;
    WireVi *vi;
    ModularEditor editor;
    AM_View_WireOut *lfo1, *lfo2, *env1;
    AM_View_WireIn *t1, *t2, *t3, *keeper;
};

// B(s) = (1 - s)^2 U + 2 s (1 - s) C + s^2 L.
AM_Point bezier(AM_Point u, AM_Point c, AM_Point l, double s) {
    // At s = 0 this gives U and at s = 1 it gives L. Halfway along, U (0, 0), C (50, 60) and L
    // (100, 0) give (50, 30), half the depth of the control point.
    const double r = 1 - s;
    return {static_cast<float>(r * r * u.x + 2 * s * r * c.x + s * s * l.x),
            static_cast<float>(r * r * u.y + 2 * s * r * c.y + s * s * l.y)};
}

} // namespace

// The expected counts fit one point for every ten pixels between the ends: 100 gives 10 and 300
// gives 30. A distance of 30 would give 3 and is raised to 8, and about 3606 is cut to 64.
TEST(WireCable, PointsLieOnTheSaggingQuadraticCurve) {
    AM_WireCable cable;
    cable.start = {0, 0};
    cable.end = {100, 0};
    cable.compute();
    ASSERT_EQ(cable.count, 10);
    for (int k = 0; k < 10; ++k) {
        // The control point sits midway between the ends and 60 pixels lower, as y grows
        // downwards. Ten points make nine steps, hence k / 9.
        const AM_Point want = bezier({0, 0}, {50, 60}, {100, 0}, k / 9.0);
        EXPECT_NEAR(cable.points[k].x, want.x, 1e-4) << k;
        EXPECT_NEAR(cable.points[k].y, want.y, 1e-4) << k;
    }
    cable.end = {30, 0};
    cable.compute();
    EXPECT_EQ(cable.count, 8) << "never fewer than 8";
    cable.start = {0, 0};
    cable.end = {2000, 3000};
    cable.compute();
    EXPECT_EQ(cable.count, 64) << "never more than 64";
    // Equal x: a straight cable, whatever the ends' order.
    cable.start = {40, 300};
    cable.end = {40, 0};
    cable.compute();
    ASSERT_EQ(cable.count, 30);
    // The cable starts at y 300 and ends at y 0, yet its points run from 0 up to 300: the upper
    // end comes first.
    for (int k = 0; k < cable.count; ++k) {
        EXPECT_EQ(cable.points[k].x, 40);
        EXPECT_NEAR(cable.points[k].y, 300.0 * k / 29.0, 1e-3);
    }
    // The area is the cable's box with 8 pixels added on each side: 40 - 8 = 32 for x, and 300 + 2
    // * 8 = 316 for the height.
    const AM_Rect area = cable.area();
    EXPECT_EQ(area.x, 32);
    EXPECT_EQ(area.h, 316);
}

TEST(WireCable, StrandsAndEndsByStyle) {
    AM_WireCable cable;
    cable.start = {20, 20};
    cable.end = {120, 20};
    cable.compute();
    const ColourValue red{1, 0, 0, 1};
    // Each strand has two round ends, so styles 0 and 1 stroke 9 + 18 = 27 polygons and styles 2
    // and 3 stroke 7 + 14 = 21. Style 4 is a single line without ends.
    const struct {
        int style;
        int polylines;
        int circles;
    } cases[] = {{0, 9, 18}, {1, 9, 18}, {2, 7, 14}, {3, 7, 14}, {4, 1, 0}};
    for (const auto &c : cases) {
        // A new context for each style keeps the strokes of the previous one out of the count.
        RecordingContext context(200, 200);
        context.beginDraw();
        AM_WireCable::draw(&context, {0, 0, 200, 200}, cable.points, cable.count, &red, c.style);
        // The rounded ends are circle outlines, stroked as polygons too.
        EXPECT_EQ(linesStarting(context.log, "strokePolygon").size(), static_cast<size_t>(c.polylines + c.circles))
            << c.style;
    }
    // Far from the clip nothing is drawn.
    RecordingContext context(200, 200);
    context.beginDraw();
    AM_WireCable::draw(&context, {500, 500, 10, 10}, cable.points, cable.count, &red, 0);
    EXPECT_TRUE(context.log.empty());
}

// Each press on a source takes the next colour, even if no cable is plugged. The first press gives
// WireC2 and the sixth WireC1, which fits a cycle of six names entered at the second.
TEST(Wire, ColoursTakeTurnsFromWireC2) {
    WireCase w;
    ASSERT_EQ(AM_View_WireOut::getColourCounter(), 0);
    w.lfo1->mouseDown(20, 20, 0);
    w.lfo1->mouseUp(20, 20, 0);
    ASSERT_NE(w.lfo1->getWireColour(), nullptr);
    EXPECT_STREQ(w.lfo1->getWireColour()->getName(), "WireC2");
    for (int i = 0; i < 5; ++i) {
        w.lfo1->mouseDown(20, 20, 0);
        w.lfo1->mouseUp(20, 20, 0);
    }
    EXPECT_STREQ(w.lfo1->getWireColour()->getName(), "WireC1");
}

TEST(Wire, PluggingFromTheSourceSetsTheSelectorInTheEngine) {
    WireCase w;
    w.drag(w.lfo2, w.t1);
    // LFO2 is entry 2 of the selector's texts, so 2 is what the engine must receive.
    EXPECT_EQ(w.selector("Sel1"), 2.0f);
    EXPECT_EQ(w.t1->getSource(), w.lfo2);
    // Compares pointers: the target uses the very colour object of its source, not one that merely
    // looks alike.
    EXPECT_EQ(w.t1->getWireColour(), w.lfo2->getWireColour());
    EXPECT_NE(w.t1->cable().count, 0);
    // The cable hangs from the source's centre to the jack's.
    EXPECT_EQ(w.t1->cable().start.x, 72);
    EXPECT_EQ(w.t1->cable().end.x, 312);
    // Searches every slot, so the test doesn't depend on which one the wire was given.
    bool registered = false;
    for (int i = 0; i < AM_PaintScheduler::kMaxWires; ++i)
        registered = registered || w.editor.viewMan->getPaint().getWire(i) == w.t1;
    EXPECT_TRUE(registered);
}

TEST(Wire, NewCableFromATargetPlugsIntoTheSourceItIsDroppedOn) {
    WireCase w;
    w.drag(w.t2, w.env1);
    EXPECT_EQ(w.selector("Sel2"), 3.0f);
    EXPECT_EQ(w.t2->getSource(), w.env1);
    // Dropped on nothing: unplugged, selector 0.
    w.drag(w.t3, 250.0f, 100.0f);
    EXPECT_EQ(w.selector("Sel3"), 0.0f);
    EXPECT_EQ(w.t3->getSource(), nullptr);
    // A drop that hits nothing must still end the drag, or the jack would go on behaving as if it
    // held a loose cable.
    EXPECT_FALSE(w.t3->isDragging());
}

TEST(Wire, DroppingOnAJackOfTheSameSourceIsCircularAndUnplugs) {
    WireCase w;
    w.drag(w.lfo1, w.t1);
    w.drag(w.lfo1, w.t2);
    // Created after the two plugging drags, so the message it finds must come from the third.
    LogCapture log;
    w.drag(w.t1, w.t2);
    EXPECT_TRUE(log.contains("circular, eh?"));
    EXPECT_EQ(w.selector("Sel1"), 0.0f);
    EXPECT_EQ(w.t1->getSource(), nullptr);
    // The jack that was dropped on keeps its cable; the circular drop unplugs the dragged one
    // alone.
    EXPECT_EQ(w.selector("Sel2"), 1.0f);
}

// Here t2 has no source when t1's plug lands on it, so the cable moves over. In the circular case
// above, t2 already hung from the same source.
TEST(Wire, PullingAPlugAndDroppingItOnAnotherJackMovesTheCable) {
    WireCase w;
    w.drag(w.lfo1, w.t1);
    w.drag(w.t1, w.t2);
    EXPECT_EQ(w.selector("Sel2"), 1.0f);
    EXPECT_EQ(w.selector("Sel1"), 0.0f);
    // Pulled into the air: unplugged.
    w.drag(w.t2, 250.0f, 120.0f);
    EXPECT_EQ(w.selector("Sel2"), 0.0f);
    // A double click unplugs too.
    w.drag(w.lfo2, w.t3);
    // (412, 212) is the centre of t3, whose corner is at (400, 200).
    w.t3->mouseDoubleClick(412, 212, 0);
    EXPECT_EQ(w.selector("Sel3"), 0.0f);
}

TEST(Wire, ShiftDragClonesTheCableOntoAnotherJack) {
    WireCase w;
    w.drag(w.lfo1, w.t1);
    LogCapture log;
    // Modifier 1 is Shift and goes with the press, the drags and the release alike.
    w.drag(w.t1, w.t2, 1);
    EXPECT_TRUE(log.contains("cloning Wire form source"));
    EXPECT_EQ(w.selector("Sel1"), 1.0f) << "the original stays";
    EXPECT_EQ(w.selector("Sel2"), 1.0f);
    EXPECT_FALSE(w.t1->isDragging());
}

TEST(Wire, ProxiesFollowTheirJackAcrossMessages73And74) {
    WireCase w;
    w.drag(w.lfo1, w.t1);
    // A cable from t2 dropped on t1: routed through t1, plugged into t1's source.
    w.drag(w.t2, w.t1);
    EXPECT_EQ(w.t2->getProxy(), w.t1);
    // The engine knows nothing of proxies. It receives the value of the source behind the proxy,
    // here 1 for LFO1, and the proxy decides where the cable is drawn from.
    EXPECT_EQ(w.selector("Sel2"), 1.0f);
    EXPECT_EQ(w.t2->cable().start.x, 312) << "from the proxy's centre";
    // t1's plug moved to t3: t2 now hangs from t3 (message 74).
    w.drag(w.t1, w.t3);
    EXPECT_EQ(w.selector("Sel3"), 1.0f);
    EXPECT_EQ(w.selector("Sel1"), 0.0f);
    EXPECT_EQ(w.t2->getProxy(), w.t3);
    // Moving the proxy's plug leaves the source as it was, so the selector of t2 must still read
    // 1.
    EXPECT_EQ(w.selector("Sel2"), 1.0f);
    // Every cable of LFO1 moved to LFO2 with a right drag (message 73).
    w.drag(w.lfo1, w.lfo2, 2);
    // t2 hangs from t3 and not from the source itself, yet it has to change along with it.
    EXPECT_EQ(w.selector("Sel2"), 2.0f);
    EXPECT_EQ(w.selector("Sel3"), 2.0f);
    // A right drag ending on no source unplugs them.
    w.drag(w.lfo2, 250.0f, 120.0f, 2);
    EXPECT_EQ(w.selector("Sel2"), 0.0f);
    EXPECT_EQ(w.selector("Sel3"), 0.0f);
}

TEST(Wire, PopupSelectsSourcesAndStylesForEveryJack) {
    WireCase w;
    // Names the entry the fake menu will pick, by its label.
    w.editor.viewMan->choices = {"LFO2"};
    w.t1->mouseDown(312, 212, 2);
    EXPECT_EQ(w.editor.viewMan->menus.back(),
              (std::vector<std::string>{"none", "LFO1", "LFO2", "Env1", "-", "thick and solid", "thick and see thru",
                                        "slim and solid", "slim and see thru", "line", "-", "MidiLearn",
                                        "MidiUnLearn"}));
    EXPECT_EQ(w.selector("Sel1"), 2.0f);
    w.editor.viewMan->choices = {"line"};
    w.t1->mouseDown(312, 212, 2);
    // "line" is the fifth style in the menu; styles count from 0, so it is number 4.
    EXPECT_EQ(AM_View_WireOut::getDefaultStyle(), 4);
    EXPECT_EQ(w.t1->getStyle(), 4);
    EXPECT_EQ(w.t2->getStyle(), 4) << "message 79 reaches every jack";
    EXPECT_EQ(w.lfo1->getStyle(), 4);
    // The preference holds the style's label rather than its number.
    EXPECT_STREQ(w.editor.viewMan->getPrefs().get("Wire In", "Wire Style", 1), "line");
}

TEST(Wire, IdsHashTheSelectorAndModuleNamesAndCollisionsMoveOn) {
    WireCase w;
    w.initialise();
    EXPECT_STREQ(w.t1->getId(), "TRg") << "stored in presets: must not change";
    EXPECT_STREQ(w.t2->getId(), "r37");
    // The lowest digit of an id comes first, so adding one to the hash turns the T of "TRg" into
    // U.
    EXPECT_STREQ(w.t3->getId(), "URg") << "the same names as t1: its hash plus one";
    EXPECT_STREQ(w.keeper->getId(), "000") << "no selector: the empty names";
    EXPECT_EQ(w.t1->getKeeper(), w.keeper);
    EXPECT_EQ(w.keeper->findWireById("r37"), w.t2);
}

TEST(Wire, HashAddsBytesAsSignedInUnsignedArithmetic) {
    // 0xC3 0xA9 as signed bytes -61 and -87: (-61 * 37 - 87) mod 2^32.
    const uint32_t want = static_cast<uint32_t>((int64_t{1} << 32) - 2344);
    EXPECT_EQ(AM_View_WireIn::idHash("\xC3\xA9", ""), want);
    char id[AM_View_WireIn::kIdSize];
    AM_View_WireIn::idFromHash(want, id);
    const char *digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The three lowest base 62 digits, lowest first: the remainders are 16, 36 and 14, which are
    // g, A and e.
    const std::string expected{digits[want % 62], digits[want / 62 % 62], digits[want / 62 / 62 % 62]};
    EXPECT_EQ(std::string(id), expected);
    EXPECT_EQ(expected, "gAe");
}

TEST(Wire, RoutingTextIsStoredAndRestoredAfterAReload) {
    WireVi vi;
    std::string stored;
    {
        // The braces destroy this first GUI before the second is built, while the interface
        // outside them keeps the values.
        WireCase w(&vi);
        w.initialise();
        w.drag(w.lfo1, w.t1);
        w.drag(w.t2, w.t1);
        ASSERT_EQ(w.t2->getProxy(), w.t1);
        stored = vi.textOf("Mod", "Seq");
        // The pair reads "t2 hangs from t1". The plug of t1 itself isn't in the text, because its
        // selector value already says it.
        EXPECT_EQ(stored, "r37>TRg:");
    }
    // A new GUI over the same engine values.
    WireCase again(&vi);
    // The text is handed over before the start message, so it is already there when the jacks get
    // the ids it refers to.
    again.keeper->setParameterValue(1, vi.getParameterValue(vi.idOf("Mod", "Seq")));
    again.initialise();
    EXPECT_EQ(std::string(again.keeper->getSequenceText()), "r37>TRg:");
    EXPECT_EQ(again.t2->getProxy(), again.t1);
    EXPECT_EQ(again.t1->getSource(), again.lfo1);
    // 312 is the centre of t1. A cable drawn straight from LFO1 would start at 22.
    EXPECT_EQ(again.t2->cable().start.x, 312);
}

TEST(Wire, RoutingTextReaderTakesWellFormedPairsOnly) {
    WireCase w;
    w.drag(w.lfo1, w.t1);
    w.drag(w.lfo1, w.t2);
    w.drag(w.lfo2, w.t3);
    w.initialise();
    LogCapture log;
    // In turn: no left id, no right id, no '>' at all, two of them, a well-formed pair whose jacks
    // have different sources, and a pair without its closing ':'.
    const char text[] = ">TRg:r37>:garbage:r37>>TRg:URg>TRg:r37>TRg";
    w.keeper->setParameterValue(1, text);
    w.keeper->timerTick();
    EXPECT_EQ(w.t2->getProxy(), nullptr) << "the one full pair 'r37>TRg' has no ':'";
    EXPECT_EQ(w.t3->getProxy(), nullptr) << "t3 selects another source";
    EXPECT_TRUE(log.contains("routing pair 'garbage' skipped"));
    // The same jacks with a correct text do connect, so the refusals above came from the text and
    // not from the set-up.
    const char good[] = "r37>TRg:";
    w.keeper->setParameterValue(1, good);
    w.keeper->timerTick();
    EXPECT_EQ(w.t2->getProxy(), w.t1);
}

TEST(Wire, RoutingTextStopsAtItsCapacityAndUnterminatedTextsAreCut) {
    WireVi vi(12);
    WireCase w(&vi);
    w.initialise();
    w.drag(w.lfo1, w.t1);
    LogCapture log;
    w.drag(w.t2, w.t1);
    w.drag(w.t3, w.t1);
    // A second pair would need 16 characters. It is left out whole, so the text still ends after a
    // complete pair.
    EXPECT_EQ(vi.textOf("Mod", "Seq").size(), 8u) << "one pair of 8 fits in 11";
    EXPECT_TRUE(log.contains("the routing text is full"));
    // All 12 bytes are filled and no terminator is left, so the keeper has to stop at its capacity
    // instead of looking for the end.
    char unterminated[12];
    std::memset(unterminated, 'x', sizeof unterminated);
    w.keeper->setParameterValue(1, unterminated);
    EXPECT_EQ(std::strlen(w.keeper->getSequenceText()), 11u);
}

TEST(Wire, RegistryGrowsForJacksMadeAfterTheGuiStarted) {
    WireCase w;
    w.initialise();
    const size_t before = w.keeper->getRegistry().size();
    // A second jack on Sel2 hashes to the same id as t2, "r37", and so moves on to "s37".
    auto *late = w.target("Sel2", 450);
    // The message carries the keeper's own registry, and the new jack adds itself to it. The cast
    // is needed because the getter returns it const and the message takes a plain pointer.
    late->receive(w.keeper, AM_Message_WireRegistry, 0,
                  const_cast<std::vector<AM_View_WireIn::RegistryEntry> *>(&w.keeper->getRegistry()));
    EXPECT_EQ(w.keeper->getRegistry().size(), before + 1);
    EXPECT_STREQ(late->getId(), "s37");
    EXPECT_EQ(w.keeper->findWireById("s37"), late);
}

TEST(Wire, SourceJackKeepsItsScriptLinesInASave) {
    WireCase w;
    w.lfo1->readProperty("prototype", 0, "Wire@LFO2");
    const std::string written = writtenText([&](FILE *inFile) {
        w.lfo1->receive(w.editor.viewMan.get(), AM_Message_WriteProperties, 0, inFile);
    });
    EXPECT_EQ(written, "\nPROPERTY control='Wire@LFO1' name='prototype' id='0' value='Wire@LFO2'");
    w.lfo1->receive(w.t1, AM_Message_WireStyle, 1, nullptr);
    EXPECT_EQ(w.lfo1->getStyle(), 1);
}

TEST(Wire, SourceClonesCoverValuesOneToTheLast) {
    WireCase w;
    // Taken out of the tree before it is deleted, so the editor keeps no pointer to it. The rig's
    // own env1 and lfo2 dangle from here on and mustn't be used.
    w.env1->unlink();
    delete w.env1;
    w.lfo2->unlink();
    delete w.lfo2;
    w.drag(w.lfo1, w.t1);
    w.editor.viewMan->choices = {"Create WireSource clones"};
    const float point[2] = {312, 212};
    w.t1->fillEditMenu(point, true);
    AM_ViewControl *root = w.editor.root;
    EXPECT_NE(root->findByName("Wire@LFO2"), nullptr);
    EXPECT_NE(root->findByName("Wire@Env1"), nullptr);
    EXPECT_EQ(root->findByName("Wire@none"), nullptr) << "value 0 is no source";
}

TEST(Wire, UnresolvedSourceIsLookedUpAgainWhenTheGuiStarts) {
    WireCase w;
    const float two = 2.0f;
    // Hides the source from the lookup by name, so value 2 finds no "Wire@LFO2".
    w.lfo2->setName("Elsewhere");
    w.t1->setParameterValue(0, &two);
    EXPECT_TRUE(w.t1->isUnresolved());
    LogCapture log;
    w.initialise();
    EXPECT_TRUE(log.contains("oopsie, still no Wiresource"));
    w.lfo2->setName("Wire@LFO2");
    // The lookup is repeated at each start message, so a source that turns up late is still found.
    w.initialise();
    EXPECT_EQ(w.t1->getSource(), w.lfo2);
}

TEST(Wire, PickedColourIsNoPartOfTheScript) {
    WireCase w;
    w.drag(w.lfo1, w.t1);
    ASSERT_NE(w.t1->getWireColour(), nullptr);
    for (AM_ViewControl *jack : {static_cast<AM_ViewControl *>(w.t1), static_cast<AM_ViewControl *>(w.lfo1)}) {
        const std::string written = writtenText([&](FILE *inFile) { jack->writeControl(inFile); });
        // The picked colour sits in slot 3 on a target and in slot 2 on a source. Both must be
        // written as "none", or a save would freeze a colour that is dealt out anew in each
        // session.
        const std::string slot = jack == w.t1 ? "3" : "2";
        EXPECT_NE(written.find("name='colours' id='" + slot + "' value='none'"), std::string::npos) << written;
    }
    AM_Colour *kept = w.t2->getWireColour();
    // Reading that slot is ignored as well, so a script that names a colour there can't override
    // the picked one.
    w.t2->readProperty("colours", 3, "WireC5");
    EXPECT_EQ(w.t2->getWireColour(), kept);
    w.t2->readProperty("colours", 0, "WireC5");
    EXPECT_STREQ(w.t2->getColour(0)->getName(), "WireC5") << "the other slots read as ever";
}

} // namespace wiretest
