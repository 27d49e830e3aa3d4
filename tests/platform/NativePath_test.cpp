#include <gtest/gtest.h>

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

} // namespace
