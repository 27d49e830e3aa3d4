/*
 * Looks up entries in a borrowed table, by typed text or by stepping from a value, and finds menus
 * through one shared registry pointer. The searches walk the table until an empty label, so a
 * table without that end mark would be overrun. Results point into the table itself.
 */
#include "gui/views/AM_ValueMenu.h"

#include "foundation/AM_STD.h"

namespace {
constexpr int kWorstScore = 64; // a match this far into a label is no match at all

const AM_ValueMenuRegistry *theRegistry = nullptr;

bool ends(const AM_ValueMenuEntry *inEntry) {
    return inEntry->label[0] == 0;
}
} // namespace

const AM_ValueMenuEntry *AM_ValueMenu::findEntryByText(const char *inText) const {
    if (!myEntries || !inText)
        return nullptr;
    const AM_ValueMenuEntry *best = nullptr;
    int bestScore = kWorstScore;
    for (const AM_ValueMenuEntry *e = myEntries; !ends(e); ++e) {
        const int score = AM_STD::matchSubsequence(e->label, inText);
        // The strict comparison keeps the earlier entry on equal scores; a score of 0 or less is
        // no match.
        if (score > 0 && score < bestScore) {
            bestScore = score;
            best = e;
        }
    }
    return best;
}

const AM_ValueMenuEntry *AM_ValueMenu::nextEntry(int32_t inValue) const {
    if (!myEntries)
        return nullptr;
    const AM_ValueMenuEntry *e = myEntries;
    while (!ends(e) && e->value != inValue)
        ++e;
    if (ends(e))
        return nullptr;
    // Headings are stepped over: with values 1, −1, 2 the entry after 1 is 2.
    for (++e; !ends(e); ++e) {
        if (e->value >= 0)
            return e;
    }
    return nullptr;
}

const AM_ValueMenuEntry *AM_ValueMenu::previousEntry(int32_t inValue) const {
    if (!myEntries)
        return nullptr;
    const AM_ValueMenuEntry *selectable = nullptr;
    for (const AM_ValueMenuEntry *e = myEntries; !ends(e); ++e) {
        // Tested before the entry is remembered, so the entry holding the value never returns
        // itself.
        if (e->value == inValue)
            return selectable;
        if (e->value >= 0)
            selectable = e;
    }
    return nullptr;
}

void installValueMenuRegistry(const AM_ValueMenuRegistry *inRegistry) {
    theRegistry = inRegistry;
}

const AM_ValueMenu *findValueMenu(const char *inName) {
    return (theRegistry && inName) ? theRegistry->find(inName) : nullptr;
}
