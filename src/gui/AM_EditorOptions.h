#pragma once
// The GUI editor's working options: the theme shown, whether edits are recorded for undo, live
// scaling, selecting on the first click, and how clones take their parameters. Editor thread only.

#include <cstdint>

class AM_SelectionSet;

class AM_EditorOptions {
  public:
    explicit AM_EditorOptions(const AM_SelectionSet &inSelection) : mySelection(inSelection) {}
    AM_EditorOptions(const AM_EditorOptions &) = delete;
    AM_EditorOptions &operator=(const AM_EditorOptions &) = delete;

    int32_t getCurrentTheme() const { return myCurrentTheme; }
    void setCurrentTheme(int32_t inTheme) { myCurrentTheme = inTheme; }
    // Whether an edit is recorded for undo now: the option, and not while several controls are
    // selected.
    bool getConstructionHistory() const;
    // The option alone (saved and restored around edits that must not be recorded).
    bool isConstructionHistoryOn() const { return myConstructionHistory; }
    void setConstructionHistory(bool inOn) { myConstructionHistory = inOn; }
    bool getLiveScale() const { return myLiveScale; }
    void setLiveScale(bool inOn) { myLiveScale = inOn; }
    bool getFirstClick() const { return myFirstClick; }
    void setFirstClick(bool inOn) { myFirstClick = inOn; }
    bool isCloneWithSameParameters() const { return myCloneWithSameParameters; }
    void setCloneWithSameParameters(bool inOn) { myCloneWithSameParameters = inOn; }
    int getCloningMode() const { return myCloningMode; }
    void setCloningMode(int inMode) { myCloningMode = inMode; }

  private:
    const AM_SelectionSet &mySelection;
    int32_t myCurrentTheme = 0;
    bool myConstructionHistory = true;
    bool myLiveScale = true;
    bool myFirstClick = true;
    bool myCloneWithSameParameters = false;
    int32_t myCloningMode = 0;
};
