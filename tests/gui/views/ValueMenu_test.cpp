// Value menus: typed text picks the tightest label match, steps skip headings, and look-ups go
// through an installable registry (none installed: no menu).

#include "gui/views/AM_ValueMenu.h"

#include "foundation/AM_STD.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const AM_ValueMenuEntry kModulation[] = {
    {-1, "Envelopes"}, {0, "Env 1"},   {1, "Env 2"},       {-2, "LFOs"},      {10, "LFO 1"},
    {11, "LFO 2"},     {-3, "Macros"}, {20, "Macro Knob"}, {21, "Mod Wheel"}, {0, ""},
};

const char *label(const AM_ValueMenuEntry *inEntry) {
    return inEntry ? inEntry->label : "(none)";
}

TEST(ValueMenu, StepsWalkSelectableEntriesAndStopAtTheEnds) {
    const AM_ValueMenu menu("ModulationMenu", kModulation);
    struct Case {
        int32_t value;
        const char *next;
        const char *previous;
    };
    const Case cases[] = {
        {0, "Env 2", "(none)"},       // the first selectable entry has no previous one
        {1, "LFO 1", "Env 1"},        // the heading between is skipped
        {11, "Macro Knob", "LFO 1"},  //
        {21, "(none)", "Macro Knob"}, // the last entry has no next one
        {-2, "LFO 1", "Env 2"},       // a heading is found by its own value
        {-1, "Env 1", "(none)"},      //
        {99, "(none)", "(none)"},     // a value not in the menu
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(label(menu.nextEntry(c.value)), c.next);
        EXPECT_STREQ(label(menu.previousEntry(c.value)), c.previous);
    }
}

TEST(ValueMenu, TypedTextPicksTheTightestMatchAndTheEarliestOfEqualScores) {
    const AM_ValueMenu menu("ModulationMenu", kModulation);
    EXPECT_STREQ(label(menu.findEntryByText("mw")), "Mod Wheel");  // m..W at 4
    EXPECT_STREQ(label(menu.findEntryByText("l2")), "LFO 2");      // 2 at 4 in "LFO 2" only
    EXPECT_STREQ(label(menu.findEntryByText("e")), "Envelopes");   // score 1 for every "E..."
    EXPECT_STREQ(label(menu.findEntryByText("en")), "Envelopes");  // 1 in all three: the earliest
    EXPECT_STREQ(label(menu.findEntryByText("env2")), "Env 2");    //
    EXPECT_STREQ(label(menu.findEntryByText("mk")), "Macro Knob"); //
    EXPECT_EQ(menu.findEntryByText("zz"), nullptr);
    EXPECT_EQ(menu.findEntryByText(nullptr), nullptr);
}

TEST(ValueMenu, TheFarthestMatchAFullLabelAllowsStillQualifies) {
    // A label holds 31 characters, so a score stays at or below 30, well inside the limit of 63:
    // a match on the label's last character is chosen.
    AM_ValueMenuEntry entries[2] = {};
    entries[0].value = 7;
    std::memset(entries[0].label, '-', 31);
    entries[0].label[0] = 'a';
    entries[0].label[30] = 'z';
    const AM_ValueMenu menu("Long", entries);
    EXPECT_EQ(AM_STD::matchSubsequence(entries[0].label, "az"), 30);
    EXPECT_EQ(menu.findEntryByText("az"), &entries[0]);
}

struct OneMenuRegistry : AM_ValueMenuRegistry {
    const AM_ValueMenu menu{"ModulationMenu", kModulation};
    const AM_ValueMenu *find(const char *inName) const override {
        return std::strcmp(inName, menu.getName()) == 0 ? &menu : nullptr;
    }
};

TEST(ValueMenu, LookUpsNeedAnInstalledRegistry) {
    EXPECT_EQ(findValueMenu("ModulationMenu"), nullptr);
    OneMenuRegistry registry;
    installValueMenuRegistry(&registry);
    EXPECT_EQ(findValueMenu("ModulationMenu"), &registry.menu);
    EXPECT_EQ(findValueMenu("Other"), nullptr);
    EXPECT_EQ(findValueMenu(nullptr), nullptr);
    installValueMenuRegistry(nullptr);
    EXPECT_EQ(findValueMenu("ModulationMenu"), nullptr);
}

} // namespace
