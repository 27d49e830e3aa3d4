// The fixed circuit of each edition. The order of creation is a stored contract: it fixes the
// global parameter numbering (and with it the parameter ids hosts keep in projects), the order of
// module sections in preset texts and the order in which circuits run their children.

#include "AudioModulesFrame/AM_Editions.h"
#include "effects/AM_KReverb.h"
#include "product/Kestrel_AudioMan.h"

void Kestrel_AudioMan::buildCircuit() {
    const PluginId id = getPluginId();
    if (id == AM_Edition::kKRev)
        buildReverbEdition();
    // 'QXVX' and unknown codes: the parameter core only.
}

// The reverb edition is the FDN reverb alone; the root keeps no group and its default runner.
void Kestrel_AudioMan::buildReverbEdition() {
    addModule(new AM_KReverb(this, "Rev1: Reverb1"));
}
