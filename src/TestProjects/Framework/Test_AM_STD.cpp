/*
 * Pins down the string helpers of AM_STD: searching, length, lower-casing and formatting. The
 * formatter is tested through two entries, sprintv with ordinary variadic arguments and sprintf_va
 * with an AM_VarArgs list that makeArgs fills from the slot helpers, and both must give the same
 * text and length. Boost compares the C strings by content up to the first zero byte.
 */
#include "foundation/AM_STD.h"
#include "foundation/AM_VarArgs.h"

#include <boost/test/unit_test.hpp>

#include <bit>
#include <cstdint>

namespace {

// Argument lists built slot by slot, as the formatter reads them: an int in the low 32 bits of
// its slot, a double or a pointer in the whole slot.
std::uint64_t intSlot(std::int32_t inValue) {
    // Going through uint32_t keeps the upper half zero: -7 becomes 0x00000000FFFFFFF9 instead of
    // being sign-extended over the whole slot.
    return static_cast<std::uint32_t>(inValue);
}
std::uint64_t doubleSlot(double inValue) {
    // The bits are copied, not the value: a plain conversion would turn 7.1 into 7.
    return std::bit_cast<std::uint64_t>(inValue);
}
std::uint64_t pointerSlot(const char *inText) {
    // Only the address is stored, so the text must outlive the argument list; the string literals
    // used below do.
    return reinterpret_cast<std::uintptr_t>(inText);
}

// Fills the slots in the order given, which must be the order of the format's placeholders. The
// braces start myCount at zero, and the list must not be longer than mySlots.
AM_VarArgs makeArgs(std::initializer_list<std::uint64_t> inSlots) {
    AM_VarArgs args{};
    for (std::uint64_t slot : inSlots)
        args.mySlots[args.myCount++] = slot;
    return args;
}

// 2000 characters: the length counted from the start and from 200 before the end differ by 1800.
struct LongText {
    // 2000 characters and the terminator, which makeLongText leaves at zero from the value
    // initialisation.
    char text[2001];
};
constexpr LongText makeLongText() {
    LongText t{};
    for (int i = 0; i < 2000; ++i)
        t.text[i] = static_cast<char>('a' + i % 26);
    return t;
}
constexpr LongText kLongText = makeLongText();

} // namespace

BOOST_AUTO_TEST_CASE(am_std_Find) {
    // The text starts with a zero byte, so it counts as empty and the result is null, although the
    // word stands behind it.
    BOOST_CHECK_EQUAL(AM_STD::Find("\0|findmenot|", "findmenot", false), (const char *)0);
    // The result points at the match inside the text, so it reads on to the end of the text.
    BOOST_CHECK_EQUAL(AM_STD::Find("|findme|", "findme", false), "findme|");
    BOOST_CHECK_EQUAL(AM_STD::Find("|findme|", "findme|", false), "findme|");
    BOOST_CHECK_EQUAL(AM_STD::Find("|findme|", "|", false), "|findme|");
}

// The arguments are the other way round from Find, pattern first, and the result is an index:
// "findme" starts at 1 in "|findme|", and -1 means no match.
BOOST_AUTO_TEST_CASE(am_std_find) {
    BOOST_CHECK_EQUAL(AM_STD::find("findmenot", "\0|findmenot|"), -1);
    BOOST_CHECK_EQUAL(AM_STD::find("findme", "|findme|"), 1);
    BOOST_CHECK_EQUAL(AM_STD::find("findme|", "|findme|"), 1);
    BOOST_CHECK_EQUAL(AM_STD::find("|", "|findme|"), 0);
}

BOOST_AUTO_TEST_CASE(am_std_strlen) {
    const int diff = AM_STD::Strlen(kLongText.text) - AM_STD::Strlen(kLongText.text + 1800);
    BOOST_CHECK_EQUAL(diff, 1800);
}

BOOST_AUTO_TEST_CASE(am_std_toLower) {
    char target[64];
    // The return value is the length without the terminator; characters that aren't letters pass
    // through unchanged.
    int len = AM_STD::toLower(target, "aaAAlzZ");
    BOOST_CHECK_EQUAL(target, "aaaalzz");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::toLower(target, "1239<>?-_");
    BOOST_CHECK_EQUAL(target, "1239<>?-_");
    BOOST_CHECK_EQUAL(len, 9);
}

