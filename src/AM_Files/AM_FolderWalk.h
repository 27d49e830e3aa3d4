#pragma once
// The guard of a walk down a folder tree that a stranger may have laid out (a preset pack unpacked
// with its links): each folder is entered at most once, known by the system's identity of it
// rather than by its path; a link that leads back into the tree, or to a folder that holds the
// tree, is not followed (a link to a folder elsewhere is, once); and the walk stops after a count
// of folders, a count of entries or a time, whichever comes first, with one log line that says so.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AM_Files/AM_FileObject.h"

class AM_FolderWalk {
  public:
    struct Limits {
        int folders;      // folders entered, the root included
        int entries;      // entries looked at, files included
        int milliseconds; // from the walk's start
    };
    // Far beyond any real library, far below what a tree of links would take.
    static constexpr Limits kDefaultLimits{20000, 400000, 2000};

    // inWhat names the walk in the log ("preset scan"). The root counts as entered.
    AM_FolderWalk(const AM_FileObject &inRoot, const char *inWhat, Limits inLimits = kDefaultLimits);

    // Whether the walk goes into the folder; inThroughLink for one reached by a link or a shortcut.
    // A folder let in is counted; false as well once a limit has stopped the walk.
    bool enter(const AM_FileObject &inFolder, bool inThroughLink);
    // Counts one entry looked at; false once a limit has stopped the walk.
    bool countEntry();

  private:
    using Identity = std::pair<uint64_t, uint64_t>; // device, inode
    bool withinLimits();
    void stop(const char *inLimit);

    std::string myWhat;
    std::string myRoot; // for the log
    Limits myLimits;
    std::chrono::steady_clock::time_point myStart;
    Identity myRootIdentity{};
    std::vector<Identity> myAboveRoot; // the folders that hold the root
    std::set<Identity> myEntered;
    int myFolders = 0;
    int myEntries = 0;
    bool myStopped = false;
};
