// Text on the context through AGG's FreeType engine and glyph cache. The engine, its cache, the
// font files it reads from memory, the chosen font paths, the font folder and the font size are
// shared by every context of the process, made on first use.
//
// Sizes of 10 and below are drawn from glyphs five times larger, scaled back by the glyph
// transform, so that small text is not hinted at its own size. Widths are measured at the size
// the text is drawn (font size × scale), so a width and the drawn text always agree.
#include "gui/windows/AggRendering.h"

#include "foundation/AM_STD.h"
#include "gui/windows/AggFiles.h"
#include "platform/FontsFolder.h"
#include "platform/NativePath.h"
#include "platform/TextConversion.h"

#include <agg_conv_curve.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gamma_functions.h>
#include <agg_renderer_scanline.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using AggRendering::packedColour;
using AggRendering::Rasterizer;
using AggRendering::RendererBase;
using AggRendering::usable;

namespace {

using FontEngine = agg::font_engine_freetype_int32;
using FontCache = agg::font_cache_manager<FontEngine>;

enum Operation { kMeasure = 0, kDraw = 1 };

// What the engine was last set up with; set-up calls are made only when something changes (each
// one rebuilds the engine's font signature).
struct EngineSetup {
    std::string path;
    int mode = -1;
    float gamma = -1.0f;
    bool hinting = false;
    double height = -1.0;
    int factor = 0;
};

struct FontSystem {
    FontEngine engine{32};
    FontCache cache{engine};
    // Font files by path, read once; FreeType keeps pointers into them while a face is open.
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> unreadable;
    std::set<std::string> reported;
    std::string chosen[2];
    EngineSetup setup;
    // The gamma the engine's rasterizer holds: setting it fills a 256-entry table with pow calls,
    // so a change of text size alone must not set it again.
    float engineGamma = std::numeric_limits<float>::quiet_NaN();
    std::u32string characters; // the text being measured or drawn, kept across calls
};

std::unique_ptr<FontSystem> theFonts;
std::string theFontFolder;
float theFontSize = 10.0f;
// Counts the engine's set-up changes (never reset), so a kept pen knows it is still good.
unsigned theSetupCount = 0;

FontSystem &fonts() {
    if (!theFonts)
        theFonts = std::make_unique<FontSystem>();
    return *theFonts;
}

agg::glyph_rendering renderingOf(int inRenderer) {
    switch (inRenderer) {
    case 1:
        return agg::glyph_ren_native_gray8;
    case 2:
        return agg::glyph_ren_outline;
    case 3:
        return agg::glyph_ren_agg_mono;
    case 4:
        return agg::glyph_ren_agg_gray8;
    default:
        return agg::glyph_ren_native_mono;
    }
}

// The file's bytes, read on the first request; null when it cannot be read.
const std::vector<uint8_t> *fontFile(FontSystem &ioFonts, const std::string &inPath) {
    const auto found = ioFonts.files.find(inPath);
    if (found != ioFonts.files.end())
        return &found->second;
    if (ioFonts.unreadable.count(inPath))
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!AggFiles::readWholeFile(inPath, bytes) || bytes.empty()) {
        ioFonts.unreadable.insert(inPath);
        return nullptr;
    }
    return &ioFonts.files.emplace(inPath, std::move(bytes)).first->second;
}

// Opens the face of the file in the engine (the engine reuses a face it has open).
bool loadFont(FontSystem &ioFonts, const std::string &inPath, int inRenderer) {
    const std::vector<uint8_t> *bytes = fontFile(ioFonts, inPath);
    if (!bytes)
        return false;
    if (!ioFonts.engine.load_font(inPath.c_str(), 0, renderingOf(inRenderer),
                                  reinterpret_cast<const char *>(bytes->data()), static_cast<long>(bytes->size()))) {
        ioFonts.unreadable.insert(inPath);
        ioFonts.files.erase(inPath);
        return false;
    }
    return true;
}

