#pragma once
// Texts made for the menu being built. An item keeps only its text's pointer, so a made text
// lives until the menu has run: one editor thread, one menu at a time.

#include "foundation/AM_STD.h"

// "Module: <name>", the title of a parameter menu's module choice.
inline const char *moduleMenuTitle(const char *inModuleName) {
    static char title[64];
    AM_STD::sprintv(title, "Module: %s", inModuleName ? inModuleName : "");
    return title;
}
