#pragma once
// One user setting of the editor: a text value addressed by a section, a key and an id. Lists of
// them are singly linked, newest first.

#include <cstdint>

struct AM_Preference {
    static constexpr int kTextSize = 32; // 31 characters

    char section[kTextSize];
    char key[kTextSize];
    char value[kTextSize];
    int32_t id;
    int32_t scope;
    AM_Preference *next;
};

// Deletes the list from the node on.
void deletePreferences(AM_Preference *inFirst);
