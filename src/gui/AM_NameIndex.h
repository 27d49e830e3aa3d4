#pragma once
// The names and numbers of one editor's objects. The name index over the controls, so that a
// search by name costs no walk of a tree of thousands: a control enters it when it is named,
// moves when renamed and leaves when it goes away (the control calls these). The object counter
// numbers the GUI objects as they are made; a script stores and restores it. Editor thread only.

#include <cstdint>
#include <string>
#include <unordered_map>

class AM_ViewControl;

class AM_NameIndex {
  public:
    void indexControlName(AM_ViewControl *inControl, const char *inOldName);
    void unindexControlName(AM_ViewControl *inControl);
    // The control findByName from inScope finds (inScope, its subtree, its later siblings and
    // theirs, depth first) when the index can tell: outFound (null when none) and true; false
    // when several controls of the name are in reach and only the walk knows the first.
    bool findIndexed(const char *inName, const AM_ViewControl *inScope, AM_ViewControl *&outFound) const;

    int32_t nextObjectInstance() { return myObjectCounter++; }
    int32_t getObjectCounter() const { return myObjectCounter; }
    void setObjectCounter(int32_t inCounter) { myObjectCounter = inCounter; }

  private:
    std::unordered_multimap<std::string, AM_ViewControl *> myControlNames;
    int32_t myObjectCounter = 0;
};
