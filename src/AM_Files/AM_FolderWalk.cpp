/*
 * Keeps a walk down a folder tree finite. The constructor records the identities of the root and
 * of the folders above it; enter() tests a candidate against these and against the set already
 * entered, and countEntry() charges each entry to its budget. Both ask withinLimits() first, so
 * after stop() has set the flag every later call answers false. The caller does the listing itself
 * and asks here before going down.
 */
#include "AM_Files/AM_FolderWalk.h"

#include <algorithm>

#include "foundation/AM_STD.h"
#include "platform/NativeFolders.h"
#include "platform/NativePath.h"

namespace {

std::pair<uint64_t, uint64_t> identityOf(const AM_Platform::FolderIdentity &inIdentity) {
    return {inIdentity.device, inIdentity.inode};
}

std::string nativeFolderPath(const AM_FileObject &inFolder) {
    return AM_Platform::toNativePath(inFolder.path().chars());
}

} // namespace

AM_FolderWalk::AM_FolderWalk(const AM_FileObject &inRoot, const char *inWhat, Limits inLimits)
    : myWhat(inWhat ? inWhat : "folder walk"), myRoot(nativeFolderPath(inRoot)), myLimits(inLimits),
      myStart(std::chrono::steady_clock::now()) {
    const std::vector<AM_Platform::FolderIdentity> lineage = AM_Platform::folderLineage(myRoot.c_str());
    if (lineage.empty())
        return;
    myRootIdentity = identityOf(lineage.front());
    // The first identity is the root's own, so the folders above it start at index 1.
    for (size_t i = 1; i < lineage.size(); ++i)
        myAboveRoot.push_back(identityOf(lineage[i]));
    myEntered.insert(myRootIdentity);
    myFolders = 1;
}

bool AM_FolderWalk::enter(const AM_FileObject &inFolder, bool inThroughLink) {
    if (!withinLimits())
        return false;
    const std::string path = nativeFolderPath(inFolder);
    Identity identity;
    if (inThroughLink) {
        // Where the link really leads: a folder inside the tree, or one that holds it, would show
        // the tree again below itself.
        const std::vector<AM_Platform::FolderIdentity> lineage = AM_Platform::folderLineage(path.c_str());
        // A link whose target yields no lineage is refused without a log line and isn't counted.
        if (lineage.empty())
            return false;
        identity = identityOf(lineage.front());
        const char *refusal = nullptr;
        // The lineage begins with the folder itself, so a link to the root is caught too. With
        // root /a/b, a link to /a/b/c has the lineage c, b, a and matches at b; a link to /a
        // doesn't, and is caught by the next test.
        if (std::any_of(lineage.begin(), lineage.end(), [&](const AM_Platform::FolderIdentity &inAbove) {
                return identityOf(inAbove) == myRootIdentity;
            }))
            refusal = "it leads back into the tree";
        else if (std::find(myAboveRoot.begin(), myAboveRoot.end(), identity) != myAboveRoot.end())
            refusal = "it leads to a folder that holds the tree";
        else if (myEntered.count(identity))
            refusal = "its folder is in the walk already";
        if (refusal) {
            AM_STD::debugLog("%s: link %s not followed, %s", myWhat.c_str(), path.c_str(), refusal);
            return false;
        }
    } else {
        AM_Platform::FolderIdentity found;
        if (!AM_Platform::folderIdentity(path.c_str(), found))
            return false;
        identity = identityOf(found);
        // A plain folder can be known already: after links to /x/y and then to /x were followed, y
        // turns up again below x.
        if (myEntered.count(identity))
            return false;
    }
    // Checked after the refusals, so a folder that would be refused anyway never ends the walk.
    if (myFolders >= myLimits.folders) {
        stop("folder");
        return false;
    }
    myEntered.insert(identity);
    ++myFolders;
    return true;
}

bool AM_FolderWalk::countEntry() {
    if (!withinLimits())
        return false;
    if (myEntries >= myLimits.entries) {
        stop("entry");
        return false;
    }
    ++myEntries;
    return true;
}

bool AM_FolderWalk::withinLimits() {
    if (myStopped)
        return false;
    // The steady clock keeps a change of the system time from ending or stretching the walk.
    const auto elapsed = std::chrono::steady_clock::now() - myStart;
    if (elapsed >= std::chrono::milliseconds(myLimits.milliseconds)) {
        stop("time");
        return false;
    }
    return true;
}

void AM_FolderWalk::stop(const char *inLimit) {
    myStopped = true;
    AM_STD::debugLog("%s stopped at its %s limit after %d folders and %d entries, the rest left out: %s",
                     myWhat.c_str(), inLimit, myFolders, myEntries, myRoot.c_str());
}
