#pragma once
// The record every instance with one plug-in id shares (instance count, and what the MIDI map,
// programs and published table keep per id), one of a static table of 32 that lives until the
// library is unloaded. Instances are created and destroyed on several host threads, so taking,
// finding and leaving a record go through one mutex; the audio thread never touches the table.

#include <cstdint>
#include <memory>
#include <vector>

#include "AM_Files/AM_FilePath.h"
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"
#include "AudioModulesFrame/midi/AM_MidiPrograms.h"
#include "AudioModulesFrame/params/CustomParamTable.h"

struct AM_SharedPluginData {
    static constexpr int kTableSize = 32;

    int32_t pluginId = 0; // 0: a free record
    int32_t instanceCount = 0;
    // The MIDI controller map and pages (1024 assignment and 128 page records, zero-filled),
    // made when the record is taken.
    std::unique_ptr<AM_MidiMapStore> midiMap;

    // Attaches an instance: the record of inPluginId (count + 1), else the first free record met
    // before it, which takes the id with count 1. Null when all 32 hold other ids, or for id 0.
    static AM_SharedPluginData *attach(uint32_t inPluginId);
    // Detaches an instance from the record attach gave it; the record keeps its id and data.
    static void detach(AM_SharedPluginData *inRecord);
    // The record of an id, found as attach finds it, or null.
    static AM_SharedPluginData *find(uint32_t inPluginId);
    // The instance count of a record under the table's lock.
    static int32_t countOf(const AM_SharedPluginData *inRecord);

    // Test hook: empties the table, as unloading the library does.
    static void clearTable();

    // Built once per id by the first instance's loadSettings (under the settings lock), then kept
    // until the library is unloaded: the published-parameter table, the entries of
    // "/patches/MIDI Programs" and the program list.
    bool settingsLoaded = false;
    std::unique_ptr<CustomParamTable> publishedTable;
    std::vector<AM_FilePath> bankFolders;
    std::unique_ptr<AM_MidiPrograms> programs;

  private:
    // A free record taken by a new id: everything of the previous life is cleared.
    void take(uint32_t inPluginId);
};
