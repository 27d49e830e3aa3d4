#pragma once
// What a preset text or a parameter snapshot changes, in the order it applies. The reader turns a
// text into this list and decides everything the text says; the apply only compares with the
// values there are and sets them. Plain data: nothing in it calls anything.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class AM_PresetAdapter;

struct AM_PresetChange {
    enum Kind : std::uint8_t {
        kValue,        // index, value, rate: set at once; flags say whether to compare and tell the host
        kBinary,       // index, data, size: bytes for a binary parameter (0: its whole size)
        kPatchVersion, // index: the version bits
        kPatchNamed,   // index: 0 or 1
        kMetaSizes,    // index, size, extra: the author, description and usage buffer sizes
        kMetaText,     // index: which text; data: the text, null clears it
        kOption,       // index: the option that a "!" line switches on
        kBroadcast,    // index: message, size: value, extra: data
        kClearRamps,   // no ramp left, nothing queued
        kAfterLoad,    // every change immediate until the next block
        kImmediate,    // index 1: every change immediate from here; 0: as it was before
        kTemplate,     // data: the adapter whose template loads now (a load of its own)
        kAdapterRules, // data: the adapter that corrects the values read
        kScript,       // data, size: the section behind "<?"; index: its read position; extra: module
        kScriptsEnd,   // the read's scripts end (their variables are logged and freed)
    };
    static constexpr std::uint8_t kIfChanged = 0x1; // kValue: only when it differs from the value there is
    static constexpr std::uint8_t kTellHost = 0x2;  // kValue: then tell the host (opcode 1)

    Kind kind = kValue;
    std::uint8_t flags = 0;
    std::int32_t index = 0;
    float value = 0.0f;
    float rate = 0.0f;
    std::int32_t size = 0;
    std::int32_t extra = 0;
    const void *data = nullptr;
};

// The list of one read. Texts it carries (meta texts) live as long as the list.
class AM_PresetChanges {
  public:
    void add(const AM_PresetChange &inChange) { myChanges.push_back(inChange); }
    void add(AM_PresetChange::Kind inKind, std::int32_t inIndex = 0, const void *inData = nullptr) {
        AM_PresetChange change;
        change.kind = inKind;
        change.index = inIndex;
        change.data = inData;
        myChanges.push_back(change);
    }
    void addValue(std::int32_t inIndex, float inValue, float inRate, std::uint8_t inFlags) {
        AM_PresetChange change;
        change.index = inIndex;
        change.value = inValue;
        change.rate = inRate;
        change.flags = inFlags;
        myChanges.push_back(change);
    }
    void addBinary(std::int32_t inIndex, const void *inData, std::int32_t inSize) {
        AM_PresetChange change;
        change.kind = AM_PresetChange::kBinary;
        change.index = inIndex;
        change.data = inData;
        change.size = inSize;
        myChanges.push_back(change);
    }
    void addBroadcast(std::int32_t inMessage, std::int32_t inValue, std::int32_t inData) {
        AM_PresetChange change;
        change.kind = AM_PresetChange::kBroadcast;
        change.index = inMessage;
        change.size = inValue;
        change.extra = inData;
        myChanges.push_back(change);
    }
    // A text kept with the list; null stays null.
    const char *keep(const char *inText) { return inText ? myTexts.emplace_back(inText).c_str() : nullptr; }

    void clear() { myChanges.clear(); }
    bool empty() const { return myChanges.empty(); }
    std::size_t size() const { return myChanges.size(); }
    const AM_PresetChange &operator[](std::size_t inAt) const { return myChanges[inAt]; }
    auto begin() const { return myChanges.begin(); }
    auto end() const { return myChanges.end(); }

  private:
    std::vector<AM_PresetChange> myChanges;
    std::deque<std::string> myTexts; // a deque: the texts never move
};
