// The key table against X's own key symbol numbers; needs no server.

#include "platform/X11Windows.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace AM_Platform;

namespace {

struct KeyCase {
    uint64_t keySym;
    int32_t virtualKey;
};

TEST(X11Keys, EveryKeySymbolOfTheListMapsToItsNumberAndOthersToZero) {
    std::vector<KeyCase> cases = {
        {XK_Escape, 0x1B}, {XK_Left, 0x25},   {XK_Up, 0x26},  {XK_Right, 0x27},    {XK_Down, 0x28},
        {XK_Delete, 0x2E}, {XK_F1, 0x70},     {XK_F2, 0x71},  {XK_F3, 0x72},       {XK_F4, 0x73},
        {XK_F5, 0x74},     {XK_F6, 0},        {XK_F12, 0},    {XK_space, 0},       {XK_Return, 0},
        {XK_Tab, 0},       {XK_BackSpace, 0}, {XK_KP_0, 0},   {XK_KP_Delete, 0},   {XK_eacute, 0},
        {XK_Shift_L, 0},   {XK_Home, 0},      {XK_exclam, 0}, {XK_bracketleft, 0}, {XK_grave, 0},
        {XK_at, 0},        {XK_colon, 0},     {0, 0},
    };
    for (int i = 0; i < 10; ++i)
        cases.push_back({uint64_t(XK_0 + i), 0x30 + i});
    for (int i = 0; i < 26; ++i) {
        cases.push_back({uint64_t(XK_A + i), 0x41 + i});
        cases.push_back({uint64_t(XK_a + i), 0x41 + i});
    }
    for (const KeyCase &c : cases)
        EXPECT_EQ(virtualKeyFromKeySym(c.keySym), c.virtualKey) << std::hex << c.keySym;
}

} // namespace
