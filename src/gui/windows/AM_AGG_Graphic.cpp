/*
 * Gives a graphic its pixels from a PNG file and hands it to the drawing context. Loading takes a
 * use of the bitmap from a process-wide list, or decodes the file and enters the result there; the
 * graphic then keeps only a borrowed pointer, and unload or the destructor gives the use back.
 * Size and transparency follow from the bitmap held. Each use taken has to be matched by one
 * release, since the last release frees the pixels.
 */
#include "gui/windows/AM_AGG_Graphic.h"

#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"
#include "gui/windows/AggFiles.h"
#include "gui/windows/PngDecoder.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>

namespace {

// The process-wide bitmap cache: newest entry first, one entry per path and file name.
struct CacheEntry {
    std::string path;
    std::string fileName;
    std::unique_ptr<AM_AGG_Bitmap> bitmap;
    // Starts at 1 when the bitmap is added, goes up with each find and down with each release; the
    // entry is erased at 0.
    int uses = 0;
};

std::list<CacheEntry> &theCache() {
    static std::list<CacheEntry> cache;
    return cache;
}

// Searches by address. No entry holds a null bitmap (addCachedImage refuses it), so null gives
// end().
std::list<CacheEntry>::iterator entryOf(const AM_AGG_Bitmap *inBitmap) {
    std::list<CacheEntry> &cache = theCache();
    return std::find_if(cache.begin(), cache.end(),
                        [inBitmap](const CacheEntry &inEntry) { return inEntry.bitmap.get() == inBitmap; });
}

// The graphic's name: the file name without its last 4 characters (".png"), at most 30
// characters; 31 characters or more keep their first 30; fewer than 4 give "".
std::string graphicNameOf(const char *inFileName) {
    const std::string name = inFileName ? inFileName : "";
    // A 30-character name loses its last 4 and keeps 26; a 31-character one is not stripped but
    // keeps its first 30.
    if (name.size() >= 31)
        return name.substr(0, AM_AGG_Graphic::kNameLength);
    if (name.size() < 4)
        return std::string();
    return name.substr(0, name.size() - 4);
}

} // namespace

AM_AGG_Graphic::AM_AGG_Graphic(AM_ViewMan *inViewMan, const char *inPath, const char *inFileName, int32_t inKey)
    : AM_PngGraphic(inViewMan, inFileName, inKey) {
    AM_STD::copyCut(myPath, kPathSize, inPath);
    setName(graphicNameOf(inFileName).c_str());
}

// In a destructor the virtual call runs this class's unload, not an override further down.
AM_AGG_Graphic::~AM_AGG_Graphic() {
    unload();
}

// The base's result is returned on every path, so a caller learns from getBitmap whether there are
// pixels.
int AM_AGG_Graphic::load(AM_GuiObject *inUser) {
    const int result = AM_PngGraphic::load(inUser);
    // A graphic holds at most one use, however often it is loaded; unload gives back just one.
    if (myBitmap)
        return result;
    const char *fileName = getFilename();
    myBitmap = findCachedImage(myPath, fileName);
    if (!myBitmap) {
        std::vector<uint8_t> bytes;
        // On a failure myBitmap stays null, so the next load tries the file again.
        if (!AggFiles::readWholeFile(myPath, bytes)) {
            AM_STD::debugLog("Can't open '%s'", AM_Platform::toNativeSeparators(myPath).c_str());
            return result;
        }
        auto bitmap = std::make_unique<AM_AGG_Bitmap>();
        std::string error;
        if (!PngDecoder::decode(bytes.data(), bytes.size(), *bitmap, error)) {
            AM_STD::debugLog("problem reading '%s': %s", AM_Platform::toNativeSeparators(myPath).c_str(),
                             error.c_str());
            return result;
        }
        // The cache takes ownership, with the first use already counted for this graphic.
        myBitmap = addCachedImage(std::move(bitmap), myPath, fileName);
    }
    setWidth(static_cast<float>(myBitmap->width));
    setHeight(static_cast<float>(myBitmap->height));
    decideTransparency();
    return result;
}