// The candidates for a font name, in order: a '#' name in the system's fonts folder, the name in
// the font folder, then "Vera.ttf" in the font folder.
std::vector<std::string> candidatesFor(const char *inFace) {
    std::vector<std::string> paths;
    const std::string face = inFace ? inFace : "";
    const bool system = !face.empty() && face[0] == '#';
    const std::string name = system ? face.substr(1) : face;
    std::string folder;
    if (system && !name.empty() && AM_Platform::systemFontsFolder(folder))
        paths.push_back(AM_Platform::fromNativeSeparators(folder) + "\\" + name);
    if (!name.empty() && name != "Vera.ttf")
        paths.push_back(theFontFolder + name);
    paths.push_back(theFontFolder + "Vera.ttf");
    return paths;
}

// Chooses the font path of the operation once (the first candidate that loads) and loads it.
// While none loads the choice is not kept, so a font folder given later is still found.
bool chooseAndLoad(FontSystem &ioFonts, Operation inOperation, const char *inFace, int inRenderer,
                   std::string &outPath) {
    std::string &chosen = ioFonts.chosen[inOperation];
    if (!chosen.empty()) {
        outPath = chosen;
        return loadFont(ioFonts, chosen, inRenderer);
    }
    const std::vector<std::string> paths = candidatesFor(inFace);
    for (const std::string &path : paths)
        if (loadFont(ioFonts, path, inRenderer)) {
            chosen = path;
            outPath = path;
            return true;
        }
    outPath = paths.back();
    return false;
}

// Sets the engine up for text at the device height; false when no font loads. Nothing is called
// on the engine while the set-up stays the same (every call rebuilds its font signature).
bool prepareEngine(FontSystem &ioFonts, Operation inOperation, const AM_Context &inContext, bool inHinting,
                   double inHeight, int inFactor) {
    const EngineSetup &now = ioFonts.setup;
    const std::string &chosen = ioFonts.chosen[inOperation];
    if (!chosen.empty() && now.path == chosen && now.mode == inContext.getFontRenderer() &&
        now.gamma == inContext.getFontGamma() && now.hinting == inHinting && now.height == inHeight &&
        now.factor == inFactor)
        return true;
    EngineSetup wanted;
    wanted.mode = inContext.getFontRenderer();
    wanted.gamma = inContext.getFontGamma();
    wanted.hinting = inHinting;
    wanted.height = inHeight;
    wanted.factor = inFactor;
    // The gamma goes in before the font: the glyph cache tells fonts apart by a signature that
    // includes it, and loading rebuilds the signature.
    const bool usableGamma = std::isfinite(wanted.gamma) && wanted.gamma > 0.0f;
    const float engineGamma = usableGamma ? wanted.gamma : 1.0f;
    if (!(ioFonts.engineGamma == engineGamma)) {
        ioFonts.engine.gamma(agg::gamma_power(engineGamma));
        ioFonts.engineGamma = engineGamma;
    }
    if (!chooseAndLoad(ioFonts, inOperation, inContext.getFontFace(), wanted.mode, wanted.path)) {
        ioFonts.setup = EngineSetup();
        return false;
    }
    ioFonts.engine.hinting(inHinting);
    ioFonts.engine.height(inHeight * inFactor);
    ioFonts.engine.width(inHeight * inFactor);
    ioFonts.engine.flip_y(true);
    ioFonts.engine.transform(agg::trans_affine_scaling(1.0 / inFactor));
    ioFonts.setup = wanted;
    ++theSetupCount;
    return true;
}

// Characters of the UTF-8 text; a stray byte is its Windows-1252 character. Plain ASCII, the
// usual case, is taken byte by byte into the buffer without converting.
void charactersOf(const char *inText, std::u32string &outCharacters) {
    outCharacters.clear();
    const char *p = inText;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        outCharacters.push_back(static_cast<unsigned char>(*p++));
    if (!*p)
        return;
    outCharacters.clear();
    const std::u16string units = AM_Platform::utf8ToUtf16(inText);
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            outCharacters.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            outCharacters.push_back(unit);
        }
    }
}

