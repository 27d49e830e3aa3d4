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
    // The rows with 0 hold the limits of the list: F1 to F5 have numbers but F6 and F12 do not,
    // the arrows do but Home does not, and Delete does while the keypad's Delete does not.
    std::vector<KeyCase> cases = {
        {XK_Escape, 0x1B}, {XK_Left, 0x25},   {XK_Up, 0x26},   {XK_Right, 0x27},    {XK_Down, 0x28},
        {XK_Delete, 0x2E}, {XK_F1, 0x70},     {XK_F2, 0x71},   {XK_F3, 0x72},       {XK_F4, 0x73},
        {XK_F5, 0x74},     {XK_F6, 0},        {XK_F12, 0},     {XK_space, 0},       {XK_Return, 0},
        {XK_Tab, 0},       {XK_BackSpace, 8}, {XK_KP_0, 0x30}, {XK_KP_Delete, 0},   {XK_eacute, 0},
        {XK_Shift_L, 0},   {XK_Home, 0},      {XK_exclam, 0},  {XK_bracketleft, 0}, {XK_grave, 0},
        {XK_at, 0},        {XK_colon, 0},     {0, 0},
    };
    for (int i = 0; i < 10; ++i)
        cases.push_back({uint64_t(XK_0 + i), 0x30 + i});
    // Both cases of a letter give the number of the capital: XK_b and XK_B are both 0x42.
    for (int i = 0; i < 26; ++i) {
        cases.push_back({uint64_t(XK_A + i), 0x41 + i});
        cases.push_back({uint64_t(XK_a + i), 0x41 + i});
    }
    for (const KeyCase &c : cases)
        EXPECT_EQ(virtualKeyFromKeySym(c.keySym), c.virtualKey) << std::hex << c.keySym;
}

TEST(X11Keys, DigitsOfTheKeypadAndOfOtherScriptsAreTheirDigitsAndTheTwoDeleteKeysDiffer) {
    // The expected side by the digits' names in X's own list and their Unicode code points.
    constexpr uint64_t kUnicode = 0x1000000; // a Unicode key symbol: this plus the code point
    // Digits are checked at the start, middle or end of their blocks, and the Arabic-Indic block
    // also one code point outside on both sides, where a range check that is one too wide would
    // show.
    const KeyCase cases[] = {
        {XK_KP_0, '0'},           {XK_KP_5, '5'},           {XK_KP_9, '9'},
        {XK_Arabic_3, '3'},       {XK_Farsi_7, '7'},        {XK_Thai_leksun, '0'},
        {XK_Thai_lekha, '5'},     {kUnicode + 0x096A, '4'}, // DEVANAGARI DIGIT FOUR
        {kUnicode + 0x0BEF, '9'},                           // TAMIL DIGIT NINE
        {kUnicode + 0x0E52, '2'},                           // THAI DIGIT TWO
        {kUnicode + 0xFF11, '1'},                           // FULLWIDTH DIGIT ONE
        {kUnicode + 0x065F, 0},                             // the mark before ARABIC-INDIC DIGIT ZERO
        {kUnicode + 0x066A, 0},                             // ARABIC PERCENT SIGN, after NINE
        {XK_KP_Begin, 0},         {XK_KP_Decimal, 0},       {XK_KP_Add, 0},
        {XK_BackSpace, 0x08},     {XK_Delete, 0x2E},
    };
    for (const KeyCase &c : cases)
        EXPECT_EQ(virtualKeyFromKeySym(c.keySym), c.virtualKey) << std::hex << c.keySym;
    EXPECT_NE(virtualKeyFromKeySym(XK_BackSpace), virtualKeyFromKeySym(XK_Delete));
}

// One key press as three symbols: what the key gives without Shift, what this press gave, and what
// the key gives with Shift.
struct PressCase {
    const char *name;
    uint64_t unshifted, typed, shifted;
    int32_t virtualKey;
};

TEST(X11Keys, APressTakesItsNumberFromTheUnshiftedTheTypedAndTheShiftedSymbol) {
    // The unshifted symbol wins where it has a number, so US shift+1 stays '1' although it types
    // an exclamation mark. The French key has none there, so its shifted XK_1 decides. The keypad
    // is the exception: the digit on its shifted level counts only if it was typed, so KP_End with
    // KP_1 above it gives 0 without Num Lock and '1' with it.
    const PressCase cases[] = {
        {"US 1", XK_1, XK_1, XK_exclam, '1'},
        {"US shift+1", XK_1, XK_exclam, XK_exclam, '1'},
        {"US minus", XK_minus, XK_minus, XK_underscore, 0},
        {"French top row", XK_ampersand, XK_ampersand, XK_1, '1'},
        {"French top row with Shift", XK_ampersand, XK_1, XK_1, '1'},
        {"French e acute key", XK_eacute, XK_eacute, XK_2, '2'},
        {"Persian top row", XK_Farsi_4, XK_Farsi_4, XK_dollar, '4'},
        {"keypad with Num Lock", XK_KP_End, XK_KP_1, XK_KP_1, '1'},
        {"keypad without Num Lock", XK_KP_End, XK_KP_End, XK_KP_1, 0},
        {"keypad arrow", XK_KP_Left, XK_KP_Left, XK_KP_4, 0},
        {"capital letter", XK_a, XK_A, XK_A, 'A'},
        {"Backspace", XK_BackSpace, XK_BackSpace, XK_BackSpace, 0x08},
        {"Delete", XK_Delete, XK_Delete, XK_Delete, 0x2E},
        {"nothing typed", XK_eacute, 0, XK_Eacute, 0},
    };
    for (const PressCase &c : cases)
        EXPECT_EQ(virtualKeyOfPress(c.unshifted, c.typed, c.shifted), c.virtualKey) << c.name;
}

} // namespace
