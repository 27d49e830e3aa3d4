#pragma once
// The published-parameter table: which parameter the host sees in each of its slots, and under
// which name. By default slot j holds the j-th automatable parameter; the per-user file
// "com.<maker>.<product>.publicparams.txt" in the support folder may move chosen parameters to
// chosen slots and name them, and every parameter it does not place fills the remaining slots in
// its default order. Built once per plug-in id, read-only afterwards.
#include <cstdint>
#include <memory>

#include "foundation/AM_Object.h"

class AM_SettingsHost;

class CustomParamTable : public AM_Object {
  public:
    static constexpr int kNameSize = 24;      // host-visible names, up to 23 characters
    static constexpr int kMaxLineLength = 63; // characters of a file line; longer lines are cut

    struct Entry {
        int32_t slot;  // the host slot it occupies, -1 while unplaced
        int32_t index; // its default published position
        char name[kNameSize];
    };

    CustomParamTable() = default;
    ~CustomParamTable() override;
    const char *getName() const override { return "CustomParamTable"; }

    // One entry per published parameter, named after its long name; every slot empty.
    void setup(AM_SettingsHost &inHost);
    // Places the lines of the published-parameters file, then fills the empty slots in the
    // default order. Without a readable file every parameter keeps its own slot.
    void load(AM_SettingsHost &inHost);
    // Places lines of a published-parameters text (what load does with the file's content).
    void placeLines(AM_SettingsHost &inHost, const char *inText);
    // Every empty slot takes the next unplaced entry in default order.
    void fillEmptySlots(AM_SettingsHost &inHost);

    int getNumSlots() const { return myNumSlots; }
    // The parameter index in a slot; -1 for an empty slot or one outside the table (logged), so a
    // bad slot from a host never reaches parameter 0.
    int getInternalIDFromPublished(int inSlot) const;
    // The host-visible name of the entry in a slot; null outside the table (logged) or when empty.
    const char *getNameFromPublished(int inSlot) const;
    // The name a line of the file gave the slot, or null when the file did not place it.
    const char *getFileNameFromPublished(int inSlot) const;
    const Entry *getEntry(int inIndex) const;

    // "com.<maker>.<product>.publicparams.txt"
    static void makeFileName(char *outName, int inSize, const char *inMaker, const char *inProduct);

  private:
    void clear();
    bool placeLine(AM_SettingsHost &inHost, const char *inLine, int &ioPrevious);
    bool inRange(int inSlot) const { return inSlot >= 0 && inSlot < myNumSlots; }

    int32_t myNumSlots = 0;
    std::unique_ptr<Entry[]> myPublishedEntries;
    std::unique_ptr<int32_t[]> mySlotEntry;
    std::unique_ptr<int32_t[]> mySlotParameter;
    std::unique_ptr<bool[]> myPlacedByFile;
};
