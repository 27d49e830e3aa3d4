#pragma once
// Marks one of the plug-in's public entry points (the library is built with hidden visibility).
#define AM_EXPORT extern "C" __attribute__((visibility("default")))