int factorFor(float inSize) {
    return inSize > 10.0f ? 1 : 5;
}

bool usableSize(float inSize, float inScale) {
    const double height = static_cast<double>(inSize) * inScale * factorFor(inSize);
    return std::isfinite(height) && height > 0.0 && height < 65536.0;
}

// A pen moving along a line of text at the engine's present set-up.
struct Pen {
    double x = 0.0, y = 0.0;
    unsigned previous = 0; // glyph index of the last glyph drawn, when there is one
    bool hasPrevious = false;
};

// One character further: its kerning with the glyph before, then its advance. A character with no
// glyph moves nothing and leaves the kerning pair as it was.
void advancePen(FontSystem &ioFonts, Pen &ioPen, char32_t inCharacter, bool inKerning) {
    const agg::glyph_cache *glyph = ioFonts.cache.glyph(inCharacter);
    if (!glyph)
        return;
    if (inKerning && ioPen.hasPrevious)
        ioFonts.engine.add_kerning(ioPen.previous, glyph->glyph_index, &ioPen.x, &ioPen.y);
    ioPen.x += glyph->advance_x;
    ioPen.y += glyph->advance_y;
    ioPen.previous = glyph->glyph_index;
    ioPen.hasPrevious = true;
}

// The pen after the characters, from the line's start.
Pen penAfter(FontSystem &ioFonts, const std::u32string &inCharacters, bool inKerning) {
    Pen pen;
    for (const char32_t character : inCharacters)
        advancePen(ioFonts, pen, character, inKerning);
    return pen;
}

} // namespace

void AM_AGG_Context::setFontSize(float inSize) {
    theFontSize = inSize;
}

float AM_AGG_Context::getFontSize() {
    return theFontSize;
}

void AM_AGG_Context::setFontFolder(const char *inPath) {
    theFontFolder = inPath ? inPath : "";
}

void AM_AGG_Context::resetFontsForTests() {
    theFonts.reset();
    theFontFolder.clear();
    theFontSize = 10.0f;
}

float AM_AGG_Context::getTextWidth(const char *inText) {
    const float size = theFontSize, scale = getScale();
    if (!inText || !*inText || !usableSize(size, scale))
        return 0.0f;
    FontSystem &system = fonts();
    const int factor = factorFor(size);
    if (!prepareEngine(system, kMeasure, *this, myHinting, static_cast<double>(size) * scale, factor))
        return 0.0f;
    charactersOf(inText, system.characters);
    return static_cast<float>(penAfter(system, system.characters, myKerning).x);
}

float AM_AGG_Context::getGrowingTextWidth(const char *inLine, int inLength) {
    GrowingLine &kept = myGrowingLine;
    const int last = inLength > 0 ? static_cast<unsigned char>(inLine[inLength - 1]) : 0;
    if (last == 0 || last >= 0x80) {
        kept.length = 0;
        return getTextWidth(inLine);
    }
    const float size = theFontSize, scale = getScale();
    FontSystem &system = fonts();
    if (!usableSize(size, scale) ||
        !prepareEngine(system, kMeasure, *this, myHinting, static_cast<double>(size) * scale, factorFor(size))) {
        kept.length = 0;
        return 0.0f;
    }
    Pen pen;
    if (kept.length > 0 && kept.length == inLength - 1 && kept.line == inLine && kept.setup == theSetupCount &&
        kept.kerning == myKerning) {
        // The bytes before the new one ended in a plain character, so they read the same now.
        pen = {kept.x, kept.y, kept.previous, kept.hasPrevious};
        advancePen(system, pen, static_cast<char32_t>(last), myKerning);
    } else {
        charactersOf(inLine, system.characters);
        pen = penAfter(system, system.characters, myKerning);
    }
    kept = {inLine, inLength, theSetupCount, myKerning, pen.x, pen.y, pen.previous, pen.hasPrevious};
    return static_cast<float>(pen.x);
}

