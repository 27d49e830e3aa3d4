// The editor's stored paths: a path set from its own stored text, and a path cleared.

#include "gui/AM_EditorPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EditorPaths, APathSetFromItsOwnTextKeepsIt) {
    // The stored text is the one given: replacing it must not free it before it is copied.
    const std::string longText(300, 'p'); // beyond any small-string buffer
    for (const std::string &text : {std::string("C:\\Data\\Scripts\\"), longText}) {
        AM_EditorPaths paths;
        paths.setPath(AM_EditorPaths::kScriptsPath, text.c_str());
        paths.setPath(AM_EditorPaths::kScriptsPath, paths.getPath(AM_EditorPaths::kScriptsPath));
        ASSERT_NE(paths.getPath(AM_EditorPaths::kScriptsPath), nullptr);
        EXPECT_EQ(std::string(paths.getPath(AM_EditorPaths::kScriptsPath)), text);
    }
}

TEST(EditorPaths, NullClearsOnlyThatPath) {
    AM_EditorPaths paths;
    paths.setPath(AM_EditorPaths::kImagesPath, "images");
    paths.setPath(AM_EditorPaths::kFontsPath, "fonts");
    paths.setPath(AM_EditorPaths::kImagesPath, nullptr);
    EXPECT_EQ(paths.getPath(AM_EditorPaths::kImagesPath), nullptr);
    EXPECT_STREQ(paths.getPath(AM_EditorPaths::kFontsPath), "fonts");
}

} // namespace
