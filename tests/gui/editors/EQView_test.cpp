// The equaliser views on the rig: fresh views, modes, drags, the Alt copy, the menu and the
// clipboards. Values reach the engine only through the view interface's set calls, which the rig
// records. Faults look like a handle jumping on the first drag step, an Alt-click wiping the
// settings, or a curve blown up by one bad Q.

#include "gui/editors/EditorsRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace eqviewtest {

using namespace editorsrig;

namespace {

// Gives the middle of a handle's rectangle as a pointer position, so a test can press a handle
// without knowing how large its graphic is. A gain handle whose rectangle starts at y 14 and is 8
// high has its centre at y 18.
AM_Point handleCentre(const AM_EQViewBase &inView, int inHandle) {
    const AM_Rect r = inView.handleRect(inHandle);
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// Runs computeCurve into an array of kPoints and keeps the heights alone, since the x positions
// are checked separately in the fresh view test. inMeters picks the source: false draws from the
// settings, true from their meter twins.
std::vector<float> curveY(const AM_EQViewBase &inView, bool inMeters) {
    AM_Point points[AM_EQViewBase::kPoints];
    inView.computeCurve(inMeters, points);
    std::vector<float> y;
    for (const AM_Point &p : points)
        y.push_back(p.y);
    return y;
}

// The view stands at 30, 40 instead of the origin, so a curve or handle that leaves out the view's
// offset fails here. Inside the view a position p lies at x = 10 + 2p, which puts the default
// frequencies 20, 40, 60 and 80 at 50, 90, 130 and 170.
TEST(EQView, AFreshViewIsAFlatLineAtMidHeightWithHandlesAtTheirFrequencies) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({30, 40, 221, 117});
    editor.giveHandles(view);
    EXPECT_STREQ(view->getName(), ("EQView " + std::to_string(view->getInstanceNumber())).c_str());
    // Thirteen settings, thirteen meter twins and the mode make 27 ports, with the mode last at
    // index 26. The tests below write such indices as plain numbers, so a port inserted in the
    // middle would shift what they address.
    EXPECT_EQ(view->ports().getNumPorts(), 27);
    EXPECT_STREQ(view->ports().getPortDescriptor(26)->name, "EQ Mode");
    AM_Point points[AM_EQViewBase::kPoints];
    view->computeCurve(false, points);
    for (int k = 0; k < AM_EQViewBase::kPoints; ++k) {
        EXPECT_EQ(points[k].x, 30 + 10 + 2.0f * k);
        EXPECT_EQ(points[k].y, 40 + 58.0f);
    }
    const float xs[] = {50, 90, 130, 170};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(handleCentre(*view, b).x, 30 + xs[b]) << b;
        EXPECT_EQ(handleCentre(*view, b).y, 40 + 58.0f) << b;
    }
    // The gain handle stands at the right edge.
    EXPECT_EQ(view->handleRect(4).x, 30 + 221 - 12.0f);
}

// Here the count is 19 settings, 19 meters and the mode, 39 in all. Handles at 10 + 40b correspond
// to default positions 0, 20, 40, 60, 80 and 100 at two pixels per unit.
TEST(EQView, TheSixBandViewPutsItsHandlesFromTenToTwoHundredTen) {
    Editor editor;
    auto *view = editor.make<AM_View_EQ6_View>({0, 0, 221, 117});
    editor.giveHandles(view);
    EXPECT_EQ(view->ports().getNumPorts(), 39);
    EXPECT_STREQ(view->getTypeName(), "EQ6_View");
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(handleCentre(*view, b).x, 10.0f + 40.0f * b) << b;
    // Its meter frequencies start at 20, 40, 60, 80, 20, 40.
    EXPECT_EQ(view->getMeterValue(4), 20.0f);
    // As settings, bands 4 and 5 stand at 80 and 100, so reading 20 and 40 here shows that the
    // meters have defaults of their own.
    EXPECT_EQ(view->getMeterValue(5), 40.0f);
}