void AM_AGG_Context::drawText(const char *inText, const AM_Rect &inRect, int inHorizontal, int inVertical) {
    const float size = theFontSize;
    if (!inText || !*inText || !canDraw() || !std::isfinite(inRect.x) || !std::isfinite(inRect.y) ||
        !std::isfinite(inRect.w) || !std::isfinite(inRect.h) || !usableSize(size, getScale()))
        return;
    // Text wholly outside the clip costs no font work.
    const AM_Rect &clip = getClip();
    if (inRect.x >= clip.x + clip.w || inRect.x + inRect.w <= clip.x || inRect.y >= clip.y + clip.h ||
        inRect.y + inRect.h <= clip.y)
        return;
    const double s = getScale();
    const std::string text = truncateText(inText, inRect.w * getScale());
    const float width = getTextWidth(text.c_str());
    const DeviceBox box = deviceClip();
    if (!myAgg->begin(*this, box.x1, box.y1, box.x2, box.y2))
        return;
    FontSystem &system = fonts();
    const int factor = factorFor(size);
    if (!prepareEngine(system, kDraw, *this, myHinting, size * s, factor)) {
        const std::string name = system.chosen[kDraw].empty() ? getFontFace() : system.chosen[kDraw];
        if (system.reported.insert(name).second)
            AM_STD::debugLog("No load font, arrrgh!\n");
        return;
    }
    // The pen in device pixels; alignment uses the whole pixels of the width.
    double x = deviceX(inRect.x);
    const double whole = std::trunc(width);
    if (inHorizontal == 1)
        x += (inRect.w * s - whole) * 0.5;
    else if (inHorizontal == 2)
        x = deviceX(inRect.x + inRect.w) - whole;
    double y = inVertical ? ((size + inRect.h) * 0.5 + inRect.y + getOrigin().y) * s : deviceY(inRect.y + size);
    if (!usable(x) || !usable(y))
        return;

    const agg::rgba8 colour = packedColour(*this);
    agg::renderer_scanline_aa_solid<RendererBase> solid(myAgg->renderer);
    solid.color(colour);
    agg::renderer_scanline_bin_solid<RendererBase> binary(myAgg->renderer);
    binary.color(colour);
    const float gamma = getFontGamma();
    const bool gammaText = getFontRenderer() == 2 && std::isfinite(gamma) && gamma > 0.0f;
    Rasterizer &rasterizer = gammaText ? myAgg->textRasterizer : myAgg->rasterizer;
    if (gammaText && myAgg->textGamma != gamma) {
        rasterizer.gamma(agg::gamma_power(gamma));
        myAgg->textGamma = gamma;
    }
    agg::conv_curve<FontCache::path_adaptor_type> curves(system.cache.path_adaptor());

    FontCache &cache = system.cache;
    cache.reset_last_glyph();
    charactersOf(text.c_str(), system.characters);
    for (const char32_t character : system.characters) {
        const agg::glyph_cache *glyph = cache.glyph(character);
        if (!glyph) {
            AM_STD::debugLog("no glyph...\n");
            continue;
        }
        if (myKerning)
            cache.add_kerning(&x, &y);
        if (!usable(x) || !usable(y))
            break;
        // A glyph without ink (a space) has empty bounds that AGG's adaptors would overflow on.
        const bool ink = glyph->bounds.x1 <= glyph->bounds.x2 && glyph->bounds.y1 <= glyph->bounds.y2;
        if (ink)
            cache.init_embedded_adaptors(glyph, x, y);
        switch (ink ? glyph->data_type : agg::glyph_data_invalid) {
        case agg::glyph_data_mono:
            agg::render_scanlines(cache.mono_adaptor(), cache.mono_scanline(), binary);
            break;
        case agg::glyph_data_gray8:
            agg::render_scanlines(cache.gray8_adaptor(), cache.gray8_scanline(), solid);
            break;
        case agg::glyph_data_outline:
            rasterizer.reset();
            rasterizer.add_path(curves);
            agg::render_scanlines(rasterizer, myAgg->scanline, solid);
            break;
        default:
            break;
        }
        x += glyph->advance_x;
        y += glyph->advance_y;
    }
}
