#pragma once
// The editor's view of the plug-in under VST 2.4: the format-free view interface over the effect's
// audio manager, reached through the editor, plus what the host sees: a user's change of an
// automatable parameter is automated to the host (published id, normalised value) between the
// control's begin and end of the edit; a loaded preset updates the host's display (the host reads
// the values again); a saved or loaded patch preset renames the host's program; the host's
// program name is the preset name.
//
// Editor thread only (the editor's tick hands engine-side changes over).

#include "editor/AM_Base_View_Interface.h"

class AM_VST_Editor;

class AM_VST_View_Interface : public AM_Base_View_Interface {
  public:
    explicit AM_VST_View_Interface(AM_VST_Editor *inEditor);
    ~AM_VST_View_Interface() override = default;

    // The editor's sizeWindow, then the host's display update.
    void resizeWindow(int inWidth, int inHeight) override;
    // The host's begin or end of an edit, for automatable parameters only.
    void parameterGesture(int inIndex, bool inBegin) override;
    void nativePresetChanged(const char *inName) override;
    // Opens the file's folder in the desktop's file browser.
    void revealFile(AM_FileObject *inFile) override;
    // A preset's state into the engine, then the host's display update: the host reads the
    // values again.
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override;
    void *getWindowHandle() override;

    AM_VST_Editor *getEditor() const { return myEditor; }

    // The effect's program name.
    std::string hostProgramName() override;

  protected:
    void hostAutomate(const ParamInfo &inInfo, float inPlain) override;

  private:
    AM_VST_Editor *myEditor;
};
