// Arbitrary bytes as the editor's font file: the bytes are the font folder's Vera.ttf, and the
// drawing context's text (AGG's FreeType engine over the file read from that folder) measures and
// draws a line with it at a small size (drawn from glyphs five times larger) and a large one,
// through the native mono, native grey and outline glyph renderers, with kerning and hinting on
// and off. A font that does not load measures 0 and draws nothing; one that loads measures a
// finite width, the same each time it measures the same line; nothing reads or writes outside its
// buffers (the sanitizers watch).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/TempFolder.h"

#include "foundation/AM_LogSink.h"
#include "foundation/AM_STD.h"
#include "gui/windows/AM_AGG_Context.h"
#include "platform/NativePath.h"

namespace {

void check(bool inCondition) {
    if (!inCondition)
        std::abort();
}

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

// Accented capitals are composite glyphs in most fonts.
constexpr const char *kLine = "Kestrel 2 \xC3\x84s \xC3\xA9t\xC3\xA9 AV";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static const bool installed = (AM_STD::setLogSink(&sink), true);
    static TempFolder folder;
    (void)installed;

    folder.write("Fonts/Vera.ttf", std::string(reinterpret_cast<const char *>(inData), inSize));
    AM_AGG_Context::resetFontsForTests(); // the font is read anew, not taken from the last input's
    const std::string fonts = AM_Platform::fromNativeSeparators(folder.file("Fonts")) + "\\";
    AM_AGG_Context::setFontFolder(fonts.c_str());

    AM_AGG_Context context(96, 24);
    context.clear();
    context.beginDraw();
    struct Setting {
        int renderer;
        float size;
        bool hinting, kerning;
    };
    const Setting settings[] = {{0, 8.0f, true, true}, {1, 14.0f, false, true}, {2, 9.0f, true, false},
                                {1, 30.0f, true, true}};
    for (const Setting &s : settings) {
        context.setFontRenderer(s.renderer);
        context.setHinting(s.hinting);
        context.setKerning(s.kerning);
        context.setFontSize(s.size);
        const float width = context.getTextWidth(kLine);
        check(std::isfinite(width));
        context.drawText(kLine, {0.0f, 0.0f, 96.0f, 24.0f}, 1, 1);
        check(context.getTextWidth(kLine) == width);
    }
    AM_AGG_Context::resetFontsForTests();
    return 0;
}
