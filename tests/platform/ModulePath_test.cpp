#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ModulePath.h"

using namespace AM_Platform;

// The core library is linked into this test program, so the module is the program itself.
TEST(ModulePath, IsThisProgram) {
    const std::string path = modulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

TEST(ModulePath, OverrideStandsTheLibraryElsewhere) {
    overrideModulePath("/somewhere/Kestrel2.so");
    EXPECT_EQ(modulePath(), "/somewhere/Kestrel2.so");
    overrideModulePath("");
    EXPECT_EQ(modulePath(), std::filesystem::canonical("/proc/self/exe").string());
}
