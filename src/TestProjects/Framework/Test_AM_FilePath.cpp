/*
 * Pins down the path rules of AM_FilePath with literal examples: how text splits into segments,
 * how paths are joined and how their text comes back out. A leading slash counts as a segment of
 * its own, and the counting, slicing, iterating and parent checks rest on that. The separator
 * passed to c_str decides which slash appears in the result, whatever the path was built with.
 * Each case builds its own paths, so none depends on another having run.
 */
#include "AM_Files/AM_FilePath.h"
#include "TestProjects/Framework/TestPrinting.h"

#include <boost/test/unit_test.hpp>

namespace {
using path = AM_FilePath;
}

BOOST_AUTO_TEST_CASE(AM_FilePath_construction) {
    path p("/test/fest.ext");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/fest.ext");
    path p2("test/fest.ext");
    BOOST_CHECK_EQUAL(p2.c_str('/'), "test/fest.ext");
    path p3("/");
    BOOST_CHECK_EQUAL(p3.c_str('/'), "/");
    path p4("");
    BOOST_CHECK_EQUAL(p4.c_str(), "");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_hasPrefix) {
    path p("/path/with/prefix");
    BOOST_CHECK(p.hasPrefix(path("/path/with/prefix")));
    BOOST_CHECK(p.hasPrefix(path("/path/with")));
    // A trailing slash on the prefix must not stop the match, and the empty path below is a prefix
    // too.
    BOOST_CHECK(p.hasPrefix(path("/path/")));
    BOOST_CHECK(p.hasPrefix(path("/path")));
    BOOST_CHECK(p.hasPrefix(path("/")));
    BOOST_CHECK(p.hasPrefix(path("")));
    BOOST_CHECK(!p.hasPrefix(path("/not_path/")));
    BOOST_CHECK(!p.hasPrefix(path("/path/not_with/")));
    BOOST_CHECK(!p.hasPrefix(path("/path/not_with/prefix")));
    // A prefix with more segments than the path itself must be refused, even though all of the
    // path's segments match.
    BOOST_CHECK(!p.hasPrefix(path("/path/with/prefix/too_long")));
}

BOOST_AUTO_TEST_CASE(AM_FilePath_hasparent) {
    path p("");
    BOOST_CHECK(!p.has_parent_path());
    path p2("foo");
    // A lone relative name and the root both have no parent, while "/foo" has the root as its
    // parent.
    BOOST_CHECK(!p2.has_parent_path());
    path p3("/");
    BOOST_CHECK(!p3.has_parent_path());
    path p4("/foo");
    BOOST_CHECK(p4.has_parent_path());
}

BOOST_AUTO_TEST_CASE(AM_FilePath_getNumSegments) {
    // The root is counted, so "/one" gives 2: "/" and "one".
    BOOST_CHECK_EQUAL(path("/one").getNumSegments(), 2);
    BOOST_CHECK_EQUAL(path("/one/two").getNumSegments(), 3);
    BOOST_CHECK_EQUAL(path("/").getNumSegments(), 1);
    BOOST_CHECK_EQUAL(path("").getNumSegments(), 0);
}

BOOST_AUTO_TEST_CASE(AM_FilePath_getSubSegments) {
    path p("/one/two/three");
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 0), path(""));
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 1), path("/"));
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 2), path("/one"));
    BOOST_CHECK_EQUAL(p.getSubSegments(0, 3), path("/one/two"));
    // The arguments are a start segment and a count, not a start and an end. With segments "/",
    // "one", "two", "three", (1, 2) below gives "one/two", and a count of 0 gives the empty path
    // from any start tested.
    BOOST_CHECK_EQUAL(p.getSubSegments(1, 0), path(""));
    BOOST_CHECK_EQUAL(p.getSubSegments(1, 1), path("one"));
    BOOST_CHECK_EQUAL(p.getSubSegments(1, 2), path("one/two"));
}

BOOST_AUTO_TEST_CASE(AM_FilePath_iterator) {
    path p("/test/fest.ext");
    path::iterator begin = p.begin();
    // The root comes out first as its own segment, so this path takes three steps to reach end(),
    // one more than the same path without the slash.
    BOOST_CHECK_EQUAL((*begin).c_str('/'), "/");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK_EQUAL((*begin).c_str(), "test");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK_EQUAL((*begin).c_str(), "fest.ext");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK(begin == p.end());
}

