/*
 * Joins the effect to its editor and gives hosts the library's entry. Engine-side changes and the
 * host's wheel call go on to the editor, which the effect owns. Each forwarder looks the editor up
 * anew and does nothing when there is none.
 */
#include "vst2/AM_VST_Edit.h"

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "product/AM_HostCallGuard.h"
#include "vst2/AM_VST_Editor.h"

AM_VST_Edit::~AM_VST_Edit() {
    deleteEditor();
}

AM_VST_Editor *AM_VST_Edit::getVSTEditor() const {
    return static_cast<AM_VST_Editor *>(getEditor());
}

intptr_t AM_VST_Edit::vendorSpecific(int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) {
    AM_VST_Editor *editor = getVSTEditor();
    if (!editor || inIndex != vst2::fourCC("stCA") || inValue != vst2::fourCC("Whee"))
        return 0;
    return editor->onWheel(inOpt) ? 1 : 0;
}

void AM_VST_Edit::noticeParameter(int32_t inIndex) {
    // The current value goes along with the index, so the editor need not ask the engine again
    // when it shows the change.
    if (AM_VST_Editor *editor = getVSTEditor(); editor && myAudioMan)
        editor->noticeParameter(inIndex, myAudioMan->getParameter(inIndex, false));
}

void AM_VST_Edit::refreshEditorParameter(int32_t inHostIndex, float inPlain) {
    AM_VST_Editor *editor = getVSTEditor();
    // The editor's notices go by the descriptor's id, not by the host's index; an index without a
    // descriptor is dropped.
    if (const ParamInfo *info = editor ? descriptor(inHostIndex) : nullptr)
        editor->noticeParameter(info->id, inPlain);
}

void AM_VST_Edit::noticeProgramName() {
    if (AM_VST_Editor *editor = getVSTEditor())
        editor->noticeProgramName();
}

void AM_VST_Edit::noticePresetChanged() {
    if (AM_VST_Editor *editor = getVSTEditor())
        editor->noticePresetChanged();
}

AM_VST_base *createEffectInstance(vst2::HostCallback inHost) {
    auto *effect = new AM_VST_Edit(inHost);
    // Registers itself with the effect, which owns it from then on.
    new AM_VST_Editor(effect);
    return effect;
}

vst2::AEffect *vst2PluginMain(vst2::HostCallback inHost) {
    return guardHostCall<vst2::AEffect *>(nullptr, [&]() -> vst2::AEffect * {
        // No effect exists yet, so the version is asked with a null one.
        if (!inHost || inHost(nullptr, vst2::HostOp::kVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        AM_VST_base *effect = createEffectInstance(inHost);
        return effect ? effect->getAeffect() : nullptr;
    });
}
