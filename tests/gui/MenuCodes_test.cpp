// Menu item codes: an index in the high half, a command (or kind) in the low half.

#include "gui/AM_GuiMessages.h"

#include <gtest/gtest.h>

namespace menucodestest {

namespace {

struct CodeCase {
    int index;
    int command;
};

} // namespace

TEST(MenuCodes, SplitCodeTakesBackWhatItemCodePutTogether) {
    const CodeCase cases[] = {
        {0, 0},
        {1, AM_Menu::kOwnKind},
        {AM_Menu::kMidiUnLearn, AM_Menu::kOwnKind},
        {7, AM_Menu::kValueKind},
        {0x7fff, 0xffff},
        {0xffff, 1}, // the top bit of the code set: a negative int32
    };
    for (const CodeCase &c : cases) {
        const AM_Menu::ItemParts parts = AM_Menu::splitCode(AM_Menu::itemCode(c.index, c.command));
        EXPECT_EQ(parts.index, c.index) << c.index << "/" << c.command;
        EXPECT_EQ(parts.command, c.command) << c.index << "/" << c.command;
    }
}

TEST(MenuCodes, AnOwnCodeSplitsIntoTheOwnKindAndItsCommand) {
    const auto [kind, command] = AM_Menu::splitCode(AM_Menu::ownCode(AM_Menu::kMidiLearn));
    EXPECT_EQ(kind, AM_Menu::kOwnKind);
    EXPECT_EQ(command, AM_Menu::kMidiLearn);
    // Bits written by hand, not by the encoder.
    EXPECT_EQ(AM_Menu::splitCode(static_cast<int32_t>(0xfffe0017u)).index, 0xfffe);
    EXPECT_EQ(AM_Menu::splitCode(static_cast<int32_t>(0xfffe0017u)).command, 0x17);
}

} // namespace menucodestest
