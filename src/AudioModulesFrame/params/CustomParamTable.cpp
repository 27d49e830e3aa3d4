/*
 * Maps automation slots to published parameters, in an order that a per-user text file can change.
 * setup sizes the tables from the host's published count and leaves every slot empty. load then
 * reads the file, where each accepted line binds one slot, and gives the remaining parameters to
 * the remaining slots. Entries record their slot and slots record their entry, so a binding has to
 * write both sides. setup must come before load, because nothing is placed while the slot count is
 * zero.
 */
#include "AudioModulesFrame/params/CustomParamTable.h"

#include <cctype>
#include <cstring>

#include "AudioModulesFrame/params/AM_SettingsHost.h"
#include "foundation/AM_LineReader.h"
#include "foundation/AM_STD.h"

namespace {

// A line of the file starts with its slot number.
bool startsWithNumber(const char *inLine) {
    while (*inLine == ' ' || *inLine == '\t')
        ++inLine;
    // A minus sign is let through, so a line with a negative slot still reaches the order check
    // before inRange turns it down.
    if (*inLine == '-')
        ++inLine;
    // The cast matters: isdigit is undefined for negative char values, which bytes above 127 can
    // be.
    return std::isdigit(static_cast<unsigned char>(*inLine)) != 0;
}

} // namespace

CustomParamTable::~CustomParamTable() {
    clear();
}

void CustomParamTable::clear() {
    myPublishedEntries.reset();
    mySlotEntry.reset();
    mySlotParameter.reset();
    myPlacedByFile.reset();
    myNumSlots = 0;
}

void CustomParamTable::makeFileName(char *outName, int inSize, const char *inMaker, const char *inProduct) {
    AM_STD::snprintv(outName, static_cast<size_t>(inSize), "com.%s.%s.publicparams.txt", inMaker, inProduct);
}

// Clears first, so a host without published parameters leaves an empty table and not the previous
// one.
void CustomParamTable::setup(AM_SettingsHost &inHost) {
    clear();
    const int count = inHost.getNumParameters(true);
    if (count <= 0)
        return;
    myPublishedEntries = std::make_unique<Entry[]>(static_cast<size_t>(count));
    mySlotEntry = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    mySlotParameter = std::make_unique<int32_t[]>(static_cast<size_t>(count));
    myPlacedByFile = std::make_unique<bool[]>(static_cast<size_t>(count));
    myNumSlots = count;
    for (int i = 0; i < count; ++i) {
        Entry &entry = myPublishedEntries[i];
        // -1 means unplaced, here and in mySlotEntry; placeLine and fillEmptySlots both test for
        // it.
        entry.slot = -1;
        entry.index = i;
        const ParamInfo *info = inHost.getParameterInfo(i, true);
        AM_STD::copyCut(entry.name, kNameSize, info ? info->longName : "");
        mySlotEntry[i] = -1;
        mySlotParameter[i] = -1;
        myPlacedByFile[i] = false;
    }
}

// A missing, unreadable or empty file is no failure: each path ends in fillEmptySlots, which then
// gives slot i to published parameter i.
void CustomParamTable::load(AM_SettingsHost &inHost) {
    char fileName[256];
    makeFileName(fileName, sizeof fileName, inHost.getMakerName(), inHost.getProductName());
    AM_Filesystem &filesystem = requireFilesystem(inHost);
    AM_FilePath path("/support");
    path /= AM_FilePath(fileName);
    if (filesystem.exists(path)) {
        AM_VirtualFilePtr file = filesystem.open(path, AM_Filesystem::kRead);
        if (file->hasError()) {
            AM_STD::debugLog("Can't load Published: %d", 1);
        } else {
            AM_STD::debugLog("LOADING CUSTOM PARAMS");
            const char *text = file->getContentBuffer();
            if (file->hasError() || file->getSize() < 1 || !text)
                AM_STD::debugLog("published file Size < 1");
            else
                placeLines(inHost, text);
        }
    }
    fillEmptySlots(inHost);
}

void CustomParamTable::placeLines(AM_SettingsHost &inHost, const char *inText) {
    if (!inText || myNumSlots <= 0)
        return;
    AM_LineReader reader(inText);
    char line[kMaxLineLength + 1];
    // Starts at -1 so that slot 0 on the first line counts as in order.
    int previous = -1;
    while (reader.readLine(line, kMaxLineLength) > 0)
        placeLine(inHost, line, previous);
}

