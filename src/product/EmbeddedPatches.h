#pragma once
// The preset texts built into the product: three default patches and the two import templates.
// They are the files of data/patches/ (Kestrel2.kpr, Kestrelize.kpr, Pipit.kpr, PipitTemplate.kpr,
// KestrelPXTemplate.kpr), embedded by the build (cmake/EmbedPatches.cmake); each size counts the
// text and two zero bytes after it. A text whose file is not there yet has size 0.

#include <cstdint>

enum class EmbeddedPatch {
    kFull,          // 'QXT2' and 'QXVX'
    kEffect,        // 'QXF2'
    kCutDown,       // 'QXT3'
    kPipitTemplate, // the cut-down layout in the full product, for imported cut-down presets
    kKestrelPXTemplate,
};

struct EmbeddedText {
    const char *text;
    int32_t size;
};

const EmbeddedText &embeddedPatch(EmbeddedPatch inWhich);
