// The preset adapters of the full edition and their rename tables.

#include "product/EditionAdapters.h"

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "foundation/AM_STD.h"

namespace {

// The alias table below names the module by its new name, VCA1, so a different target here has to
// be entered there too.
constexpr AM_NamePair kPipitModules[] = {{"VMix", "VCA1"}};
// "#cm" opens the group of aliases that apply to the module named beside it.
constexpr AM_NamePair kPipitParameters[] = {
    {"#cm", "VCA1"}, {"Pan", "Pan1"},       {"Vol", "Vol1"},
    {"VCA", "VCA1"}, {"ModSrc", "ModSrc1"}, {"ModDpt", "ModDpt1"},
};

} // namespace

TemplateAdapter::TemplateAdapter(AM_AudioMan *inAudioMan, std::uint32_t inPluginId, const char *inProductName,
                                 EmbeddedPatch inTemplate)
    : AM_PresetAdapter(inAudioMan, inPluginId, inProductName), myTemplate(inTemplate) {}

void TemplateAdapter::loadTemplate() {
    const EmbeddedText &text = embeddedPatch(myTemplate);
    // With an empty embedded text or no audio manager, the state stays as it is and only a log
    // line is written.
    if (!myAudioMan || text.size <= 0) {
        AM_STD::debugLog("no template for %s", getProductName());
        return;
    }
    myAudioMan->setState(text.text, text.size, 0);
}

PipitAdapter::PipitAdapter(AM_AudioMan *inAudioMan)
    : TemplateAdapter(inAudioMan, AM_Edition::kPipit, "Pipit", EmbeddedPatch::kPipitTemplate) {
    setModuleRenames(kPipitModules, int(std::size(kPipitModules)));
    // The length counts the "#cm" row as well, 6 here; it comes from the array, so a new alias
    // needs no other change.
    setParameterAliases(kPipitParameters, int(std::size(kPipitParameters)));
}

KestrelPXAdapter::KestrelPXAdapter(AM_AudioMan *inAudioMan)
    : TemplateAdapter(inAudioMan, makePluginId("KePX"), "KestrelPX", EmbeddedPatch::kKestrelPXTemplate) {}
