// The product audio manager: edition values, descriptor fix-ups, the default patch and the presets
// folder link. The circuits are in EditionCircuits.cpp.

#include "product/Kestrel_AudioMan.h"

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_String.h"
#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "product/EmbeddedPatches.h"

namespace {

constexpr int kRootChannels = 14;

// What the constructor writes per edition. Full-size editions get 8 XY axes of 8 targets and 12
// matrix slots; the others keep the base's none.
struct EditionValues {
    PluginId id;
    const char *displayName;
    // The names cross on their way into the info record: this one lands in its productName, and
    // productName below lands in its componentName.
    const char *shortName;
    const char *productName;
    const char *masterName;
    bool fullCore;
};

// valuesOf scans from the front and stops at the first match, so a second row with the same id
// would have no effect.
constexpr EditionValues kEditionValues[] = {
    {AM_Edition::kKestrel2, "Kestrel 2.6.0", "Kestrel2", "Kestrel2", "KMas", true},
    {AM_Edition::kPipit, "Pipit 2.6.0", "Pipit", "Kestrel2", "KMas", false},
    {AM_Edition::kKestrelVX, "KestrelVX 2.6.0", "KestrelVX", "KestrelVX", "KMas", true},
    {AM_Edition::kKestrelize, "Kestrelize 2.6.0", "Kestrelize", "Kestrel2", "KMas", true},
    {AM_Edition::kKRev, "KRev 2.6.0", "KRev", "Kestrel2", "", false},
};

const EditionValues *valuesOf(PluginId inId) {
    for (const EditionValues &values : kEditionValues)
        if (values.id == inId)
            return &values;
    // Null is an accepted answer: the constructor then leaves the base's names and core sizes in
    // place.
    return nullptr;
}

constexpr const char *kCutDownNotice = "Pipit: the compact Kestrel 2 by t-ka";
constexpr const char *kMissingParameter = "Couldn't find param object";

} // namespace

Kestrel_AudioMan::Kestrel_AudioMan(PluginId inId, Patch inPatch)
    : AM_AudioMan(nullptr, kRootChannels, 0), myPatch(inPatch) {
    setPluginId(inId);
    // Written before the table lookup, so an id without a row still gets a component name. Of the
    // rows, KestrelVX's is the one that changes it.
    copyToField(myPluginInfo.componentName, sizeof myPluginInfo.componentName, "Kestrel2");
    copyToField(myPluginInfo.maker, sizeof myPluginInfo.maker, AM_Edition::kMaker);
    myPluginInfo.version = AM_Edition::kVersion;
    myPluginInfo.hasEditor = 0;
    if (const EditionValues *values = valuesOf(inId)) {
        copyToField(myPluginInfo.displayName, sizeof myPluginInfo.displayName, values->displayName);
        // Kestrelize, for example, ends up with productName "Kestrelize" and componentName
        // "Kestrel2".
        copyToField(myPluginInfo.productName, sizeof myPluginInfo.productName, values->shortName);
        copyToField(myPluginInfo.componentName, sizeof myPluginInfo.componentName, values->productName);
        copyToField(myPluginInfo.masterName, sizeof myPluginInfo.masterName, values->masterName);
        if (values->fullCore) {
            setXYLayout(8, 8);
            myNumMatrixSlots = 12;
        }
    }
    if (inId == AM_Edition::kPipit)
        copyToField(myPluginInfo.infoLine, sizeof myPluginInfo.infoLine, kCutDownNotice);
    if (inId == AM_Edition::kKestrelVX)
        AM_STD::debugLog("This is it!");
    createFilesystem();
}

Kestrel_AudioMan::~Kestrel_AudioMan() = default;

