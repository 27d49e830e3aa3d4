// Each edition's editor as kestrel2_editor_png renders it from the build's data folder
// (Kestrel2.data/Data beside the library), at GUI scales 1 and 2, against its golden image
// tests/fixtures/gui/product_editor_<edition>_<scale>.png within 2 steps a channel. The window
// tests open the same editors in X windows and compare them with the scale-1 goldens. Every
// further module page at scale 1, the "Pages" pane alone (the header and keyboard around it are
// the opening picture's), against product_editor_<edition>_page<N>.png.
//
// When the shipped GUI scripts change, the goldens are made again with
//   KESTREL_UPDATE_EDITOR_GOLDENS=1 ./build-asan/tests/test_tools --gtest_filter='*ProductEditorPng*'
// (then look at the PNGs before committing them; `optipng -o7` makes them smaller, losslessly).
#include "support/GoldenImage.h"
#include "support/TempFolder.h"

#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace producteditorpngtest {

namespace bp = boost::process;

namespace {

bool updatingGoldens() {
    const char *update = std::getenv("KESTREL_UPDATE_EDITOR_GOLDENS");
    return update && *update && std::string(update) != "0";
}

class ProductEditorPng : public ::testing::TestWithParam<const char *> {
  protected:
    // The tool's picture of the edition at a scale; empty when it failed (the reason is reported).
    PngPixels render(const std::string &inScale) {
        const std::string png = myFolder.file(std::string(GetParam()) + "_" + inScale + ".png");
        const std::string out = myFolder.file("stdout.txt"), err = myFolder.file("stderr.txt");
        bp::child tool(KESTREL_EDITOR_PNG_PROGRAM, bp::args({GetParam(), png, "--scale", inScale}),
                       bp::start_dir(myFolder.path().string()), bp::std_out > out, bp::std_err > err);
        tool.wait();
        PngPixels pixels;
        std::string error;
        EXPECT_EQ(tool.exit_code(), 0) << myFolder.read("stdout.txt") << myFolder.read("stderr.txt");
        if (tool.exit_code() == 0) {
            EXPECT_TRUE(readPngRGBA(png, pixels, &error)) << error;
        }
        return pixels;
    }

    TempFolder myFolder;
};

TEST_P(ProductEditorPng, EqualsItsGoldenAtScalesOneAndTwo) {
    const PngPixels one = render("1"), two = render("2");
    ASSERT_GT(one.width, 0);
    ASSERT_GT(two.width, 0);
    // The window is the design's size times the scale.
    EXPECT_NEAR(two.width, 2 * one.width, 1);
    EXPECT_NEAR(two.height, 2 * one.height, 1);
    for (const auto &[pixels, scale] : {std::pair{&one, "1"}, std::pair{&two, "2"}}) {
        const std::string name = std::string("product_editor_") + GetParam() + "_" + scale;
        if (updatingGoldens()) {
            std::string error;
            EXPECT_TRUE(writePngRGBA(GoldenCheck::defaultGoldenFolder() / (name + ".png"),
                                     pixels->rgba.data(), pixels->width, pixels->height, &error))
                << error;
        }
        EXPECT_TRUE(matchesGolden(name, pixels->rgba.data(), pixels->width, pixels->height, GoldenCheck{2}));
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, ProductEditorPng,
                         ::testing::Values("Kestrel2", "Pipit", "Kestrelize", "KRev", "KestrelVX"));

struct EditionPages {
    const char *edition;
    int pages; // the page selector's count
};

class ProductEditorPages : public ::testing::TestWithParam<EditionPages> {
  protected:
    // The tool's run on a page with the control list; its exit code.
    int render(int inPage, const std::string &inPng) {
        const std::string out = myFolder.file("stdout.txt"), err = myFolder.file("stderr.txt");
        bp::child tool(KESTREL_EDITOR_PNG_PROGRAM,
                       bp::args({GetParam().edition, inPng, "--page", std::to_string(inPage), "--controls"}),
                       bp::start_dir(myFolder.path().string()), bp::std_out > out, bp::std_err > err);
        tool.wait();
        return tool.exit_code();
    }
    // The "Pages" pane's rectangle from the control list ("control TYPE X Y W H 'NAME'").
    bool pagesRect(int &outX, int &outY, int &outW, int &outH) {
        std::istringstream lines(myFolder.read("stdout.txt"));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = " 'Pages'";
            if (line.size() < name.size() ||
                line.compare(line.size() - name.size(), name.size(), name) != 0 ||
                line.rfind("control ", 0) != 0)
                continue;
            std::istringstream fields(line.substr(8));
            std::string type;
            float x, y, w, h;
            if (fields >> type >> x >> y >> w >> h) {
                outX = int(x), outY = int(y), outW = int(w), outH = int(h);
                return true;
            }
        }
        return false;
    }

    TempFolder myFolder;
};

// The pages after the first, each the "Pages" pane cut from the window's picture.
TEST_P(ProductEditorPages, EveryFurtherPageEqualsItsGolden) {
    for (int page = 1; page < GetParam().pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string png = myFolder.file("page.png");
        ASSERT_EQ(render(page, png), 0) << myFolder.read("stdout.txt") << myFolder.read("stderr.txt");
        PngPixels window;
        std::string error;
        ASSERT_TRUE(readPngRGBA(png, window, &error)) << error;
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(pagesRect(x, y, w, h)) << "no Pages pane listed";
        ASSERT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= window.width && y + h <= window.height);
        std::vector<uint8_t> pane(size_t(w) * size_t(h) * 4);
        for (int row = 0; row < h; ++row)
            std::copy_n(window.rgba.begin() + (ptrdiff_t(y + row) * window.width + x) * 4, size_t(w) * 4,
                        pane.begin() + ptrdiff_t(row) * w * 4);
        const std::string name =
            std::string("product_editor_") + GetParam().edition + "_page" + std::to_string(page);
        if (updatingGoldens()) {
            EXPECT_TRUE(
                writePngRGBA(GoldenCheck::defaultGoldenFolder() / (name + ".png"), pane.data(), w, h, &error))
                << error;
        }
        EXPECT_TRUE(matchesGolden(name, pane.data(), w, h, GoldenCheck{2}));
    }
    // The table knows every page: the one after the last is refused.
    EXPECT_NE(render(GetParam().pages, myFolder.file("none.png")), 0);
}

INSTANTIATE_TEST_SUITE_P(Editions, ProductEditorPages,
                         ::testing::Values(EditionPages{"Kestrel2", 12}, EditionPages{"Pipit", 2},
                                           EditionPages{"Kestrelize", 8}, EditionPages{"KRev", 1},
                                           EditionPages{"KestrelVX", 1}),
                         [](const auto &inInfo) { return std::string(inInfo.param.edition); });

} // namespace

} // namespace producteditorpngtest
