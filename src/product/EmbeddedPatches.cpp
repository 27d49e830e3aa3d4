// The product's built-in preset texts. None is written yet: every edition starts from its modules'
// own defaults until its patch exists.
#include "product/EmbeddedPatches.h"

namespace {
const EmbeddedText kNone = {"", 0};
} // namespace

const EmbeddedText &embeddedPatch(EmbeddedPatch) {
    return kNone;
}