// Changes descriptors in place for two editions. A descriptor that can't be found is logged and
// ends the method there; whatever was changed before it stays changed.
void Kestrel_AudioMan::adjustParameters() {
    const PluginId id = getPluginId();
    if (id == AM_Edition::kPipit) {
        ParamInfo *voicing = findParameter("VCC", "Voicing");
        if (!voicing) {
            AM_STD::debugLog(kMissingParameter);
            return;
        }
        // Minimum, maximum and default all become 1, which leaves the parameter a single legal
        // value.
        voicing->minValue = voicing->maxValue = voicing->defaultValue = 1.0f;
        return;
    }
    if (id == AM_Edition::kKestrelVX) {
        // The order matters: the first four names are hidden on both filter kinds, the other seven
        // on D-VCF alone. A new name for D-VCF only belongs after the fourth.
        static const char *const kFilterParams[] = {"InGain", "Vol",    "CL",     "Offset", "inClp", "inOff",
                                                    "inBst",  "resClp", "resOff", "resBst", "LFreq"};
        for (int n = 1; n <= 4; ++n) {
            // "D-HPF4" takes 6 characters and a terminator, so 8 bytes hold a one-digit number
            // with one to spare.
            char hpf[8], vcf[8];
            AM_STD::sprintv(hpf, "D-HPF%d", n);
            AM_STD::sprintv(vcf, "D-VCF%d", n);
            for (int p = 0; p < 4; ++p)
                hideParameter(hpf, kFilterParams[p]);
            for (const char *parameter : kFilterParams)
                hideParameter(vcf, parameter);
        }
        for (int n = 1; n <= 4; ++n) {
            char hpf[8];
            AM_STD::sprintv(hpf, "D-HPF%d", n);
            ParamInfo *model = findParameter(hpf, "Model");
            if (!model) {
                AM_STD::debugLog(kMissingParameter);
                // Filters after the missing one keep their Model range; the parameters hidden by
                // the loop above stay hidden.
                return;
            }
            // The default moves to 3 together with the raised minimum of 2, so it lies above the
            // new lower end. The maximum is not touched.
            model->defaultValue = 3.0f;
            model->minValue = 2.0f;
        }
    }
    // The full edition's voice circuit has no amplitude-compensation rows to clear, so it has no
    // fix-ups: a healthy instance logs nothing here.
}

void Kestrel_AudioMan::loadDefaultPatch() {
    // Runs before the choice of patch, so the folder link is attempted for each edition and also
    // for an instance made without a default patch.
    setupFolders();
    const PluginId id = getPluginId();
    // Stays null for the reverb edition and for unknown ids, which sends them to the base's method
    // at the end.
    const EmbeddedText *patch = nullptr;
    if (id == AM_Edition::kKestrel2 || id == AM_Edition::kKestrelVX)
        patch = &embeddedPatch(EmbeddedPatch::kFull);
    else if (id == AM_Edition::kPipit)
        patch = &embeddedPatch(EmbeddedPatch::kCutDown);
    else if (id == AM_Edition::kKestrelize)
        patch = &embeddedPatch(EmbeddedPatch::kEffect);
    // Size 0 stands for a text that isn't there yet. Loading it is skipped, and the instance takes
    // the same path as one without a patch.
    if (myPatch == Patch::kDefault && patch && patch->size > 0) {
        setState(patch->text, patch->size, 0);
        return;
    }
    // The reverb edition (and an instance made to write a default patch) starts from its modules'
    // own defaults, written and read back through the preset text.
    AM_AudioMan::loadDefaultPatch();
}

void Kestrel_AudioMan::setupFolders() {
    const AM_String maker(myPluginInfo.maker);
    const AM_String linkedProduct("KestrelVX");
    const AM_String mainProduct("Kestrel2");
    AM_Directory linkFolder;
    // setToUserFolder answers 0 for success; with either folder unavailable there is nothing to
    // link.
    if (linkFolder.setToUserFolder(2, 2, &maker, &linkedProduct) != 0)
        return;
    AM_Directory mainFolder;
    if (mainFolder.setToUserFolder(2, 2, &maker, &mainProduct) != 0)
        return;
    // An entry of that name, be it the link of an earlier start or something the user put there,
    // is left alone. This makes repeated calls harmless.
    if (linkFolder.exists(mainProduct))
        return;
    linkFolder.createLink(mainProduct, mainFolder.path());
}

std::unique_ptr<Kestrel_AudioMan> createProductAudioMan(PluginId inId) {
    return std::make_unique<Kestrel_AudioMan>(inId);
}
