#pragma once

#include <string>

#include "AM_Files/AM_String.h"

// A path of the virtual file system in one normal form: every '/' and '\\' is a
// backslash, and trailing separators are removed unless the path is a single
// character ("/" and "\\\\" both become the root "\\"). Runs of separators inside the
// path stay as they are. Constructors from text normalise; copies, assignment and the
// joins do not. The native layer turns '\\' into '/' only when it calls the system
// (c_str('/') or the helpers of platform/NativePath.h).
//
// Segments: a leading run of separators is one root segment whose text is "\\"; after
// it, each run of other characters is a segment. "" has none, "/" one, "/one" two.
class AM_FilePath {
  public:
    class iterator;

    AM_FilePath();
    AM_FilePath(const char *inText); // narrow text
    AM_FilePath(const wchar_t *inText);
    AM_FilePath(const char16_t *inText);
    explicit AM_FilePath(const AM_String &inText);
    AM_FilePath(const AM_FilePath &inOther); // the text only, not normalised again
    AM_FilePath &operator=(const AM_FilePath &inOther);
    ~AM_FilePath();

    const char16_t *chars() const { return myPath.chars(); }
    const AM_String &string() const { return myPath; }

    // A narrow copy with every separator replaced by inSeparator. The copy belongs to the
    // path and stays valid until the next c_str call on it or its destruction.
    const char *c_str(char inSeparator = '\\') const;

    bool operator==(const AM_FilePath &inOther) const { return myPath == inOther.myPath; }
    bool operator!=(const AM_FilePath &inOther) const { return !(*this == inOther); }

    // Appends inOther's text with one '\\' between them only when this path is not empty
    // and does not end in a separator, and inOther is not empty and does not begin with one.
    AM_FilePath &operator/=(const AM_FilePath &inOther);

    iterator begin() const;
    iterator end() const;
    int getNumSegments() const;
    AM_FilePath getSubSegments(int inFirst, int inCount) const;

    AM_FilePath filename() const;
    AM_FilePath parent_path() const;
    bool has_parent_path() const;
    AM_FilePath extension() const;
    bool hasPrefix(AM_FilePath inPrefix) const;

    // inPath without as many leading segments as inPrefix has (the caller has matched
    // them with hasPrefix).
    static AM_FilePath relativeTo(const AM_FilePath &inPrefix, const AM_FilePath &inPath);

  private:
    void normalise();

    AM_String myPath;
    mutable std::string myNarrow;
};

AM_FilePath operator/(const AM_FilePath &inLeft, const AM_FilePath &inRight);

// Walks the segments of a path. Two iterators are equal when they walk the same path
// object and stand at the same position; the end stands at the text's length plus 1.
class AM_FilePath::iterator {
  public:
    AM_FilePath operator*() const { return mySegment; }
    const AM_FilePath *operator->() const { return &mySegment; }
    iterator &operator++();
    bool operator==(const iterator &inOther) const {
        return myOwner == inOther.myOwner && myPosition == inOther.myPosition;
    }
    bool operator!=(const iterator &inOther) const { return !(*this == inOther); }

  private:
    friend class AM_FilePath;
    iterator(const AM_FilePath *inOwner, int inPosition) : myPosition(inPosition), myOwner(inOwner) {}

    int myPosition = 0;
    AM_FilePath mySegment;
    const AM_FilePath *myOwner = nullptr;
};