TEST(EQView, FilterModeRestsOnTheBottomLineWithALowpassBelowAndAHighpassAbove) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({0, 0, 221, 117});
    const float filter = 2;
    view->setParameterValue(26, &filter);
    const std::vector<float> y = curveY(*view, false);
    // The resting line lies ten pixels above the lower edge, at y 107. At two pixels per unit of
    // gain, 48 pixels are 24 units, so a passband at gain 0 comes out at y 59.
    const float bottom = 117 - 10;
    // Point 0 lies in the lowpass's passband, point 100 in the highpass's: 48 px up at gain 0.
    EXPECT_EQ(y[0], bottom - 48);
    EXPECT_EQ(y[100], bottom - 48);
    // Between the two passbands no exact height is asked for. Since y grows downwards, "not
    // greater than bottom" means that no point sinks below the resting line.
    for (float v : y)
        EXPECT_LE(v, bottom);
    // In EQ mode the same settings give the flat middle line.
    const float eq = 0;
    // No setting is touched between the two curves, so the whole difference must come from the
    // mode port.
    view->setParameterValue(26, &eq);
    for (float v : curveY(*view, false))
        EXPECT_EQ(v, 58.0f);
}

// In the six-band view settings 0 to 5 are frequencies, 6 to 11 gains, 12 to 17 Qs and 18 the
// output gain. Peaks mode has shapes for the first four bands alone, so bands 4 and 5 still take
// the mouse and store values while the curve leaves them out.
TEST(EQView, InPeaksModeMid4AndTheHighShelfStillDragButAddNothing) {
    Editor editor;
    auto *view = editor.make<AM_View_EQ6_View>({0, 0, 221, 117});
    editor.giveHandles(view);
    const float peaks = 1;
    view->setParameterValue(38, &peaks);
    // The reference curve is taken after the mode switch, so that the later comparisons see a
    // change of gain and not a change of mode.
    const std::vector<float> flat = curveY(*view, false);
    for (int band : {4, 5}) {
        const AM_Point at = handleCentre(*view, band);
        ASSERT_TRUE(view->mouseDown(at.x, at.y, 0));
        EXPECT_EQ(view->getDraggedHandle(), band);
        // There is no drag call between press and release: the release itself applies the
        // pointer's last position. 30 pixels up at two pixels per unit give a gain of 15.
        view->mouseUp(at.x, at.y - 30, 0);
        EXPECT_EQ(view->getSetting(6 + band), 15.0f);
    }
    EXPECT_EQ(curveY(*view, false), flat);
    // A mid band does add its bell.
    const float gain = 10;
    // Port 7 is the gain of band 1, which does have a bell in this mode. The check guards the
    // equality above, which would also hold if the curve ignored gains altogether.
    view->setParameterValue(7, &gain);
    EXPECT_NE(curveY(*view, false), flat);
}

// A drag reverses the handle placement. With the view at 20, 30 the pointer x of 141 gives (141 -
// 30) / 2 = 55.5, and y 75.5 gives (88 - 75.5) / 2 = 6.25. Both results are exact in binary, so
// plain equality on floats holds.
TEST(EQView, ADragSendsFrequencyAndGainFromThePointer) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({20, 30, 221, 117});
    editor.giveHandles(view);
    // The three flags choose which groups of ports are bound: settings, meters, mode. Only bound
    // settings produce set calls that the rig can record.
    editor.bindEQ(view, "EQX", true, false, false);
    editor.vi.setCalls.clear();
    const AM_Point at = handleCentre(*view, 1); // Mid1 at 40
    ASSERT_TRUE(view->mouseDown(at.x, at.y, 0));
    view->mouseDrag(20 + 10 + 2 * 55.5f, 30 + 58 - 2 * 6.25f, 0);
    EXPECT_EQ(view->getSetting(1), 55.5f);
    EXPECT_EQ(view->getSetting(5), 6.25f);
    // One drag step sends two calls, the frequency first and the gain second; the checks by index
    // depend on that order.
    ASSERT_EQ(editor.vi.setCalls.size(), 2u);
    EXPECT_EQ(editor.vi.setCalls[0].id, editor.id("EQX", "F1"));
    EXPECT_EQ(editor.vi.setCalls[0].value, 55.5f);
    EXPECT_EQ(editor.vi.setCalls[1].id, editor.id("EQX", "G1"));
    EXPECT_EQ(editor.vi.setCalls[1].value, 6.25f);
    // Far outside: 0..100 and -24..+24.
    view->mouseUp(-500, 900, 0);
    // The release counts as a last drag step. Its raw results, (-500 - 30) / 2 = -265 and (88 -
    // 900) / 2 = -406, are held at the ends of the two ranges, and afterwards no handle is
    // dragged.
    EXPECT_EQ(view->getSetting(1), 0.0f);
    EXPECT_EQ(view->getSetting(5), -24.0f);
    EXPECT_EQ(view->getDraggedHandle(), -1);
}

