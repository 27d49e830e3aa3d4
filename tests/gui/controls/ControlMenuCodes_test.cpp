// The MIDI learn commands of a control's own menu, as the controls hand them to the manager.

#include "KnobRig.h"

#include "support/FakeViewInterface.h"

#include "gui/controls/ControlMenuCodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace controlmenucodestest {

namespace {

struct LearnCase {
    int command;
    bool withParameter;
    std::vector<int32_t> learned, unlearned;
};

} // namespace

TEST(ControlMenuCodes, LearnCommandLearnsOrForgetsTheParameterAndIgnoresTheRest) {
    const LearnCase cases[] = {
        {AM_Menu::kMidiLearn, true, {42}, {}},
        {AM_Menu::kMidiUnLearn, true, {}, {42}},
        {AM_Menu::kMidiLearn, false, {}, {}},
        {AM_Menu::kMidiUnLearn, false, {}, {}},
        {1, true, {}, {}},
        {AM_Menu::kMidiLearn - 1, true, {}, {}},
    };
    FakeViewInterface vi;
    for (const LearnCase &c : cases) {
        knobrig::KnobViewMan viewMan(&vi);
        ParamInfo info{};
        info.id = 42;
        controlmenu::learnCommand(&viewMan, c.withParameter ? &info : nullptr, c.command);
        EXPECT_EQ(viewMan.learned, c.learned) << c.command << " " << c.withParameter;
        EXPECT_EQ(viewMan.unlearned, c.unlearned) << c.command << " " << c.withParameter;
    }
    ParamInfo info{};
    controlmenu::learnCommand(nullptr, &info, AM_Menu::kMidiLearn); // no manager: nothing to ask
}

} // namespace controlmenucodestest