void AM_AGG_Graphic::decideTransparency() {
    bool transparent = !myBitmap->opaque;
    // While the GUI editor edits, every bitmap counts as see-through (no opaque copies).
    if (!transparent && myViewMan && myViewMan->isEditMode()) {
        transparent = true;
        AM_STD::debugLog("overriding Alpha - %s\n", getFilename());
    }
    setTransparency(transparent);
}

void AM_AGG_Graphic::unload() {
    if (myBitmap)
        releaseCachedImage(myBitmap);
    // Cleared so that a second unload releases nothing and a later load fetches the bitmap again.
    myBitmap = nullptr;
}

float AM_AGG_Graphic::getWidth() const {
    return myBitmap ? static_cast<float>(myBitmap->width) : AM_PngGraphic::getWidth();
}

float AM_AGG_Graphic::getHeight() const {
    return myBitmap ? static_cast<float>(myBitmap->height) : AM_PngGraphic::getHeight();
}

void AM_AGG_Graphic::draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle,
                          float inAlpha, const AM_Colour *, const AM_Colour *) {
    // With a context of another type nothing is drawn.
    if (auto *context = dynamic_cast<AM_AGG_Context *>(inContext))
        context->drawGraphicAlpha(this, inRect, inAngle, inAlpha);
}

void AM_AGG_Graphic::drawDefault(AM_Context *inContext, const AM_Rect &inRect, float inValue) {
    if (auto *context = dynamic_cast<AM_AGG_Context *>(inContext))
        context->drawGraphic(this, inRect);
}

// ---- The cache -------------------------------------------------------------------------------------

const AM_AGG_Bitmap *AM_AGG_Graphic::findCachedImage(const char *inPath, const char *inFileName) {
    // A hit already counts a use for the caller, who owes one releaseCachedImage. Null strings are
    // matched as empty ones.
    const std::string path = inPath ? inPath : "", fileName = inFileName ? inFileName : "";
    for (CacheEntry &entry : theCache())
        if (entry.fileName == fileName && entry.path == path) {
            ++entry.uses;
            return entry.bitmap.get();
        }
    return nullptr;
}

const AM_AGG_Bitmap *AM_AGG_Graphic::addCachedImage(std::unique_ptr<AM_AGG_Bitmap> inBitmap, const char *inPath,
                                                    const char *inFileName) {
    if (!inBitmap)
        return nullptr;
    // Alpha is the fourth byte of a pixel: for pixel 2 that is byte 2 × 4 + 3 = 11. The scan stops
    // at the first alpha other than 255; a bitmap without pixels counts as opaque.
    bool opaque = true;
    const size_t count = static_cast<size_t>(inBitmap->width) * static_cast<size_t>(inBitmap->height);
    for (size_t i = 0; i < count && opaque && inBitmap->pixels; ++i)
        opaque = inBitmap->pixels[i * 4 + 3] == 255;
    inBitmap->opaque = opaque;
    // An existing entry with the same key is not looked for here: load keeps keys unique by
    // calling findCachedImage first.
    CacheEntry entry{inPath ? inPath : "", inFileName ? inFileName : "", std::move(inBitmap), 1};
    theCache().push_front(std::move(entry));
    return theCache().front().bitmap.get();
}

void AM_AGG_Graphic::releaseCachedImage(const AM_AGG_Bitmap *inBitmap) {
    const auto entry = entryOf(inBitmap);
    if (entry == theCache().end())
        return;
    if (--entry->uses <= 0)
        theCache().erase(entry);
}

int AM_AGG_Graphic::getCacheSize() {
    return static_cast<int>(theCache().size());
}

int AM_AGG_Graphic::getCacheUses(const AM_AGG_Bitmap *inBitmap) {
    const auto entry = entryOf(inBitmap);
    return entry == theCache().end() ? 0 : entry->uses;
}

void AM_AGG_Graphic::resetCacheForTests() {
    theCache().clear();
}
