#pragma once
// Golden images for pixel tests. A surface (R, G, B, A bytes, premultiplied, rows top-down,
// stride width × 4) is compared with tests/fixtures/gui/<name>.png. The PNG holds the surface's
// bytes as they are (premultiplied), so a comparison is byte against byte.
//
// A missing golden is written from the surface and the check passes, unless the environment
// variable CI is set: there a missing golden is a failure. On a mismatch the surface is written
// as <output>/<name>.actual.png beside <name>.diff.png (per channel |actual - golden| × 16,
// opaque) in the build folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct GoldenCheck {
    // Largest accepted difference per channel, in byte steps.
    int tolerance = 0;
    std::filesystem::path goldenFolder = defaultGoldenFolder();
    std::filesystem::path outputFolder = defaultOutputFolder();

    static std::filesystem::path defaultGoldenFolder();
    static std::filesystem::path defaultOutputFolder();
};

struct PngPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width × height × 4, rows top-down
};

// 8-bit RGBA PNG; false with a reason in outError when it cannot be written or read.
bool writePngRGBA(const std::filesystem::path &inPath, const uint8_t *inPixels, int inWidth, int inHeight,
                  std::string *outError = nullptr);
bool readPngRGBA(const std::filesystem::path &inPath, PngPixels &outPixels, std::string *outError = nullptr);

::testing::AssertionResult matchesGolden(const std::string &inName, const uint8_t *inPixels, int inWidth,
                                         int inHeight, const GoldenCheck &inCheck = {});

// Any surface with getBuffer, getWidth and getHeight (the drawing contexts).
template <class Surface>
::testing::AssertionResult matchesGolden(const std::string &inName, Surface &inSurface,
                                         const GoldenCheck &inCheck = {}) {
    return matchesGolden(inName, reinterpret_cast<const uint8_t *>(inSurface.getBuffer()),
                         inSurface.getWidth(), inSurface.getHeight(), inCheck);
}
