#pragma once
// Named lists of values with labels that a control can offer for a port: typed text picks the
// best-matching entry, stepping moves to the next or previous selectable one. Menus are found by
// name through an installable registry; the product installs none, so every look-up yields none
// and every control works without a menu.

#include <cstdint>

struct AM_ValueMenuEntry {
    int32_t value; // negative: a heading, never selected by a step
    char label[32];
};
static_assert(sizeof(AM_ValueMenuEntry) == 36);

class AM_ValueMenu {
  public:
    // The entries end at the first one whose label is empty.
    AM_ValueMenu(const char *inName, const AM_ValueMenuEntry *inEntries)
        : myName(inName), myEntries(inEntries) {}

    const char *getName() const { return myName; }
    const AM_ValueMenuEntry *getEntries() const { return myEntries; }

    // The entry whose label holds the text as the tightest subsequence (scores 1..63; the
    // earliest entry on ties); null when none qualifies.
    const AM_ValueMenuEntry *findEntryByText(const char *inText) const;
    // The first selectable entry after the one holding the value; null at the end or when the
    // value does not occur.
    const AM_ValueMenuEntry *nextEntry(int32_t inValue) const;
    // The last selectable entry before the one holding the value; null at the start or when the
    // value does not occur.
    const AM_ValueMenuEntry *previousEntry(int32_t inValue) const;

  private:
    const char *myName;
    const AM_ValueMenuEntry *myEntries;
};

// Answers a menu by name (null when it has none).
class AM_ValueMenuRegistry {
  public:
    virtual ~AM_ValueMenuRegistry() = default;
    virtual const AM_ValueMenu *find(const char *inName) const = 0;
};

// Process-wide, editor thread only. Null uninstalls; the registry is not owned.
void installValueMenuRegistry(const AM_ValueMenuRegistry *inRegistry);
// The installed registry's menu of that name; null without a registry.
const AM_ValueMenu *findValueMenu(const char *inName);
