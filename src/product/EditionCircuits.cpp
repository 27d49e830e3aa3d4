// The fixed circuit of each edition. The order of creation is a stored contract: it fixes the
// global parameter numbering (and with it the parameter ids hosts keep in projects), the order of
// module sections in preset texts and the order in which circuits run their children.

#include "AudioModulesFrame/AM_Editions.h"
#include "effects/AM_KReverb.h"
#include "foundation/AM_STD.h"
#include "product/Kestrel_AudioMan.h"

namespace {

// Adds modules in creation order. A module its parent refuses (a circuit without the channels it
// needs says why) is deleted here, since the builder is then its only owner.
class EditionBuilder {
  public:
    explicit EditionBuilder(AM_AudioMan &inMan) : myMan(inMan) {}
    template <class Module> Module *toRoot(Module *inModule) {
        return kept(inModule, myMan.addModule(inModule));
    }
    template <class Module> Module *to(AM_AudioObject *inParent, Module *inModule) {
        return kept(inModule, inParent->addAudioChild(inModule));
    }

  private:
    template <class Module> static Module *kept(Module *inModule, bool inAdded) {
        if (inAdded)
            return inModule;
        AM_STD::debugLog("module %s left out of the circuit", inModule->getName());
        delete inModule;
        return nullptr;
    }
    AM_AudioMan &myMan;
};

} // namespace

void Kestrel_AudioMan::buildCircuit() {
    const PluginId id = getPluginId();
    if (id == AM_Edition::kKRev)
        buildReverbEdition();
    // 'QXVX' and unknown codes: the parameter core only.
}

// The reverb edition is the FDN reverb alone; the root keeps no group and its default runner.
void Kestrel_AudioMan::buildReverbEdition() {
    EditionBuilder(*this).toRoot(new AM_KReverb(this, "Rev1: Reverb1"));
}