// The gain drag measures from the middle line the handle is drawn on, so a first step that does
// not move changes nothing at any height (at 117 the old formula agreed, at 150 it jumped).
TEST(EQView, NoJumpOnTheFirstStepAtAnyHeight) {
    // Each height gets its own editor and view, so no value carries over, and the trace names the
    // height when a check fails.
    for (const float height : {117.0f, 150.0f, 80.0f}) {
        SCOPED_TRACE(height);
        Editor editor;
        auto *view = editor.make<AM_View_EQView>({0, 0, 221, height});
        editor.giveHandles(view);
        const float gain = 5;
        view->setParameterValue(6, &gain); // Mid2
        // At height 117 a gain of 5 puts the centre at y 48, ten pixels above the middle line at
        // 58. Pressing and dragging at that very point must convert back to (58 - 48) / 2 = 5,
        // which works only if drawing and dragging use the same middle line.
        const AM_Point at = handleCentre(*view, 2);
        ASSERT_TRUE(view->mouseDown(at.x, at.y, 0));
        view->mouseDrag(at.x, at.y, 0);
        EXPECT_EQ(view->getSetting(6), 5.0f);
        EXPECT_EQ(view->getSetting(2), 60.0f);
    }
}

TEST(EQView, TheSecondaryButtonDragsQAndTheGainHandleStopsAtThirtySix) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({0, 0, 221, 117});
    editor.giveHandles(view);
    AM_Point at = handleCentre(*view, 0);
    ASSERT_TRUE(view->mouseDown(at.x, at.y, 2));
    view->mouseDrag(at.x + 40, at.y - 7, 2); // up 7: Q + 7, the frequency stays
    view->mouseDrag(at.x + 40, at.y - 7, 2);
    // The pointer is 7, 7 and then 10 pixels above the press. Q follows the total travel at one
    // unit per pixel and ends at 10; adding up the three distances would give 24. The 40 pixels
    // sideways have no effect on the frequency.
    view->mouseUp(at.x, at.y - 10, 2);
    EXPECT_EQ(view->getSetting(8), 10.0f);
    EXPECT_EQ(view->getSetting(0), 20.0f);
    // A secondary press that hits a handle starts a Q drag, so it must not open the menu as well.
    EXPECT_TRUE(editor.viewMan->menus.empty());

    at = handleCentre(*view, 4);
    ASSERT_TRUE(view->mouseDown(at.x, at.y, 0));
    view->mouseDrag(at.x, at.y - 20, 0);
    // The output gain also moves one unit per two pixels: 20 pixels up give 10. The 400 pixels up
    // would be 200 and are held at 36, and the 800 down are held at -36.
    EXPECT_EQ(view->getSetting(12), 10.0f);
    view->mouseDrag(at.x, at.y - 400, 0);
    EXPECT_EQ(view->getSetting(12), 36.0f);
    view->mouseUp(at.x, at.y + 800, 0);
    EXPECT_EQ(view->getSetting(12), -36.0f);

    // Beyond 24 the handle shows at the 28 mark.
    const float thirty = 30;
    view->setParameterValue(12, &thirty);
    // The rectangle's top is the middle line at 58, less half the handle's height of 4, less 2 *
    // 28 = 56. The cap concerns the drawn place alone, as the setting itself may run to 36.
    EXPECT_EQ(view->handleRect(4).y, 58 - 4 - 56.0f);
    const float twenty = 20;
    view->setParameterValue(12, &twenty);
    EXPECT_EQ(view->handleRect(4).y, 58 - 4 - 40.0f);
}