// Binds one slot from one line. The tables are written only after the last check, so a refused
// line leaves no half-made binding; placeLines ignores the result and carries on with the next
// line.
bool CustomParamTable::placeLine(AM_SettingsHost &inHost, const char *inLine, int &ioPrevious) {
    // Every text target holds a whole line, so no field can overflow.
    int slot = -1;
    char text[kMaxLineLength + 1] = {};
    char name[kMaxLineLength + 1] = {};
    if (!startsWithNumber(inLine) || AM_STD::SScanf(inLine, "%d:%63s\"%63s\" ", &slot, text, name) != 3)
        return false;
    // Widened to 64 bits so that adding 1 to the largest int can't overflow. A gap is only logged:
    // slot 5 after slot 3 is still placed.
    if (static_cast<int64_t>(slot) != static_cast<int64_t>(ioPrevious) + 1)
        AM_STD::debugLog("Out Of order: Param %d after %d", slot, ioPrevious);
    // Updated even if the line is refused further down, so the next line is compared with the
    // file's own numbering.
    ioPrevious = slot;
    if (!inRange(slot))
        return false;
    if (mySlotEntry[slot] >= 0) {
        AM_STD::debugLog("double assignemnt to Param %d - ignored", slot);
        return false;
    }
    // The module name ends at a ':' within its first 8 characters; the parameter name at its
    // first blank or ':', within 8 characters.
    const char *colon = static_cast<const char *>(std::memchr(text, ':', 8));
    if (!colon)
        return false;
    // The colon is at offset 7 at most, so the copied name always leaves a terminating zero.
    // "ABC:Def" gives module "ABC" and parameter "Def".
    char module[9] = {};
    std::memcpy(module, text, static_cast<size_t>(colon - text));
    char parameter[9] = {};
    const char *source = colon + 1;
    for (int k = 0; k < 8 && source[k] && source[k] != ' ' && source[k] != ':'; ++k)
        parameter[k] = source[k];
    const ParamInfo *info = inHost.findParameter(module, parameter);
    if (!info)
        return false;
    if (!(info->flags & ParamFlag::kAutomatable)) {
        AM_STD::debugLog("non-automatable parameter %s %s can not be assigned automation slot", module,
                         parameter);
        return false;
    }
    // setup stored the entries by published index, so publishedId indexes them directly; the check
    // covers an id beyond the count taken at setup.
    const int entryIndex = info->publishedId;
    if (entryIndex < 0 || entryIndex >= myNumSlots)
        return false;
    Entry &entry = myPublishedEntries[entryIndex];
    if (entry.slot >= 0) {
        // A second line for the same parameter would leave it in two slots and another in none.
        AM_STD::debugLog("parameter %s %s already in slot %d - line for %d ignored", module, parameter,
                         entry.slot, slot);
        return false;
    }
    entry.slot = slot;
    // The file's name replaces the longName that setup copied.
    AM_STD::copyCut(entry.name, kNameSize, name);
    mySlotEntry[slot] = entryIndex;
    mySlotParameter[slot] = info->id;
    myPlacedByFile[slot] = true;
    return true;
}

// Pairs free slots with unplaced entries, both in ascending order. With four parameters and entry
// 2 placed in slot 0 by the file, slots 1, 2 and 3 get entries 0, 1 and 3. next never moves back,
// so one pass is enough.
void CustomParamTable::fillEmptySlots(AM_SettingsHost &inHost) {
    int next = 0;
    for (int slot = 0; slot < myNumSlots; ++slot) {
        if (mySlotEntry[slot] >= 0)
            continue;
        while (next < myNumSlots && myPublishedEntries[next].slot != -1)
            ++next;
        if (next >= myNumSlots)
            return;
        const ParamInfo *info = inHost.getParameterInfo(next, true);
        myPublishedEntries[next].slot = slot;
        mySlotEntry[slot] = next;
        mySlotParameter[slot] = info ? info->id : -1;
        ++next;
    }
}

// Gives -1 for a slot out of range, and also for one that has no parameter.
int CustomParamTable::getInternalIDFromPublished(int inSlot) const {
    if (!inRange(inSlot)) {
        AM_STD::debugLog("CustomParamTable::getInternalIDFromPublished out of bounds!");
        return -1;
    }
    return mySlotParameter[inSlot];
}

const char *CustomParamTable::getNameFromPublished(int inSlot) const {
    if (!inRange(inSlot)) {
        AM_STD::debugLog("CustomParamTable::getInternalIDFromPublished out of bounds!");
        return nullptr;
    }
    const int entry = mySlotEntry[inSlot];
    return entry >= 0 ? myPublishedEntries[entry].name : nullptr;
}

// Null unless a line of the file placed this slot, which lets a caller tell file names from the
// default ones.
const char *CustomParamTable::getFileNameFromPublished(int inSlot) const {
    if (!inRange(inSlot) || !myPlacedByFile[inSlot])
        return nullptr;
    return getNameFromPublished(inSlot);
}

// Takes a published index, not a slot. The pointer is valid until the next setup or clear releases
// the entries.
const CustomParamTable::Entry *CustomParamTable::getEntry(int inIndex) const {
    return inRange(inIndex) ? &myPublishedEntries[inIndex] : nullptr;
}