BOOST_AUTO_TEST_CASE(AM_FilePath_iterator_noslash) {
    path p("test/fest.ext");
    path::iterator begin = p.begin();
    BOOST_CHECK_EQUAL((*begin).c_str(), "test");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK_EQUAL((*begin).c_str(), "fest.ext");
    BOOST_CHECK(begin != p.end());
    ++begin;
    BOOST_CHECK(begin == p.end());
}

BOOST_AUTO_TEST_CASE(AM_FilePath_parents) {
    path p("/test/fest.ext");
    path pFile = p.filename();
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/fest.ext");
    BOOST_CHECK_EQUAL(p.has_parent_path(), true);
    BOOST_CHECK_EQUAL(pFile.c_str(), "fest.ext");
    path parent = p.parent_path();
    path parentFile = parent.filename();
    BOOST_CHECK_EQUAL(parent.c_str('/'), "/test");
    BOOST_CHECK_EQUAL(parent.has_parent_path(), true);
    BOOST_CHECK_EQUAL(parentFile.c_str(), "test");
    path grandparent = parent.parent_path();
    path grandparentFile = grandparent.filename();
    // Climbing ends at the root, whose filename is "/" again rather than empty. A loop that walks
    // upwards therefore has to stop on has_parent_path.
    BOOST_CHECK_EQUAL(grandparent.c_str('/'), "/");
    BOOST_CHECK_EQUAL(grandparent.has_parent_path(), false);
    BOOST_CHECK_EQUAL(grandparentFile.c_str('/'), "/");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_backslashes) {
    path p("\\test\\fest.ext");
    BOOST_CHECK_EQUAL(p.c_str('\\'), "\\test\\fest.ext");
    path p2("\\");
    BOOST_CHECK_EQUAL(p2.c_str('\\'), "\\");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_parents_doubleslashes) {
    path p("/test//fest.ext");
    // The doubled slash is kept in the text, yet it adds no empty segment: the parent is "/test"
    // with both slashes gone.
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test//fest.ext");
    BOOST_CHECK_EQUAL(p.has_parent_path(), true);
    path pFile = p.filename();
    BOOST_CHECK_EQUAL(pFile.c_str(), "fest.ext");
    path parent = p.parent_path();
    path parentFile = parent.filename();
    BOOST_CHECK_EQUAL(parent.c_str('/'), "/test");
    BOOST_CHECK_EQUAL(parent.has_parent_path(), true);
    BOOST_CHECK_EQUAL(parentFile.c_str(), "test");
    path grandparent = parent.parent_path();
    path grandparentFile = grandparent.filename();
    BOOST_CHECK_EQUAL(grandparent.c_str('/'), "/");
    BOOST_CHECK_EQUAL(grandparent.has_parent_path(), false);
    BOOST_CHECK_EQUAL(grandparentFile.c_str('/'), "/");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_concat) {
    path p("/test");
    p /= path("foo.ext");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext");
    // Appending the empty path adds no separator, so the text does not gain a trailing slash.
    p /= path("");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext");
    p /= path("/");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext/");
    // Slashes are not collapsed: each appended "/" adds exactly one, which leaves two at the end.
    p /= path("/");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext//");
    // The operator returns a new path and leaves p alone. As p already ends in a slash, "bar" is
    // joined without another.
    path p2 = p / path("bar");
    BOOST_CHECK_EQUAL(p.c_str('/'), "/test/foo.ext//");
    BOOST_CHECK_EQUAL(p2.c_str('/'), "/test/foo.ext//bar");
    // Without an argument the text is expected with backslashes, and the doubled separator
    // survives the conversion.
    BOOST_CHECK_EQUAL(p2.c_str(), "\\test\\foo.ext\\\\bar");

    path p3("test");
    path p4("test2");
    p3 /= p4;
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test/test2");
    BOOST_CHECK_EQUAL(p4.c_str(), "test2");
    // After the assignment both paths hold "test2", and appending to p3 must not change p4.
    p3 = p4;
    p3 /= p4;
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test2/test2");
    // Asking again with the same separator must give the same text.
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test2/test2");
    BOOST_CHECK_EQUAL(p4.c_str(), "test2");
    {
        // A copy owns its narrow buffer: destroying it leaves p3's text intact.
        path copy(p3);
    }
    BOOST_CHECK_EQUAL(p3.c_str('/'), "test2/test2");
}

BOOST_AUTO_TEST_CASE(AM_FilePath_concat_toempty) {
    path p("");
    // Joining onto an empty path adds no leading separator, which would turn the relative name
    // into an absolute path.
    p /= path("Test.kpr");
    BOOST_CHECK_EQUAL(p.c_str(), "Test.kpr");
}
