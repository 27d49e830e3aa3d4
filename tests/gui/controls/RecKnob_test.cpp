// The recording knob: an Alt-drag armed at the click records from the next tick into the step
// after the one the engine plays, one step ahead, wrapping after the last step; only changes are
// written; ids outside the table or of another kind are skipped. Faults look like a write into an
// unrelated parameter, or a flood of writes while the mouse holds still.

#include "gui/controls/KnobRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace recknobtest {

using namespace knobrig;

namespace {

// A table whose step row starts at id 1000: "Seq" "S0" ... "S19" (0..100), the played step
// "Seq" "Step" (meter 0..7), then a list row.
class SequenceInterface : public guirig::FakeViewInterface {
  public:
    SequenceInterface() : FakeViewInterface(rows()) {}
    static std::vector<Row> rows() {
        static std::deque<std::string> keys; // the rows keep pointers to their keys
        std::vector<Row> all = defaultRows();
        while (all.size() < 1000) {
            keys.push_back("F" + std::to_string(all.size()));
            all.push_back({"Fill", keys.back().c_str(), keys.back().c_str(), k_float, 0, 1, 0, 0});
        }
        for (int i = 0; i < 20; ++i) {
            keys.push_back("S" + std::to_string(i));
            all.push_back({"Seq", keys.back().c_str(), keys.back().c_str(), k_float, 0, 100, 0, 0x4});
        }
        all.push_back({"Seq", "Step", "Seq Step", k_meter, 0, 7, 0, 0});
        all.push_back({"Seq", "Mode", "Seq Mode", k_int, 0, 3, 0, 0});
        all.push_back({"Seq", "Knob", "Seq Knob", k_float, 0, 100, 50, 0x4});
        return all;
    }
};

struct Recorder {
    Recorder() {
        knob = editor.add<AM_View_Rec_Knob>({100, 100, 28, 28});
        knob->setPortParameter(0, editor.param("Seq", "Knob"));
        knob->setPortParameter(2, editor.param("Seq", "S0"));
        knob->setPortParameter(3, editor.param("Seq", "Step"));
        knob->setRecParamOffset(4);
        editor.play();
    }
    std::vector<int> writtenIds() const {
        std::vector<int> ids;
        for (const auto &call : vi.setCalls)
            ids.push_back(call.id);
        return ids;
    }
    SequenceInterface vi;
    KnobEditor editor{&vi};
    AM_View_Rec_Knob *knob = nullptr;
};

TEST(RecKnob, AnAltDragWritesTheStepAfterThePlayedOne) {
    Recorder r;
    ASSERT_EQ(r.vi.idOf("Seq", "S0"), 1000);
    r.vi.engineSet(r.vi.idOf("Seq", "Step"), 2);
    r.editor.viewMan->handleMouseDown(110, 110, kAlt);
    EXPECT_EQ(r.knob->getRecordState(), AM_View_Rec_Knob::kArmed);
    r.editor.viewMan->getInput().handleMouseMove(110, 90, kAlt, 0); // 20 up: 10 units
    EXPECT_TRUE(r.vi.setCalls.empty()) << "armed, not yet recording";
    r.knob->timerTick();
    EXPECT_EQ(r.knob->getRecordState(), AM_View_Rec_Knob::kRecording);
    ASSERT_EQ(r.writtenIds(), (std::vector<int>{1012})) << "1000 + (2 + 1) x 4";
    EXPECT_FLOAT_EQ(r.vi.valueOf(1012), 10.0f);
    EXPECT_FLOAT_EQ(r.vi.valueOf(r.vi.idOf("Seq", "Knob")), 50.0f) << "its own value stays";

    // Still mouse, same step: nothing more.
    r.knob->timerTick();
    r.editor.viewMan->getInput().handleMouseMove(110, 90, kAlt, 0);
    EXPECT_EQ(r.vi.setCalls.size(), 1u);
    r.editor.viewMan->getInput().handleMouseMove(110, 80, kAlt, 0);
    EXPECT_EQ(r.writtenIds(), (std::vector<int>{1012, 1012}));
    EXPECT_FLOAT_EQ(r.vi.valueOf(1012), 15.0f);

    r.editor.viewMan->getInput().handleMouseUp(110, 80, kAlt, 0);
    EXPECT_EQ(r.knob->getRecordState(), AM_View_Rec_Knob::kIdle);
}

TEST(RecKnob, AtTheLastStepTheMinimumsStepFollows) {
    Recorder r;
    r.vi.engineSet(r.vi.idOf("Seq", "Step"), 7);
    r.knob->mouseDown(110, 110, kAlt);
    r.knob->mouseDrag(110, 100, kAlt);
    r.knob->timerTick();
    EXPECT_EQ(r.knob->getRecordIndex(), 0);
    EXPECT_EQ(r.writtenIds(), (std::vector<int>{1000}));
}

TEST(RecKnob, StepsOutsideTheTableOrOfAnotherKindAreSkipped) {
    Recorder r;
    LogCapture log;
    r.vi.engineSet(r.vi.idOf("Seq", "Step"), 4); // index 5
    r.knob->setRecParamOffset(4);                // 1020: the meter "Step"
    r.knob->mouseDown(110, 110, kAlt);
    r.knob->mouseDrag(110, 100, kAlt);
    r.knob->timerTick();
    r.knob->setRecParamOffset(400); // far past the table
    r.knob->mouseDrag(110, 90, kAlt);
    EXPECT_TRUE(r.vi.setCalls.empty());
    EXPECT_NE(log.contains("no step parameter 1020"), false);
    EXPECT_NE(log.contains("no step parameter 3000"), false);
}

TEST(RecKnob, WithoutRecParamAnAltDragChangesNothing) {
    Recorder r;
    r.knob->setPortParameter(2, nullptr);
    r.editor.drag(110, 110, {10, 20}, kAlt);
    r.knob->timerTick();
    EXPECT_TRUE(r.vi.setCalls.empty());
}

TEST(RecKnob, APlainDragTurnsItsOwnValueWithoutRounding) {
    Recorder r;
    r.editor.drag(110, 110, {7});
    EXPECT_FLOAT_EQ(r.vi.valueOf(r.vi.idOf("Seq", "Knob")), 53.5f);
    r.editor.viewMan->handleMouseDown(110, 110, kControlKey);
    r.editor.viewMan->getInput().handleMouseUp(110, 110, kControlKey, 0);
    EXPECT_FLOAT_EQ(r.vi.valueOf(r.vi.idOf("Seq", "Knob")), 50.0f);
}

TEST(RecKnob, TheOffsetMenuSetsTheOffset) {
    Recorder r;
    r.editor.viewMan->choices = {"Rec Param Offset/Param +3"};
    r.knob->fillEditMenu(nullptr, true);
    EXPECT_EQ(r.knob->getRecParamOffset(), 3);
}

} // namespace

} // namespace recknobtest
