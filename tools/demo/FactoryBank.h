#pragma once
// The factory bank: the presets that ship beside the library, sounds to start from for each
// edition. Each is made in a new instance of its edition from the edition's default patch (the
// reverb edition: its module's defaults), its grids laid out and a few values set, and written by
// the instance's own preset writer, so the same program writes the same bytes every run.

#include <string>
#include <vector>

#include "demo/InitPatches.h"

struct BankPreset {
    const char *edition; // code: 'QXT2', 'QXT3', 'QXF2' or 'vrQ0'
    const char *name;    // the file's name without ".kpr"
    std::vector<PatchValue> values;
    // A grid named here has every cell switched off first; only the listed modules run in it.
    std::vector<GridPlacement> cells;
};

// Every preset of the bank, edition by edition.
const std::vector<BankPreset> &factoryBank();

// The folder of an edition's presets inside the bank (the edition's name: "Kestrel2", "Pipit",
// "Kestrelize", "KRev"); every edition of the product lists the same shipped folder, so each keeps
// its own. Empty for a code without presets.
std::string bankFolder(const char *inEdition);

// "<folder>/<name>.kpr", the preset's place inside the bank.
std::string bankPath(const BankPreset &inPreset);

// The preset text as the edition writes it: no terminator. False with a message when the recipe
// names a parameter, source, grid or module the edition lacks.
bool makeBankPreset(const BankPreset &inPreset, std::string &outText, std::string &outError);
