#pragma once
// What the MIDI programs, the published-parameter table and the per-user settings files need of
// an instance: its file system and names, its state, and its parameter descriptors. The audio
// manager answers through a small adapter; tests hand in their own.
#include <cstdint>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"

class AM_SettingsHost {
  public:
    virtual ~AM_SettingsHost() = default;

    // The instance's virtual file system, or null when it has none yet.
    virtual AM_Filesystem *getFilesystem() = 0;
    // The maker and product parts of per-user file names.
    virtual const char *getMakerName() = 0;
    virtual const char *getProductName() = 0;

    // The state as preset text (owned by the instance until the next state call) and its load.
    virtual const char *getState(int *outSize, const char *inHeader) = 0;
    virtual void setState(const char *inText, int inSize, int inFlag) = 0;
    // A compact image of every sound value (owned by the instance until the next state call).
    virtual const uint8_t *getParamSnapshot(int *outSize) = 0;
    virtual void setParamSnapshot(const uint8_t *inSnapshot, int inSize) = 0;

    virtual int getNumParameters(bool inPublished) = 0;
    // Null for an index outside the table.
    virtual const ParamInfo *getParameterInfo(int inIndex, bool inPublished) = 0;
    virtual const ParamInfo *findParameter(const char *inModule, const char *inParameter) = 0;
};

// The file system of a host; an instance without one is a programming error of its product
// ("Plugin must call createFilesystem() in it's constructor!").
AM_Filesystem &requireFilesystem(AM_SettingsHost &inHost);