// This editor never calls giveHandles, so the press at 50, 58, where the first handle would stand,
// finds nothing to drag. The result of mouseDown tells whether the view follows the mouse: true
// for the primary button, false once the secondary button has opened the menu.
TEST(EQView, AHandleWithoutAGraphicCannotBeHitAndAMissOpensTheMenuOnlyWithTheSecondaryButton) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({0, 0, 221, 117});
    EXPECT_TRUE(view->mouseDown(50, 58, 0)); // tracked, nothing dragged
    EXPECT_EQ(view->getDraggedHandle(), -1);
    view->mouseUp(90, 20, 0);
    EXPECT_EQ(view->getSetting(0), 20.0f);
    EXPECT_TRUE(editor.viewMan->menus.empty());
    EXPECT_FALSE(view->mouseDown(50, 58, 2));
    ASSERT_EQ(editor.viewMan->menus.size(), 1u);
    EXPECT_EQ(editor.viewMan->menus[0], (std::vector<std::string>{"copy", "paste", "-", "clear"}));
}

// With no meter port bound the meters hold defaults, not what the module uses: Alt leaves the
// settings alone. Bound meters are copied, and only those.
TEST(EQView, AltCopiesOnlyFromBoundMeterPorts) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({0, 0, 221, 117});
    editor.bindEQ(view, "EQX", true, false, false);
    const float gain = 9;
    // A value set as from the user also goes out to the engine, so the log is emptied next. The 9
    // differs from what an unbound meter holds, and a wrong copy would therefore show.
    view->setParameterValueFromUser(5, &gain);
    editor.vi.setCalls.clear();
    // The 8 in the button argument stands for Alt. The click is finished at once and starts no
    // drag, hence the false result.
    EXPECT_FALSE(view->mouseDown(100, 50, 8));
    EXPECT_TRUE(editor.vi.setCalls.empty());
    EXPECT_EQ(view->getSetting(5), 9.0f);

    // Two meters bound and moved by the engine: the tick reads them, Alt copies those two.
    view->setPortParameter(13 + 1, editor.info("EQX", "M1"));
    // The meter port of setting n is 13 + n, so 14 belongs to the frequency of Mid1 and 18 to its
    // gain.
    view->setPortParameter(13 + 5, editor.info("EQX", "M5"));
    editor.vi.engineSet(editor.id("EQX", "M1"), 47);
    editor.vi.engineSet(editor.id("EQX", "M5"), -3.5f);
    editor.vi.engineSet(editor.id("EQX", "M0"), 99); // unbound: never read
    // Meter values are fetched on the timer tick, not at the moment the engine changes them, so
    // the tick has to come before the Alt click for 47 and -3.5 to be copied.
    view->timerTick();
    EXPECT_EQ(view->getMeterValue(1), 47.0f);
    EXPECT_EQ(view->getMeterValue(0), 20.0f);
    EXPECT_FALSE(view->mouseDown(100, 50, 8));
    // Exactly two calls, in setting order. Setting 0 is left out because its meter port is
    // unbound, although M0 stands at 99 in the engine.
    ASSERT_EQ(editor.vi.setCalls.size(), 2u);
    EXPECT_EQ(editor.vi.setCalls[0].id, editor.id("EQX", "F1"));
    EXPECT_EQ(editor.vi.setCalls[0].value, 47.0f);
    EXPECT_EQ(editor.vi.setCalls[1].id, editor.id("EQX", "G1"));
    EXPECT_EQ(editor.vi.setCalls[1].value, -3.5f);
    EXPECT_EQ(view->getSetting(0), 20.0f);
}

