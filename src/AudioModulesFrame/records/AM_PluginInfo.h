#pragma once

// Plain record shared by the host wrappers and the editor; it includes nothing of the engine.

#include <cstdint>

// The plug-in info record the host wrappers read; the product overwrites names and counts.
struct AM_PluginInfo {
    char displayName[32];   // the wrappers' product string
    char maker[32];         // vendor; maker part of per-user file names
    char componentName[32]; // the product's folder name
    char productName[32];   // effect name, the preset text's "#AM=" value
    int32_t numInputBuses;
    int32_t numOutputBuses;
    int32_t channelsPerBus;
    int32_t latency; // samples
    uint8_t hasEditor;
    uint8_t newPatchVersion; // 1: patches of version 2.5 or later (the FFT's spectrum convention)
    uint8_t reserved[2];
    char infoLine[64];  // the editor's info display
    char masterName[8]; // short name of the edition's master module, empty without one
    int32_t version;    // the product version (AM_Edition::kVersion)
};
static_assert(sizeof(AM_PluginInfo) == 224, "the plug-in info record is 224 bytes");
