/*
 * Keeps one record per plug-in id in a fixed table and counts the instances that use it. attach
 * and detach move the count under one mutex; detach leaves the id in place, so an id that comes
 * back finds its earlier data.
 */
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"

#include <mutex>

namespace {

std::mutex &tableMutex() {
    static std::mutex gMutex;
    return gMutex;
}

AM_SharedPluginData gTable[AM_SharedPluginData::kTableSize];

// The caller holds the table mutex; taking it here again would lock up, as std::mutex is not
// recursive.
AM_SharedPluginData *findLocked(uint32_t inPluginId) {
    for (AM_SharedPluginData &record : gTable)
        if (record.pluginId == static_cast<int32_t>(inPluginId))
            return &record;
    return nullptr;
}

} // namespace

void AM_SharedPluginData::take(uint32_t inPluginId) {
    *this = AM_SharedPluginData{};
    pluginId = static_cast<int32_t>(inPluginId);
    instanceCount = 1;
    midiMap = std::make_unique<AM_MidiMapStore>();
}

AM_SharedPluginData *AM_SharedPluginData::attach(uint32_t inPluginId) {
    if (inPluginId == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(tableMutex());
    // The id's own record wins; a free record only counts when met before it.
    for (AM_SharedPluginData &record : gTable) {
        if (record.pluginId == static_cast<int32_t>(inPluginId)) {
            ++record.instanceCount;
            return &record;
        }
        // Records fill from the front and only clearTable frees them, so no record of this id can
        // lie behind a free one.
        if (record.pluginId == 0) {
            record.take(inPluginId);
            return &record;
        }
    }
    return nullptr;
}

void AM_SharedPluginData::detach(AM_SharedPluginData *inRecord) {
    if (!inRecord)
        return;
    std::lock_guard<std::mutex> lock(tableMutex());
    if (inRecord->instanceCount > 0)
        --inRecord->instanceCount;
}

AM_SharedPluginData *AM_SharedPluginData::find(uint32_t inPluginId) {
    // Id 0 marks free records, so a search for it would hand out an unused one.
    if (inPluginId == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(tableMutex());
    return findLocked(inPluginId);
}

int32_t AM_SharedPluginData::countOf(const AM_SharedPluginData *inRecord) {
    if (!inRecord)
        return 0;
    std::lock_guard<std::mutex> lock(tableMutex());
    return inRecord->instanceCount;
}

void AM_SharedPluginData::clearTable() {
    std::lock_guard<std::mutex> lock(tableMutex());
    for (AM_SharedPluginData &record : gTable)
        record = AM_SharedPluginData{};
}
