#pragma once
// The generic property records of controls and graphics: what the inspector shows, clones copy and
// GUI scripts write as PROPERTY lines.

#include <cstdint>

enum ControlPropertyKind : int32_t {
    kPropertyFloat = 0,
    kPropertyInt = 1, // a plain integer, or an index into the value names
    kPropertyText = 2,
    kPropertyYesNo = 3,
};

struct ControlProperty {
    int32_t kind;           // ControlPropertyKind
    char name[36];          // the PROPERTY line's name
    const char *valueNames; // table of 32-character names, or null for plain integers
    void *value;            // float, int32, char text or bool, by kind
    float minimum;
    float maximum; // for a text: the capacity of the buffer at value, terminator included
    float defaultValue;
    float step;
};

// At most this many records per control (a widget appends its own after its bases').
constexpr int kMaxControlProperties = 100;
