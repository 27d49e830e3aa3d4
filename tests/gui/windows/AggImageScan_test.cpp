// The scan of image folders into bitmap graphics, over temporary trees written here: themes,
// "Animations" folders as multi-frame graphics, the theme-named folders, a second load, a folder
// link back up, a deep tree and a file that is no PNG.

#include "gui/windows/AggViewManRig.h"

#include "gui/AM_Graphic.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace aggrig;
namespace fs = std::filesystem;

namespace {

// A small opaque PNG written by libpng.
void png(const TempFolder &inFolder, const std::string &inRelative) {
    fs::create_directories((inFolder.path() / inRelative).parent_path());
    ASSERT_TRUE(writePng(inFolder.file(inRelative), rgbaSpec(2, 2, std::vector<uint8_t>(16, 200))));
}

// The names of the graphics in the manager's list (frames of multi-frame graphics are not).
std::vector<std::string> listed(AM_ViewMan &inViewMan, int32_t inTheme) {
    std::vector<std::string> names;
    for (AM_Tree *node = inViewMan.getRegistry().getGraphics(); node; node = node->getNextSibling())
        if (auto *graphic = dynamic_cast<AM_Graphic *>(node); graphic && graphic->getKey() == inTheme)
            names.emplace_back(graphic->getName());
    return names;
}

bool has(const std::vector<std::string> &inNames, const std::string &inName) {
    return std::find(inNames.begin(), inNames.end(), inName) != inNames.end();
}

class AggImageScan : public ::testing::Test {
  protected:
    void SetUp() override {
        editor.viewMan->getScripts().addScript("A/Scripts/Kestrel2.txt", "ThemeA", 1, 0);
        editor.viewMan->getScripts().addScript("B/Scripts/Kestrel2.txt", "ThemeB", 2, 0);
        editor.viewMan->getOptions().setCurrentTheme(1);
    }
    std::string folder(const std::string &inRelative) const { return layerFolder(tmp.file(inRelative)); }
    TempFolder tmp;
    HeadlessEditor editor;
};

TEST_F(AggImageScan, FilesFoldersAnimationsAndTheThemesOwnFolders) {
    png(tmp, "A/Images/background.png");
    png(tmp, "A/Images/abc.png");   // 7 characters: taken
    png(tmp, "A/Images/UPPER.PNG"); // the extension is case-sensitive
    tmp.write("A/Images/notes.txt", "no picture");
    png(tmp, "A/Images/Controls/knob.png");
    png(tmp, "A/Images/Controls/ThemeA/knobA.png");       // named like the current theme: taken
    png(tmp, "A/Images/Controls/ThemeB/knobB.png");       // another theme's: left out
    png(tmp, "A/Images/Controls/ThemeB/Deeper/deep.png"); // below it: taken again
    png(tmp, "A/Images/Controls/zeta.png");               // after the left-out folder: taken
    png(tmp, "A/Images/Icons/icon.png");
    for (const char *frame : {"f03.png", "f01.png", "f02.png"})
        png(tmp, std::string("A/Images/Animations/Spin/") + frame);
    png(tmp, "A/Images/Animations/Blink/b1.png");

    editor.viewMan->loadImageFolder(folder("A/Images").c_str(), 1);
    const std::vector<std::string> names = listed(*editor.viewMan, 1);
    for (const char *name : {"background", "abc", "knob", "knobA", "deep", "zeta", "icon", "Spin", "Blink"})
        EXPECT_TRUE(has(names, name)) << name;
    for (const char *name : {"UPPER", "knobB", "f01", "b1", "notes"})
        EXPECT_FALSE(has(names, name)) << name;

    auto *spin =
        dynamic_cast<AM_MultiFrameGraphic *>(editor.viewMan->getRegistry().findGraphicInTheme("Spin", 1));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->getFrameCount(), 3);
    EXPECT_EQ(spin->getPathId(), 4);                                          // "Animations"
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("knob", 1)->getPathId(), 2); // "Controls"
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("icon", 1)->getPathId(), 5); // "Icons"
    // After a sub-folder a folder's own files keep its path: "background" lies in the top folder.
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("background", 1)->getPathId(), 0);
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("zeta", 1)->getPathId(), 2);
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("knob", 0), nullptr);
}

