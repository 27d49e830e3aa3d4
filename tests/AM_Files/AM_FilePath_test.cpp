/*
 * Pins down how AM_FilePath turns text into its stored form, splits it into segments, finds
 * parents, names, extensions, prefixes and relative remainders, and joins paths. Larger groups are
 * tables fed to a parameterised test, each with a stream operator that labels failing cases;
 * single tests cover iterators, copies and joins. Paths are stored with backslashes, and c_str
 * takes the separator wanted in the narrow text, so expected values are often written with
 * slashes. Building a path from text normalises it, whereas joining and copying do not, and
 * several expectations depend on that difference.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AM_Files/AM_FilePath.h"

namespace amfilepathtest {

namespace {

using path = AM_FilePath;

// Copies the text into a std::string, so a temporary such as the result of parent_path() can be
// passed without leaving a dangling pointer.
std::string slashed(const AM_FilePath &inPath) {
    return inPath.c_str('/');
}

// Walks from begin() to end() and copies each segment's text before the iterator moves on. The
// root appears as a segment of its own, "/".
std::vector<std::string> segmentsOf(const AM_FilePath &inPath) {
    std::vector<std::string> out;
    for (AM_FilePath::iterator it = inPath.begin(); it != inPath.end(); ++it)
        out.push_back((*it).c_str('/'));
    return out;
}

// --- normal form --------------------------------------------------------------------

struct NormalCase {
    const char *input;
    const char *stored; // with backslashes, as c_str() gives it
};

// The quotes keep the empty input visible in a failure report.
std::ostream &operator<<(std::ostream &out, const NormalCase &c) {
    return out << '"' << c.input << '"';
}

class FilePathNormalForm : public ::testing::TestWithParam<NormalCase> {};

TEST_P(FilePathNormalForm, StoresBackslashesWithoutTrailingSeparators) {
    const NormalCase c = GetParam();
    EXPECT_STREQ(path(c.input).c_str(), c.stored);
}

// Trailing separators go, but a path made of nothing else keeps one, so "//" becomes "\" and stays
// a root. Doubled separators in the middle are kept: "/test//fest.ext" is stored with both. Only
// the ends are trimmed, so stored text may differ between paths that have the same segments.
INSTANTIATE_TEST_SUITE_P(Table, FilePathNormalForm,
                         ::testing::Values(NormalCase{"", ""}, NormalCase{"/", "\\"}, NormalCase{"\\", "\\"},
                                           NormalCase{"//", "\\"}, NormalCase{"\\\\", "\\"},
                                           NormalCase{"/test/fest.ext", "\\test\\fest.ext"},
                                           NormalCase{"test/fest.ext", "test\\fest.ext"},
                                           NormalCase{"\\test\\fest.ext", "\\test\\fest.ext"},
                                           NormalCase{"/test//fest.ext", "\\test\\\\fest.ext"},
                                           NormalCase{"/path/", "\\path"}, NormalCase{"/path///", "\\path"},
                                           NormalCase{"a/", "a"}, NormalCase{"Test.kpr", "Test.kpr"},
                                           NormalCase{"mixed\\and/slashes/", "mixed\\and\\slashes"}));

// Each text type must pass through the same normalisation: the AM_String "/a/b/" loses its
// trailing slash just as narrow text does.
TEST(FilePath, WideAndNarrowConstructorsAgree) {
    EXPECT_EQ(path(L"/patches/default.kpr"), path("/patches/default.kpr"));
    EXPECT_EQ(path(u"/patches/default.kpr"), path("\\patches\\default.kpr"));
    EXPECT_EQ(path(AM_String("/a/b/")), path("/a/b"));
}

TEST(FilePath, NarrowCopyUsesTheRequestedSeparator) {
    path p("/test/fest.ext");
    EXPECT_STREQ(p.c_str('/'), "/test/fest.ext");
    // Asks the same object again with the other separator, so narrow text kept from the first call
    // must not be returned here.
    EXPECT_STREQ(p.c_str(), "\\test\\fest.ext");
    EXPECT_STREQ(path("/").c_str('/'), "/");
    EXPECT_STREQ(path("\\").c_str('\\'), "\\");
}

TEST(FilePath, NonAsciiNamesRoundTripThroughTheNarrowCopy) {
    // The names hold UTF-8 sequences of two and three bytes, so the narrow text has more bytes
    // than characters; a copy sized by character count would cut it short.
    path p("/Presets/Caf\xC3\xA9/\xE2\x82\xAC.kpr");
    EXPECT_STREQ(p.c_str('/'), "/Presets/Caf\xC3\xA9/\xE2\x82\xAC.kpr");
    EXPECT_STREQ(p.filename().c_str(), "\xE2\x82\xAC.kpr");
}

// --- segments -----------------------------------------------------------------------

struct SegmentCase {
    const char *input;
    // The expected segments in order, with the root written as "/" and the others without
    // separators.
    std::vector<std::string> segments;
};

std::ostream &operator<<(std::ostream &out, const SegmentCase &c) {
    return out << '"' << c.input << '"';
}

class FilePathSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(FilePathSegments, IteratesRootThenNamedSegments) {
    const SegmentCase c = GetParam();
    path p(c.input);
    EXPECT_EQ(segmentsOf(p), c.segments);
    // getNumSegments must agree with the iteration, root included, because callers may use it as
    // the bound for segment indexes.
    EXPECT_EQ(p.getNumSegments(), int(c.segments.size()));
}

// Repeated separators yield no empty segments: "/test//fest.ext" has three, and "///deep" has the
// root and "deep". The empty path has none at all, unlike "/", which has one.
INSTANTIATE_TEST_SUITE_P(Table, FilePathSegments,
                         ::testing::Values(SegmentCase{"", {}}, SegmentCase{"/", {"/"}},
                                           SegmentCase{"/one", {"/", "one"}},
                                           SegmentCase{"/one/two", {"/", "one", "two"}},
                                           SegmentCase{"one/two", {"one", "two"}},
                                           SegmentCase{"/test/fest.ext", {"/", "test", "fest.ext"}},
                                           SegmentCase{"test/fest.ext", {"test", "fest.ext"}},
                                           SegmentCase{"/test//fest.ext", {"/", "test", "fest.ext"}},
                                           SegmentCase{"///deep", {"/", "deep"}}));

// A loop over an empty path must not run even once, so there is no empty segment to dereference.
TEST(FilePath, EmptyPathBeginsAtItsEnd) {
    path p("");
    EXPECT_TRUE(p.begin() == p.end());
}

// Equality takes in which path object an iterator belongs to, not just its position or the text.
// An iterator must therefore be compared with the end() of the same object; a loop against the
// end() of a copy would not stop.
TEST(FilePath, IteratorsOfDifferentPathsDiffer) {
    path a("/x"), b("/x");
    EXPECT_TRUE(a.begin() != b.begin());
    EXPECT_TRUE(a.end() != b.end());
}

TEST(FilePath, AdvancingPastTheEndStaysAtTheEnd) {
    path p("one");
    AM_FilePath::iterator it = p.begin();
    ++it;
    ASSERT_TRUE(it == p.end());
    // Advancing at the end has no effect, so one increment too many does not run beyond the text.
    ++it;
    EXPECT_TRUE(it == p.end());
}

// first is a segment index in which a leading root counts as 0, and count is an upper limit on the
// segments taken.
struct SubCase {
    int first, count;
    const char *expected;
};

std::ostream &operator<<(std::ostream &out, const SubCase &c) {
    return out << c.first << ',' << c.count;
}

class FilePathSubSegments : public ::testing::TestWithParam<SubCase> {};

TEST_P(FilePathSubSegments, JoinsTheChosenSegments) {
    const SubCase c = GetParam();
    EXPECT_EQ(path("/one/two/three").getSubSegments(c.first, c.count), path(c.expected));
}

// "/one/two/three" has four segments, at indexes 0 to 3. Starting at 0 keeps the result rooted, so
// {0, 2} gives "/one", while {1, 2} leaves the root out and gives the relative "one/two". A count
// that is too large is cut, as {2, 9} gives "two/three", and a start at 4 gives the empty path.
INSTANTIATE_TEST_SUITE_P(Table, FilePathSubSegments,
                         ::testing::Values(SubCase{0, 0, ""}, SubCase{0, 1, "/"}, SubCase{0, 2, "/one"},
                                           SubCase{0, 3, "/one/two"}, SubCase{0, 4, "/one/two/three"},
                                           SubCase{1, 0, ""}, SubCase{1, 1, "one"}, SubCase{1, 2, "one/two"},
                                           SubCase{2, 9, "two/three"}, SubCase{4, 1, ""}));

// --- parents, file names, extensions --------------------------------------------------

struct ParentCase {
    const char *input;
    const char *parent;   // slashed
    const char *filename; // slashed
    bool hasParent;
};

std::ostream &operator<<(std::ostream &out, const ParentCase &c) {
    return out << '"' << c.input << '"';
}

class FilePathParents : public ::testing::TestWithParam<ParentCase> {};

// Checks has_parent_path separately from parent_path, because the two do not agree for relative
// paths.
TEST_P(FilePathParents, SplitsIntoParentAndFileName) {
    const ParentCase c = GetParam();
    path p(c.input);
    EXPECT_EQ(slashed(p.parent_path()), c.parent);
    EXPECT_EQ(slashed(p.filename()), c.filename);
    EXPECT_EQ(p.has_parent_path(), c.hasParent);
}

// The run of separators between parent and name is dropped from both, so "/test//fest.ext" splits
// into "/test" and "fest.ext". The root has no parent and is its own file name. For "a/b/c"
// parent_path gives "a/b" although has_parent_path is false, so a caller that tests the flag first
// will not climb a relative path.
INSTANTIATE_TEST_SUITE_P(Table, FilePathParents,
                         ::testing::Values(ParentCase{"/test/fest.ext", "/test", "fest.ext", true},
                                           ParentCase{"/test//fest.ext", "/test", "fest.ext", true},
                                           ParentCase{"/test", "/", "test", true},
                                           ParentCase{"/", "", "/", false},
                                           ParentCase{"test", "", "test", false},
                                           ParentCase{"", "", "", false}, ParentCase{"foo", "", "foo", false},
                                           ParentCase{"a/b/c", "a/b", "c", false}));

// Climbs from "/test/fest.ext" to "/test" and then to "/", where has_parent_path turns false. That
// is what ends a loop climbing a rooted path.
TEST(FilePath, WalksUpToTheRoot) {
    path p("/test/fest.ext");
    path parent = p.parent_path();
    path grandparent = parent.parent_path();
    EXPECT_STREQ(grandparent.c_str('/'), "/");
    EXPECT_FALSE(grandparent.has_parent_path());
    EXPECT_STREQ(grandparent.filename().c_str('/'), "/");
}

struct ExtensionCase {
    const char *input;
    const char *extension;
};

std::ostream &operator<<(std::ostream &out, const ExtensionCase &c) {
    return out << '"' << c.input << '"';
}

class FilePathExtension : public ::testing::TestWithParam<ExtensionCase> {};

// The extension comes back without its dot, so callers compare with "kpr" and not ".kpr".
TEST_P(FilePathExtension, TakesTheTextAfterTheLastDot) {
    const ExtensionCase c = GetParam();
    EXPECT_STREQ(path(c.input).extension().c_str('/'), c.extension);
}

// Only the last dot counts, so "a.b.tun" gives "tun", and a leading dot counts as well, so
// ".hidden" gives "hidden". "noext" and "trailing." both give empty text, so the result does not
// tell whether there was a dot.
INSTANTIATE_TEST_SUITE_P(Table, FilePathExtension,
                         ::testing::Values(ExtensionCase{"/patches/default.kpr", "kpr"},
                                           ExtensionCase{"a.b.tun", "tun"}, ExtensionCase{"noext", ""},
                                           ExtensionCase{"trailing.", ""}, ExtensionCase{".hidden", "hidden"},
                                           // separators after the dot are not looked at
                                           ExtensionCase{"/dir.d/file", "d/file"}));

// --- prefixes and relative paths --------------------------------------------------------

struct PrefixCase {
    // Tried against the fixed path "/path/with/prefix".
    const char *prefix;
    bool expected;
};

std::ostream &operator<<(std::ostream &out, const PrefixCase &c) {
    return out << '"' << c.prefix << '"';
}

class FilePathPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(FilePathPrefix, MatchesWholeLeadingSegments) {
    const PrefixCase c = GetParam();
    EXPECT_EQ(path("/path/with/prefix").hasPrefix(path(c.prefix)), c.expected) << c.prefix;
}

// Segments must match whole, so "/pa" is no prefix of "/path/...", and the root is a segment too,
// so "path" without it fails. "/path/" matches because its trailing slash is gone once the path is
// built. The empty path is a prefix, and so is the path itself.
INSTANTIATE_TEST_SUITE_P(Table, FilePathPrefix,
                         ::testing::Values(PrefixCase{"/path/with/prefix", true},
                                           PrefixCase{"/path/with", true}, PrefixCase{"/path/", true},
                                           PrefixCase{"/path", true}, PrefixCase{"/", true},
                                           PrefixCase{"", true}, PrefixCase{"/not_path/", false},
                                           PrefixCase{"/path/not_with/", false},
                                           PrefixCase{"/path/not_with/prefix", false},
                                           PrefixCase{"/path/with/prefix/too_long", false},
                                           PrefixCase{"/pa", false}, PrefixCase{"path", false}));

// Relative paths follow a narrower rule than rooted ones: "a" is not accepted as a prefix of
// "a/b", whereas "/path" is accepted for "/path/with/prefix".
TEST(FilePath, RelativePathsHaveOnlyTheEmptyPrefixAndThemselves) {
    EXPECT_TRUE(path("a/b").hasPrefix(path("")));
    EXPECT_TRUE(path("a/b").hasPrefix(path("a/b")));
    EXPECT_FALSE(path("a/b").hasPrefix(path("a")));
}

struct RelativeCase {
    const char *prefix, *input, *expected;
};

std::ostream &operator<<(std::ostream &out, const RelativeCase &c) {
    return out << '"' << c.prefix << "\" \"" << c.input << '"';
}

class FilePathRelative : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(FilePathRelative, DropsThePrefixSegments) {
    const RelativeCase c = GetParam();
    // The prefix comes first and the full path second; swapping two arguments of the same type
    // would still compile.
    EXPECT_EQ(AM_FilePath::relativeTo(path(c.prefix), path(c.input)), path(c.expected));
}

// Taking off a rooted prefix leaves a relative path: "/a/b" from "/a/b/c/d" gives "c/d", and "/"
// takes only the root. Equal paths leave the empty path. An empty prefix removes nothing, so
// "/data/x" stays rooted.
INSTANTIATE_TEST_SUITE_P(Table, FilePathRelative,
                         ::testing::Values(RelativeCase{"/patches", "/patches/default.kpr", "default.kpr"},
                                           RelativeCase{"/patches", "/patches", ""},
                                           RelativeCase{"/", "/support/a/b.txt", "support/a/b.txt"},
                                           RelativeCase{"", "/data/x", "/data/x"},
                                           RelativeCase{"/a/b", "/a/b/c/d", "c/d"}));

// --- joining, assignment and copies -----------------------------------------------------

TEST(FilePath, JoinsWithOneSeparatorAndNeverRemovesOne) {
    path p("/test");
    p /= path("foo.ext");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext");
    // Joining an empty path changes nothing; adding a separator here would leave a trailing one.
    p /= path("");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext");
    // The right side is itself a separator, so exactly one is added and none is inserted in front
    // of it. Joining it a second time gives two, because a join never trims.
    p /= path("/");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext/");
    p /= path("/");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext//");
    // The left side already ends in separators, so "bar" follows directly. operator/ works on a
    // copy, and p stays as it was.
    path p2 = p / path("bar");
    EXPECT_STREQ(p.c_str('/'), "/test/foo.ext//");
    EXPECT_STREQ(p2.c_str('/'), "/test/foo.ext//bar");
    EXPECT_STREQ(p2.c_str(), "\\test\\foo.ext\\\\bar");
}

// A separator added after an empty left side would turn the relative "Test.kpr" into the rooted
// "\Test.kpr".
TEST(FilePath, JoiningOntoEmptyAddsNoSeparator) {
    path p("");
    p /= path("Test.kpr");
    EXPECT_STREQ(p.c_str(), "Test.kpr");
    EXPECT_STREQ((path("test") / path("test2")).c_str('/'), "test/test2");
}

TEST(FilePath, JoiningAPathOntoItselfDoublesIt) {
    path p("a/b");
    // Source and destination are the same object, so the join must not read the right side after
    // the left has begun to change: "a/b" has to become "a/b/a/b".
    p /= p;
    EXPECT_STREQ(p.c_str('/'), "a/b/a/b");
}

TEST(FilePath, AssignmentAndCopiesOwnTheirNarrowText) {
    path p3("test"), p4("test2");
    p3 /= p4;
    EXPECT_STREQ(p3.c_str('/'), "test/test2");
    // Narrow text was already requested from p3, so assignment and the join after it must both
    // make that old text invalid, or "test/test2" would come back.
    p3 = p4;
    p3 /= p4;
    // The pointer is checked before c_str is called again, so the test does not require it to
    // outlive a later call.
    const char *first = p3.c_str('/');
    EXPECT_STREQ(first, "test2/test2");
    EXPECT_STREQ(p3.c_str('/'), "test2/test2");
    EXPECT_STREQ(p4.c_str(), "test2");
    {
        // The copy asks for its own narrow text and is destroyed at the end of the block. If it
        // shared a buffer with p3, the check after the block would read freed memory.
        path copy(p3);
        EXPECT_STREQ(copy.c_str('/'), "test2/test2");
    }
    EXPECT_STREQ(p3.c_str('/'), "test2/test2");
}

TEST(FilePath, CopiesAndJoinsDoNotNormalise) {
    // A join may leave a trailing separator; a copy keeps it, a new path from text drops it.
    path joined = path("/a") / path("/");
    EXPECT_STREQ(path(joined).c_str('/'), "/a/");
    // Passing through text normalises again: the joined path gives "\a\", and the path built from
    // that drops the last separator. Rebuilding a path from its c_str() is therefore not the same
    // as copying it.
    EXPECT_STREQ(path(joined.c_str()).c_str('/'), "/a");
}

} // namespace

} // namespace amfilepathtest