// Counts the redraw requests and passes each one on, so the view otherwise behaves as usual. The
// inherited constructors let editor.make build it like its base class.
struct CountingEQView : AM_View_EQView {
    using AM_View_EQView::AM_View_EQView;
    void invalidate() override {
        ++redraws;
        AM_View_EQView::invalidate();
    }
    int redraws = 0;
};

TEST(EQView, MetersRedrawOnlyWhenTheyChange) {
    Editor editor;
    auto *view = editor.make<CountingEQView>({0, 0, 221, 117});
    view->setPortParameter(13, editor.info("EQX", "M0"));
    editor.vi.engineSet(editor.id("EQX", "M0"), 30);
    // Reset after the port is bound, so that redraws caused by the setup are not counted.
    view->redraws = 0;
    view->timerTick();
    EXPECT_EQ(view->getMeterValue(0), 30.0f);
    EXPECT_EQ(view->redraws, 1);
    view->timerTick();
    view->timerTick();
    // The engine's value is still 30 on both later ticks, so they must ask for no redraw;
    // otherwise an idle view would be repainted on each tick.
    EXPECT_EQ(view->redraws, 1);
}

TEST(EQView, PasteBeforeAnyCopySetsZeroAndCopyPastesBetweenViews) {
    // The clipboard is a static member shared by the views of this class and outlives a single
    // test. Without the fill, an earlier copy would decide what the first paste delivers.
    std::fill(std::begin(AM_View_EQView::ourClipboard), std::end(AM_View_EQView::ourClipboard), 0.0f);
    Editor editor;
    auto *first = editor.make<AM_View_EQView>({0, 0, 221, 117});
    auto *second = editor.make<AM_View_EQView>({0, 200, 221, 117});
    editor.bindEQ(second, "EQX", true, false, false);
    editor.vi.setCalls.clear();
    editor.viewMan->choices = {"paste"};
    second->mouseDown(5, 205, 2);
    // A paste covers the thirteen settings, the frequencies and the output gain included. Meters
    // and mode get no call.
    ASSERT_EQ(editor.vi.setCalls.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(second->getSetting(i), 0.0f) << i;
        EXPECT_EQ(editor.vi.setCalls[size_t(i)].value, 0.0f) << i;
    }
    const float q = 66;
    first->setParameterValue(9, &q);
    // The queued choices answer the menus in the order they open: "copy" goes to the first view's
    // menu, "paste" to the second's.
    editor.viewMan->choices = {"copy", "paste"};
    first->mouseDown(5, 5, 2);
    second->mouseDown(5, 205, 2);
    EXPECT_EQ(second->getSetting(9), 66.0f);
    // The earlier paste had set this value to 0. Finding 80 shows that the copy carries the first
    // view's untouched defaults too, not just the changed Q.
    EXPECT_EQ(second->getSetting(3), 80.0f);
    // The six-band view keeps its own clipboard.
    auto *six = editor.make<AM_View_EQ6_View>({300, 0, 221, 117});
    std::fill(std::begin(AM_View_EQ6_View::ourClipboard), std::end(AM_View_EQ6_View::ourClipboard), 0.0f);
    editor.viewMan->choices = {"paste"};
    six->mouseDown(305, 5, 2);
    // This setting starts at 100, so a 0 can only come from the paste.
    EXPECT_EQ(six->getSetting(5), 0.0f);
    EXPECT_EQ(AM_View_EQView::ourClipboard[9], 66.0f);
}

TEST(EQView, ClearSendsDefaultsToBoundSettingsAndSkipsMeters) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({0, 0, 221, 117});
    editor.bindEQ(view, "EQX", true, true, true);
    view->setPortParameter(2, nullptr); // one setting unbound: left alone
    const float moved = 77;
    // The same 77 goes into an unbound setting, 2, and a bound one, 8, so that the two can be
    // compared after the clear.
    view->setParameterValue(2, &moved);
    view->setParameterValue(8, &moved);
    editor.vi.setCalls.clear();
    editor.viewMan->choices = {"clear"};
    view->mouseDown(5, 5, 2);
    // Thirteen settings less the unbound one make twelve, which leaves no call for the bound
    // meters or the mode.
    ASSERT_EQ(editor.vi.setCalls.size(), 12u);
    for (const auto &call : editor.vi.setCalls) {
        const ParamInfo *info = editor.vi.getParameterInfo(call.id);
        EXPECT_NE(paramValueType(*info), uint32_t(k_meter));
        EXPECT_EQ(call.value, info->defaultValue);
    }
    EXPECT_EQ(view->getSetting(8), 25.0f);
    EXPECT_EQ(view->getSetting(2), 77.0f);
}

