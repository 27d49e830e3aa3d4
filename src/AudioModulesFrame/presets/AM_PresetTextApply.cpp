// The load of a preset text: the reader turns the text into changes, then they apply in their
// order through the model's set operations. Only a script section interleaves the two: it runs
// where it stands, after the changes before it, and the read goes on behind what it used.

#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "AudioModulesFrame/presets/AM_PresetText.h"
#include "foundation/AM_STD.h"

// Loads a preset text in rounds: the reader fills a list up to the next script section or the end
// of the text, apply() carries the list out, and the loop repeats while the reader reports more. A
// script is the last change of its round, so the values before it are already set when it runs,
// and the reader resumes where the script stopped. The model holds the nesting level, current
// module and read position, which are put back at the end. A missing or empty text changes
// nothing.
void AM_PresetText::setState(const char *inText, int inLength, int inMode) {
    if (!inText || inLength <= 0) {
        AM_STD::debugLog("AM_ParaMan::setState: no text\n");
        return;
    }
    int level = myModel.getStateLevel();
    if (level < 0) {
        AM_STD::debugLog("stateInfoLevel negative");
        level = 0;
    }
    // Leaves before the level is raised, so there is nothing to put back.
    if (level >= kMaxStateLevel) {
        AM_STD::debugLog("stateInfoLevel exceeds limit");
        return;
    }
    // Raised while the load runs, so a load started from within apply(), such as an adapter's
    // template, counts as nested. The reader gets the same number: 1 is the outermost load.
    myModel.setStateLevel(level + 1);
    // runScript() overwrites both the module and the read position.
    const int savedModule = myModel.getCurrentModule();
    const int savedPosition = myModel.getReadPosition();

    // Without a script hook the reader passes over script sections by itself, and the loop below
    // runs just once.
    AM_PresetTextReader reader(myModel, inText, inLength, inMode, level + 1, bool(myScriptHook));
    ScriptRun scripts{reader, nullptr};
    // The outermost load keeps its list's memory for the next one; a nested load has its own.
    AM_PresetChanges nested;
    AM_PresetChanges &changes = level == 0 ? myChanges : nested;
    for (bool more = true; more;) {
        changes.clear();
        // The last round returns false but still fills the list, so the list applies before the
        // loop tests the result.
        more = reader.read(changes);
        apply(changes, &scripts);
    }

    myModel.setCurrentModule(savedModule);
    myModel.setReadPosition(savedPosition);
    myModel.setStateLevel(level);
}

void AM_PresetText::apply(const AM_PresetChanges &inChanges, ScriptRun *ioScripts) {
    // Carries the old setting from a kImmediate 1 to the kImmediate 0 behind it; finish() puts
    // both into the same list.
    bool wasImmediate = false;
    for (const AM_PresetChange &change : inChanges) {
        switch (change.kind) {
        case AM_PresetChange::kValue:
            // An equal value skips the host call as well as the set.
            if ((change.flags & AM_PresetChange::kIfChanged) &&
                change.value == myModel.getCurrentValue(change.index))
                break;
            myModel.setParam(change.index, change.value, change.rate, true);
            if (change.flags & AM_PresetChange::kTellHost)
                myModel.callHost(1, change.index);
            break;
        case AM_PresetChange::kBinary:
            myModel.setParameterValueComplex(change.index, change.data, change.size);
            break;
        case AM_PresetChange::kPatchVersion:
            myModel.setPatchVersion(std::uint32_t(change.index), false);
            break;
        case AM_PresetChange::kPatchNamed:
            myModel.setPatchNamed(change.index != 0);
            break;
        case AM_PresetChange::kMetaSizes:
            myModel.setMetaBufferSizes(change.index, change.size, change.extra);
            break;
        case AM_PresetChange::kMetaText:
            myModel.setMetaText(change.index, static_cast<const char *>(change.data));
            break;
        case AM_PresetChange::kOption:
            myModel.setOption(change.index, 1);
            break;
        case AM_PresetChange::kBroadcast:
            myModel.broadcast(change.index, change.size, change.extra);
            break;
        case AM_PresetChange::kClearRamps:
            myModel.clearRampQueue();
            break;
        case AM_PresetChange::kAfterLoad:
            myModel.markRampQueueAfterLoad();
            break;
        case AM_PresetChange::kImmediate:
            if (change.index)
                wasImmediate = myModel.setForceImmediate(true);
            else
                myModel.setForceImmediate(wasImmediate);
            break;
        case AM_PresetChange::kTemplate:
            // The list carries const pointers; findAdapter() stored a non-const adapter, so the
            // cast only restores its type.
            static_cast<AM_PresetAdapter *>(const_cast<void *>(change.data))->loadTemplate();
            break;
        case AM_PresetChange::kAdapterRules:
            static_cast<AM_PresetAdapter *>(const_cast<void *>(change.data))->applyRules(myModel);
            break;
        case AM_PresetChange::kScript:
            if (ioScripts)
                runScript(change, *ioScripts);
            break;
        case AM_PresetChange::kScriptsEnd:
            if (ioScripts)
                ioScripts->session.reset();
            break;
        }
    }
}

void AM_PresetText::runScript(const AM_PresetChange &inChange, ScriptRun &ioScripts) {
    // Made at the first section and kept in ScriptRun, so later sections of this load share one
    // session until kScriptsEnd.
    if (myScriptHook && !ioScripts.session)
        ioScripts.session = myScriptHook();
    if (!ioScripts.session) {
        ioScripts.reader.passOverScript();
        return;
    }
    int line = ioScripts.reader.lineNumber();
    AM_STD::debugLog("start Compile in line %d\n", line);
    // A script finds the module of the section it stands in ("Current") and its read position.
    myModel.setCurrentModule(inChange.extra);
    myModel.setReadPosition(inChange.index);
    // The size passed is the whole rest of the text behind "<?", so the returned count tells the
    // reader where to go on.
    const int used =
        ioScripts.session->runSection(static_cast<const char *>(inChange.data), inChange.size, line);
    ioScripts.reader.continueAfterScript(used, line);
}
