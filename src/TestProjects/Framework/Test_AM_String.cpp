/*
 * Checks that AM_String keeps its text and length through its narrow, wide and copy constructors,
 * and that copyToBuffer cuts and terminates correctly. checkStringContents does the shared
 * checking.
 */
#include "AM_Files/AM_String.h"

#include <boost/test/unit_test.hpp>

namespace {

// Holds one string to its expected length and narrow text, and to the operations every caller
// relies on: indexing, narrow conversion, comparison, emptiness and deep copies.
void checkStringContents(const AM_String &s, unsigned length, const char *text) {
    // The expected text may have at most 255 characters, so that the terminator fits.
    char tmp[256];
    BOOST_CHECK_EQUAL(s.length(), (int)length);
    if (length != 0)
        BOOST_CHECK_EQUAL((char)s[0], text[0]);
    // copyToBuffer must add the terminator itself, since tmp is uninitialised and is read as a C
    // string next.
    s.copyToBuffer(tmp, s.length(), 0);
    BOOST_CHECK_EQUAL(text, tmp);
    BOOST_CHECK(s.chars() != 0);
    BOOST_CHECK(s == AM_String(text));
    BOOST_CHECK(s != AM_String("njk=!?t not the same"));
    BOOST_CHECK(!(s != AM_String(text)));
    BOOST_CHECK(!(s == AM_String("njk=!?t not the same")));
    BOOST_CHECK_EQUAL(s.isEmpty(), length == 0);
    {
        // Changing the copy must leave s alone; a buffer shared between the two would show here.
        AM_String copy(s);
        copy.appendChar('Q');
        s.copyToBuffer(tmp, s.length(), 0);
        BOOST_CHECK_EQUAL(text, tmp);
    }
}

} // namespace

BOOST_AUTO_TEST_CASE(AM_String_construct) {
    AM_String empty;
    checkStringContents(empty, 0, "");
    AM_String narrow("normal char");
    checkStringContents(narrow, 11, "normal char");
    AM_String wide(L"normal WChar");
    checkStringContents(wide, 12, "normal WChar");
    AM_String copy(narrow);
    checkStringContents(copy, 11, "normal char");
}

BOOST_AUTO_TEST_CASE(AM_String_copyToBuffer) {
    char tmp[256];
    AM_String s("0123456789");
    s.copyToBuffer(tmp, 1, 0);
    BOOST_CHECK_EQUAL(tmp, "0");
    s.copyToBuffer(tmp, 5, 0);
    BOOST_CHECK_EQUAL(tmp, "01234");
    // The buffer still holds "01234", so a missing terminator would show up.
    s.copyToBuffer(tmp, 1, 0);
    BOOST_CHECK_EQUAL(tmp, "0");
}
