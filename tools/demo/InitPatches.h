#pragma once
// Makes the product's built-in preset texts (data/patches/): an edition built from its modules'
// own defaults, a few values set for a plain, audible sound, written through the preset text with
// the header the product's patches carry. Checks the header against what the product expects: a
// different source count means a module's sources differ from the product's design.

#include <string>

// inWhat: an edition code or name with a default patch ("QXT2", "QXT3", "QXF2"), or a template
// ("PipitTemplate", "KestrelPXTemplate"). False with a message when it cannot be made as expected.
bool makeInitPatch(const char *inWhat, std::string &outText, std::string &outError);

class Kestrel_AudioMan;

// Cuts the "#ms" list of a state written by inMan to the first inCount source names, with "#nm="
// saying so (sources are matched by name on load). False with a message, the text unchanged, when a
// selector of inMan points at a later source (its value would read back as "none") or the edition
// has fewer sources.
bool truncateSourceList(Kestrel_AudioMan &inMan, std::string &ioText, int inCount, std::string &outError);
