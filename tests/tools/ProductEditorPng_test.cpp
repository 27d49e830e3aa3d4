// Each edition's editor as kestrel2_editor_png renders it from the build's data folder
// (Kestrel2.data/Data beside the library), at GUI scales 1 and 2, against its golden image
// tests/fixtures/gui/product_editor_<edition>_<scale>.png within 2 steps a channel. The window
// tests open the same editors in X windows and compare them with the scale-1 goldens.
//
// When the shipped GUI scripts change, the goldens are made again with
//   KESTREL_UPDATE_EDITOR_GOLDENS=1 ./build-asan/tests/test_tools --gtest_filter='*ProductEditorPng*'
// (then look at the PNGs before committing them).
#include "support/GoldenImage.h"
#include "support/TempFolder.h"

#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

} // namespace

} // namespace producteditorpngtest