TEST(EQView, ModeItemsNeedTheModePortBound) {
    Editor editor;
    auto *view = editor.make<AM_View_EQView>({0, 0, 221, 117});
    auto *six = editor.make<AM_View_EQ6_View>({0, 200, 221, 117});
    editor.bindEQ(view, "EQX", false, false, true);
    editor.bindEQ(six, "EQS", false, false, true);
    editor.vi.setCalls.clear();
    // "Filter" answers the four-band view's menu and "EQ" the six-band view's, so the two clicks
    // must stay in this order.
    editor.viewMan->choices = {"Filter", "EQ"};
    view->mouseDown(5, 5, 2);
    six->mouseDown(5, 205, 2);
    ASSERT_EQ(editor.viewMan->menus.size(), 2u);
    EXPECT_EQ(editor.viewMan->menus[0], (std::vector<std::string>{"copy", "paste", "-", "clear", "-", "EQ", "Peaks",
                                                                  "Filter", "Bandpasses", "panned BPs"}));
    EXPECT_EQ(editor.viewMan->menus[1], (std::vector<std::string>{"copy", "paste", "-", "clear", "-", "EQ"}));
    EXPECT_EQ(view->getMode(), 2);
    EXPECT_EQ(six->getMode(), 0);
    // The six-band view was in mode 0 already, yet choosing "EQ" still sends its call: a menu
    // choice is passed on without comparing it to the current mode.
    ASSERT_EQ(editor.vi.setCalls.size(), 2u);
    EXPECT_EQ(editor.vi.setCalls[0].id, editor.id("EQX", "Mode"));
    EXPECT_EQ(editor.vi.setCalls[0].value, 2.0f);
    EXPECT_EQ(editor.vi.setCalls[1].id, editor.id("EQS", "Mode"));
}

// Values from hosts and presets: Q and positions out of range or not finite draw a sane curve
// (the run is under ASan and UBSan), and so do modes of any value.
TEST(EQView, OutOfRangeValuesDrawASaneCurve) {
    Editor editor;
    auto *view = editor.make<AM_View_EQ6_View>({0, 0, 221, 117});
    editor.giveHandles(view);
    editor.colour("defaultValue", 0xFFFFFFFF);
    view->setColour(editor.viewMan->getRegistry().findColour("defaultValue"), 2);
    view->setColour(editor.viewMan->getRegistry().findColour("defaultValue"), 3);
    // In each pair the first number goes to the Qs and the second to the positions, of the
    // settings and of the meters alike.
    const float values[][2] = {{-20, -10}, {500, 150}, {NAN, INFINITY}, {-INFINITY, NAN}};
    // 7 and -3 are whole numbers with no menu entry. NAN and 1e30 have no int value at all, and
    // converting them directly would be undefined behaviour in C++.
    for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 7.0f, -3.0f, NAN, 1e30f}) {
        view->setParameterValue(38, &mode);
        for (const auto &v : values) {
            for (int b = 0; b < 6; ++b) {
                view->setParameterValue(12 + b, &v[0]); // Q
                view->setParameterValue(b, &v[1]);      // position
                view->setParameterValue(19 + 12 + b, &v[0]);
                view->setParameterValue(19 + b, &v[1]);
            }
            for (bool meters : {false, true})
                for (float y : curveY(*view, meters)) {
                    ASSERT_TRUE(std::isfinite(y));
                    // The limits are deliberately wide for a view 117 pixels high: a curve may
                    // leave the view, but no bad value may throw it far away.
                    EXPECT_GT(y, -400.0f);
                    EXPECT_LT(y, 500.0f);
                }
            // The surface is a little larger than the view's 221 by 117, and drawing into it runs
            // the painting code with the same bad values that the curve was computed from.
            SoftwareContext context(240, 130);
            context.beginDraw();
            view->draw(&context);
        }
    }
}

} // namespace

} // namespace eqviewtest

