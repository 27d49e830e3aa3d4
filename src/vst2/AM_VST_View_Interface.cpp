#include "vst2/AM_VST_View_Interface.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_String.h"
#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"
#include "platform/NativePath.h"
#include "platform/WebAddress.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_base.h"

AM_VST_View_Interface::AM_VST_View_Interface(AM_VST_Editor *inEditor)
    : AM_Base_View_Interface(inEditor ? inEditor->getVSTEffect()->getAudioMan() : nullptr),
      myEditor(inEditor) {
    myBaseForm = false;
}

void AM_VST_View_Interface::hostAutomate(const ParamInfo &inInfo, float inPlain) {
    if (!paramHasFlags(inInfo, ParamFlag::kAutomatable) || inInfo.publishedId < 0)
        return;
    // A range of zero normalises to 0.
    myEditor->getVSTEffect()->setParameterAutomated(inInfo.publishedId,
                                                    float(AM_HostParameters::toNormalised(inInfo, inPlain)));
}

void AM_VST_View_Interface::parameterGesture(int inIndex, bool inBegin) {
    const ParamInfo *info = getParameterInfo(inIndex);
    if (!info || !paramHasFlags(*info, ParamFlag::kAutomatable) || info->publishedId < 0)
        return;
    AM_VST_base *effect = myEditor->getVSTEffect();
    if (inBegin)
        effect->beginEdit(info->publishedId);
    else
        effect->endEdit(info->publishedId);
}

void AM_VST_View_Interface::resizeWindow(int inWidth, int inHeight) {
    myEditor->sizeWindow(float(inWidth), float(inHeight));
    myEditor->getVSTEffect()->updateDisplay();
}

void AM_VST_View_Interface::nativePresetChanged(const char *inName) {
    AM_STD::debugLog("AM_VST_View_Interface::nativePresetChanged( %s )", inName ? inName : "");
    AM_Base_View_Interface::nativePresetChanged(inName);
    myEditor->getVSTEffect()->setProgramNameAndUpdate(inName ? inName : "");
}

std::string AM_VST_View_Interface::hostProgramName() {
    return myEditor->getVSTEffect()->getStoredProgramName();
}

namespace {
std::vector<float> hostValuesOf(AM_VST_base &inEffect) {
    std::vector<float> values(size_t(std::max(inEffect.getAeffect()->numParams, 0)));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = inEffect.getParameter(int32_t(i));
    return values;
}
} // namespace

void AM_VST_View_Interface::setStateInfo(const char *inData, int inLength, const char *inModuleName) {
    AM_VST_base &effect = *myEditor->getVSTEffect();
    const std::vector<float> before = hostValuesOf(effect);
    loadStateInfo(inData, inLength, inModuleName, true);
    // The host shows the values it last heard of. A display update asks it to read them all again,
    // but some hosts (Ardour) read none on it and keep their controls and automation lanes at the
    // old values: each value the load changed is sent as well, without an edit gesture, so a host
    // in touch mode records nothing. From the editor's thread.
    const std::vector<float> after = hostValuesOf(effect);
    for (size_t i = 0; i < after.size(); ++i)
        if (i >= before.size() || after[i] != before[i])
            effect.setParameterAutomated(int32_t(i), after[i]);
    effect.updateDisplay();
}

void *AM_VST_View_Interface::getWindowHandle() {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(myEditor->getWindow()));
}

void AM_VST_View_Interface::revealFile(AM_FileObject *inFile) {
    if (!inFile)
        return;
    AM_String path;
    inFile->getPath(path);
    const std::string native = AM_Platform::toNativePath(path.chars());
    const size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? native : native.substr(0, slash + 1);
    if (!AM_Platform::openLocalFolder(folder.c_str()))
        AM_STD::debugLog("Error %d revealing file %s", 666, native.c_str());
}
