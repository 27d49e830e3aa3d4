#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/NativePath.h"

namespace {

using namespace AM_Platform;

TEST(NativePath, TurnsBackslashesIntoSlashesForTheSystem) {
    EXPECT_EQ(toNativePath(u"\\home\\user\\Kestrel2.data\\"), "/home/user/Kestrel2.data/");
    EXPECT_EQ(toNativePath(u"\\Caf\u00E9\\\u20AC.kpr"), "/Caf\xC3\xA9/\xE2\x82\xAC.kpr");
    EXPECT_EQ(toNativePath(static_cast<const char16_t *>(nullptr)), "");
    EXPECT_EQ(toNativeSeparators("a\\b/c"), "a/b/c");
}

TEST(NativePath, TurnsSystemNamesIntoTheProductForm) {
    EXPECT_EQ(fromNativePath("/tmp/x/Caf\xC3\xA9.kpr"), u"\\tmp\\x\\Caf\u00E9.kpr");
    // A name in a Windows code page still arrives as readable text.
    EXPECT_EQ(fromNativePath("/presets/caf\xE9"), u"\\presets\\caf\u00E9");
    EXPECT_EQ(fromNativeSeparators("/a/b"), "\\a\\b");
}

// To the system a backslash is a character of a name: the product's form and the native text keep
// it as U+F05C, so it never turns into a separator, and the system call gets its byte back.
TEST(NativePath, ABackslashOfANameStaysInItsName) {
    EXPECT_EQ(fromNativePath("/p/..\\..\\x.kpr"), u"\\p\\..\uF05C..\uF05Cx.kpr");
    EXPECT_EQ(fromNativeSeparators("/p/a\\b"), std::string("\\p\\a") + "\xEF\x81\x9C" + "b");
    EXPECT_EQ(toNativePath(u"\\p\\a\uF05Cb"), std::string("/p/a") + "\xEF\x81\x9C" + "b");
    EXPECT_EQ(toSystemPath(std::string("\\p/a") + "\xEF\x81\x9C" + "b"), "/p/a\\b");
    for (const char *native : {"/p/..\\..\\x.kpr", "/a\\/\\b\\", "\\", "/Caf\xC3\xA9\\\xE2\x82\xAC"}) {
        SCOPED_TRACE(native);
        const std::u16string product = fromNativePath(native);
        EXPECT_EQ(std::count(product.begin(), product.end(), u'\\'),
                  std::count(native, native + std::strlen(native), '/'));
        EXPECT_EQ(toSystemPath(toNativePath(product)), native);
        EXPECT_EQ(toSystemPath(toNativeSeparators(fromNativeSeparators(native))), native);
        EXPECT_EQ(toSystemPath(fromNativeSeparators(native)), native);
    }
}

} // namespace