namespace eqviewtest {

namespace {
// A script binds the views' ports and graphic slots by these names; both kinds spell them alike.
struct EQNamesCase {
    const char *kind;
    std::vector<std::string> ports;
    std::vector<std::string> graphics;
};

// Collects the names by index, so the comparison below checks the order of the ports as well as
// their spelling.
std::vector<std::string> portNames(AM_ViewControl &inView) {
    std::vector<std::string> names;
    for (int p = 0; p < inView.ports().getNumPorts(); ++p)
        names.push_back(inView.ports().getPortDescriptor(p)->name);
    return names;
}

std::vector<std::string> graphicSlotNames(AM_ViewControl &inView) {
    std::vector<std::string> names;
    for (int s = 0; s < inView.slots().getNumGraphicSlots(); ++s)
        names.push_back(inView.slots().getGraphicSlotName(s));
    return names;
}
} // namespace

TEST(EQView, BothKindsNameTheirPortsAndGraphicSlotsAsScriptsBindThem) {
    const EQNamesCase cases[] = {
        {"EQView",
         {"Freq LowShelf",  "Freq Mid1",      "Freq Mid2",       "Freq HiShelf",    "Gain LowShelf",
          "Gain Mid1",      "Gain Mid2",      "Gain HiShelf",    "S/Q Low",         "Q Mid1",
          "Q Mid2",         "S/Q High",       "Output Gain",     "Freq LowShelf M", "Freq Mid1 M",
          "Freq Mid2 M",    "Freq HiShelf M", "Gain LowShelf M", "Gain Mid1 M",     "Gain Mid2 M",
          "Gain HiShelf M", "S/Q Low M",      "Q Mid1 M",        "Q Mid2 M",        "S/Q High M",
          "Output Gain M",  "EQ Mode"},
         {"EQViewBackground", "EQViewHandle1", "EQViewHandle2", "EQViewHandle3", "EQViewHandle4",
          "EQViewGainHandle"}},
        {"EQ6_View",
         {"Freq LowShelf",  "Freq Mid1",       "Freq Mid2",   "Freq Mid3",   "Freq Mid4",   "Freq HiShelf",
          "Gain LowShelf",  "Gain Mid1",       "Gain Mid2",   "Gain Mid3",   "Gain Mid4",   "Gain HiShelf",
          "S/Q Low",        "Q Mid1",          "Q Mid2",      "Q Mid3",      "Q Mid4",      "S/Q High",
          "Output Gain",    "Freq LowShelf M", "Freq Mid1 M", "Freq Mid2 M", "Freq Mid3 M", "Freq Mid4 M",
          "Freq HiShelf M", "Gain LowShelf M", "Gain Mid1 M", "Gain Mid2 M", "Gain Mid3 M", "Gain Mid4 M",
          "Gain HiShelf M", "S/Q Low M",       "Q Mid1 M",    "Q Mid2 M",    "Q Mid3 M",    "Q Mid4 M",
          "S/Q High M",     "Output Gain M",   "EQ Mode"},
         {"EQ6_ViewBackground", "EQ6_ViewHandle1", "EQ6_ViewHandle2", "EQ6_ViewHandle3", "EQ6_ViewHandle4",
          "EQ6_ViewHandle5", "EQ6_ViewHandle6", "EQ6_ViewGainHandle"}},
    };
    for (const EQNamesCase &c : cases) {
        Editor editor;
        // The two make calls return pointers to different classes, and the conditional operator
        // needs a common type; casting one side to the base lets the other convert by itself.
        AM_ViewControl *view =
            std::string(c.kind) == "EQView"
                ? static_cast<AM_ViewControl *>(editor.make<AM_View_EQView>({0, 0, 221, 117}))
                : editor.make<AM_View_EQ6_View>({0, 0, 221, 117});
        EXPECT_STREQ(view->getTypeName(), c.kind);
        EXPECT_EQ(portNames(*view), c.ports) << c.kind;
        EXPECT_EQ(graphicSlotNames(*view), c.graphics) << c.kind;
        // Settings take continuous values, their meter twins meter values, the mode a list index.
        const int ports = view->ports().getNumPorts(), settings = (ports - 1) / 2;
        for (int p = 0; p < ports; ++p) {
            const PortDescriptor *d = view->ports().getPortDescriptor(p);
            ASSERT_EQ(d->numTypes, 1) << c.kind << " " << p;
            EXPECT_EQ(d->id, p);
            // With 13 settings, ports 0 to 12 must have type 1, ports 13 to 25 type 3 and port 26
            // type 0. With 19 the limits move to 19 and 38.
            EXPECT_EQ(d->types[0], p < settings ? 1 : p < 2 * settings ? 3 : 0) << c.kind << " " << p;
        }
        std::vector<std::string> colours;
        for (int s = 0; s < view->slots().getNumColourSlots(); ++s)
            colours.push_back(view->slots().getColourSlotName(s));
        EXPECT_EQ(colours, (std::vector<std::string>{"Background", "Border", "Value", "Meter"})) << c.kind;
    }
}

namespace {
struct EQShapeRow {
    int mode;
    AM_EQBandShapes::ShapeFunction bands[7]; // bands 0..6: one past the six-band view's last
};
// The layout is held by reference to the view class's static kLayout, so the table compares the
// very functions that the views draw with.
struct EQShapeCase {
    const AM_EQViewBase::Layout &layout;
    EQShapeRow rows[8];
};
} // namespace

// Mode 0 is the six-band view's own row; every other mode, known or not, draws its first four bands
// as the four-band view does (Mid3 as the high shelf) and nothing from Mid4 and the high shelf.
TEST(EQView, BothKindsPickTheirBandShapesFromTheMode) {
    using namespace AM_EQBandShapes;
    // One letter per shape keeps the tables below readable as rows of bands; O means that the band
    // has no shape and adds nothing to the curve.
    const ShapeFunction S = addLowShelf, P = addPeak, H = addHighShelf, L = addLowpass, B = addBandpass,
                        U = addHighpass, O = nullptr;
    const EQShapeCase cases[] = {
        {AM_View_EQView::kLayout,
         {{0, {S, P, P, H, O, O, O}},
          {1, {P, P, P, P, O, O, O}},
          {2, {L, B, B, U, O, O, O}},
          {3, {B, B, B, B, O, O, O}},
          {4, {B, B, B, B, O, O, O}},
          {5, {S, P, P, H, O, O, O}},
          {8, {S, P, P, H, O, O, O}},
          {-1, {S, P, P, H, O, O, O}}}},
        {AM_View_EQ6_View::kLayout,
         {{0, {S, P, P, P, P, H, O}},
          {1, {P, P, P, P, O, O, O}},
          {2, {L, B, B, U, O, O, O}},
          {3, {B, B, B, B, O, O, O}},
          {4, {B, B, B, B, O, O, O}},
          {5, {S, P, P, H, O, O, O}},
          {8, {S, P, P, H, O, O, O}},
          {-1, {S, P, P, H, O, O, O}}}},
    };
    for (const EQShapeCase &c : cases)
        for (const EQShapeRow &row : c.rows) {
            // Band -1, like a band past the last one, must give a null pointer instead of reading
            // outside the table. For the four-band view that starts at band 4, for the six-band
            // view at band 6.
            EXPECT_EQ(c.layout.shapeOf(row.mode, -1), nullptr) << c.layout.typeName << " mode " << row.mode;
            for (int band = 0; band < 7; ++band)
                EXPECT_EQ(c.layout.shapeOf(row.mode, band), row.bands[band])
                    << c.layout.typeName << " mode " << row.mode << " band " << band;
        }
}

} // namespace eqviewtest