BOOST_AUTO_TEST_CASE(am_std_sprintv) {
    char target[256];
    int len = AM_STD::sprintv(target, "%d", 1234);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, "%x", 1234);
    BOOST_CHECK_EQUAL(target, "4d2");
    BOOST_CHECK_EQUAL(len, 3);
    len = AM_STD::sprintv(target, "%X", 1234);
    BOOST_CHECK_EQUAL(target, "4D2");
    BOOST_CHECK_EQUAL(len, 3);
    // Without a precision %f prints two decimals here, not the six of C's printf.
    len = AM_STD::sprintv(target, "%f", 7.1f); // arrives as the double 7.099999904632568
    BOOST_CHECK_EQUAL(target, "7.10");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, "%f", 7.1);
    BOOST_CHECK_EQUAL(target, "7.10");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintv(target, "%u", 1234);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    // %c keeps the low byte: 361 - 256 = 105, which is 'i'.
    len = AM_STD::sprintv(target, "%c", 361);
    BOOST_CHECK_EQUAL(target, "i");
    BOOST_CHECK_EQUAL(len, 1);
    len = AM_STD::sprintv(target, "%s", "lalofo");
    BOOST_CHECK_EQUAL(target, "lalofo");
    BOOST_CHECK_EQUAL(len, 6);
    len = AM_STD::sprintv(target, "");
    BOOST_CHECK_EQUAL(target, "");
    BOOST_CHECK_EQUAL(len, 0);
    len = AM_STD::sprintv(target, "nothing");
    BOOST_CHECK_EQUAL(target, "nothing");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::sprintv(target, "%d %s %f", -7, "equals", -7.0);
    BOOST_CHECK_EQUAL(target, "-7 equals -7.00");
    BOOST_CHECK_EQUAL(len, 15);
    len = AM_STD::sprintv(target, "this is\0the end");
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
    // A percent sign with nothing after it is dropped and adds nothing to the length.
    len = AM_STD::sprintv(target, "this is%\0the end");
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::sprintv(target, "%s=%.2f\n", "lalalu", 7.0);
    BOOST_CHECK_EQUAL(target, "lalalu=7.00\n\0");
    BOOST_CHECK_EQUAL(len, 12);
}

BOOST_AUTO_TEST_CASE(am_std_sprintf_va) {
    char target[256];
    // The same constant list serves %d, %x, %X and %u: the placeholder decides how the slot is
    // read, and each call starts again at the first slot.
    const AM_VarArgs int1234 = makeArgs({intSlot(1234)});
    const AM_VarArgs double71 = makeArgs({doubleSlot(7.1)});
    const AM_VarArgs int361 = makeArgs({intSlot(361)});
    const AM_VarArgs text = makeArgs({pointerSlot("lalofo")});
    const AM_VarArgs mixed = makeArgs({intSlot(-7), pointerSlot("equals"), doubleSlot(-7.0)});
    const AM_VarArgs none = makeArgs({});

    int len = AM_STD::sprintf_va(target, "%d", int1234);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintf_va(target, "%x", int1234);
    BOOST_CHECK_EQUAL(target, "4d2");
    BOOST_CHECK_EQUAL(len, 3);
    len = AM_STD::sprintf_va(target, "%X", int1234);
    BOOST_CHECK_EQUAL(target, "4D2");
    BOOST_CHECK_EQUAL(len, 3);
    len = AM_STD::sprintf_va(target, "%f", double71);
    BOOST_CHECK_EQUAL(target, "7.10");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintf_va(target, "%u", int1234);
    BOOST_CHECK_EQUAL(target, "1234");
    BOOST_CHECK_EQUAL(len, 4);
    len = AM_STD::sprintf_va(target, "%c", int361);
    BOOST_CHECK_EQUAL(target, "i");
    BOOST_CHECK_EQUAL(len, 1);
    len = AM_STD::sprintf_va(target, "%s", text);
    BOOST_CHECK_EQUAL(target, "lalofo");
    BOOST_CHECK_EQUAL(len, 6);
    len = AM_STD::sprintf_va(target, "", none);
    BOOST_CHECK_EQUAL(target, "");
    BOOST_CHECK_EQUAL(len, 0);
    len = AM_STD::sprintf_va(target, "%d %s %f", mixed);
    BOOST_CHECK_EQUAL(target, "-7 equals -7.00");
    BOOST_CHECK_EQUAL(len, 15);
    len = AM_STD::sprintf_va(target, "this is\0the end", none);
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
    len = AM_STD::sprintf_va(target, "this is%\0the end", none);
    BOOST_CHECK_EQUAL(target, "this is");
    BOOST_CHECK_EQUAL(len, 7);
}