TEST_F(AggImageScan, TwoThemesAndASecondLoadOfTheSameFolder) {
    png(tmp, "A/Images/knob.png");
    png(tmp, "B/Images/knob.png");
    png(tmp, "B/Images/Panes/Other/skip.png"); // the last folder leaves the switch off
    editor.viewMan->loadImageFolder(folder("A/Images").c_str(), 1);
    editor.viewMan->loadImageFolder(folder("B/Images").c_str(), 2);
    AM_Graphic *first = editor.viewMan->getRegistry().findGraphicInTheme("knob", 1);
    AM_Graphic *second = editor.viewMan->getRegistry().findGraphicInTheme("knob", 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(editor.viewMan->getRegistry().findGraphicInTheme("skip", 2), nullptr);

    // Every load starts with the switch on: a new file at the top of B is taken, and no file
    // gets a second graphic.
    png(tmp, "B/Images/later.png");
    editor.viewMan->loadImageFolder(folder("B/Images").c_str(), 2);
    EXPECT_NE(editor.viewMan->getRegistry().findGraphicInTheme("later", 2), nullptr);
    const std::vector<std::string> names = listed(*editor.viewMan, 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "knob"), 1);
}

TEST_F(AggImageScan, ALinkBackUpIsNotEnteredAndDepthStopsAtSixteen) {
    png(tmp, "A/Images/top.png");
    fs::create_directory_symlink(tmp.path() / "A/Images", tmp.path() / "A/Images/Loop");
    std::string deep = "A/Images/Deep/ThemeA"; // levels 2 and 3; the theme's name keeps the switch on
    for (int level = 4; level <= 18; ++level) {
        deep += "/level" + std::to_string(level); // names of 3 characters or fewer are passed over
        png(tmp, deep + "/at" + std::to_string(level) + ".png");
    }
    LogCapture log;
    editor.viewMan->loadImageFolder(folder("A/Images").c_str(), 1);
    const std::vector<std::string> names = listed(*editor.viewMan, 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "top"), 1);
    EXPECT_TRUE(has(names, "at16"));
    EXPECT_FALSE(has(names, "at17"));
    EXPECT_TRUE(log.contains("Loop not entered"));
}

TEST_F(AggImageScan, AFileThatIsNoPngIsSkippedAndTheScanGoesOn) {
    tmp.write("A/Images/broken.png", std::string("\x89PNG\r\n\x1A\n", 8) + "not really");
    png(tmp, "A/Images/fine.png");
    LogCapture log;
    editor.viewMan->loadImageFolder(folder("A/Images").c_str(), 1);
    const std::vector<std::string> names = listed(*editor.viewMan, 1);
    EXPECT_FALSE(has(names, "broken"));
    EXPECT_TRUE(has(names, "fine"));
    EXPECT_TRUE(log.contains("broken.png skipped"));
}

// A few kilobytes may claim a 16384 x 16384 image (1 GiB of pixels): the scan refuses it from its
// header, says why, and goes on.
TEST_F(AggImageScan, AnImageAboveTheSizeLimitIsSkippedWithItsSize) {
    tmp.write("A/Images/huge.png", pngClaiming(16384, 16384, 1));
    png(tmp, "A/Images/fine.png");
    LogCapture log;
    editor.viewMan->loadImageFolder(folder("A/Images").c_str(), 1);
    const std::vector<std::string> names = listed(*editor.viewMan, 1);
    EXPECT_FALSE(has(names, "huge"));
    EXPECT_TRUE(has(names, "fine"));
    EXPECT_TRUE(log.contains("huge.png skipped: 16384 x 16384 pixels is more than a theme image may have"));
}

TEST_F(AggImageScan, WithoutAFolderTheImagesPathAndWithoutThatNothing) {
    png(tmp, "Data/Images/fromPath.png");
    editor.viewMan->loadImageFolder(nullptr, 0);
    EXPECT_EQ(editor.viewMan->getRegistry().getGraphics(), nullptr);
    editor.viewMan->getPaths().setPath(AM_EditorPaths::kImagesPath, folder("Data/Images").c_str());
    editor.viewMan->loadImageFolder(nullptr, 0);
    EXPECT_NE(editor.viewMan->getRegistry().findGraphicInTheme("fromPath", 0), nullptr);
    editor.viewMan->loadImageFolder(folder("Missing").c_str(), 0); // nothing, no harm
}

} // namespace
