/*
 * Keeps a virtual path as one backslash-separated text and reads it as a row of segments. Text is
 * normalised once on entry; joins, walks and prefix tests then work on the stored text. Counting,
 * sub-ranges, parents, last names and relative paths are loops over the iterator, and most rebuild
 * their result with the join operator. An iterator reads its path's text again on each step, so
 * the path must stay alive and unchanged during a walk.
 */
#include "AM_Files/AM_FilePath.h"

#include "platform/TextConversion.h"

namespace {

bool isSeparator(char16_t inChar) {
    return inChar == u'\\' || inChar == u'/';
}

std::u16string_view textOf(const AM_String &inString) {
    return inString.chars() ? std::u16string_view(inString.chars()) : std::u16string_view();
}

} // namespace

AM_FilePath::AM_FilePath() = default;

AM_FilePath::AM_FilePath(const char *inText) : myPath(inText) {
    normalise();
}

AM_FilePath::AM_FilePath(const wchar_t *inText) : myPath(inText) {
    normalise();
}

AM_FilePath::AM_FilePath(const char16_t *inText) : myPath(inText) {
    normalise();
}

AM_FilePath::AM_FilePath(const AM_String &inText) : myPath(inText) {
    normalise();
}

AM_FilePath::AM_FilePath(const AM_FilePath &inOther) : myPath(inOther.myPath) {}

AM_FilePath &AM_FilePath::operator=(const AM_FilePath &inOther) {
    myPath = inOther.myPath;
    return *this;
}

AM_FilePath::~AM_FilePath() = default;

// Trailing separators are popped down to one character at least: "/one//" becomes "\one", while
// "//" shrinks to the root "\".
void AM_FilePath::normalise() {
    std::u16string text(textOf(myPath));
    for (char16_t &c : text)
        if (c == u'/')
            c = u'\\';
    while (text.size() > 1 && text.back() == u'\\')
        text.pop_back();
    myPath = AM_String(text.c_str());
}

const char *AM_FilePath::c_str(char inSeparator) const {
    myNarrow = AM_Platform::utf16ToUtf8(textOf(myPath));
    // Replacing single bytes after the conversion works because no byte of a multi-byte UTF-8
    // character equals an ASCII one.
    for (char &c : myNarrow)
        if (c == '\\' || c == '/')
            c = inSeparator;
    return myNarrow.c_str();
}

AM_FilePath &AM_FilePath::operator/=(const AM_FilePath &inOther) {
    // A path joined to itself goes through a copy, so the text being appended is not the one being
    // changed.
    if (&inOther == this)
        return *this /= AM_FilePath(inOther);
    const std::u16string_view left = textOf(myPath);
    const std::u16string_view right = textOf(inOther.myPath);
    if (!left.empty() && !isSeparator(left.back()) && !right.empty() && !isSeparator(right.front()))
        myPath.appendChar(u'\\');
    myPath.append(inOther.myPath);
    return *this;
}

AM_FilePath operator/(const AM_FilePath &inLeft, const AM_FilePath &inRight) {
    AM_FilePath joined(inLeft);
    joined /= inRight;
    return joined;
}

AM_FilePath::iterator AM_FilePath::begin() const {
    const std::u16string_view text = textOf(myPath);
    iterator it(this, 0);
    if (text.empty()) {
        // This equals end() for an empty text (0 + 1), so the walk is over before it starts.
        it.myPosition = 1;
    } else if (isSeparator(text.front())) {
        it.mySegment = AM_FilePath(u"\\");
        while (size_t(it.myPosition) < text.size() && isSeparator(text[size_t(it.myPosition)]))
            ++it.myPosition;
    } else {
        ++it;
    }
    return it;
}

AM_FilePath::iterator AM_FilePath::end() const {
    // The last segment leaves the position at the text's length, so the end needs a value beyond
    // it: in "one" the only segment stands at 3 and the end at 4.
    return iterator(this, int(textOf(myPath).size()) + 1);
}

AM_FilePath::iterator &AM_FilePath::iterator::operator++() {
    const std::u16string_view text = textOf(myOwner->myPath);
    const int length = int(text.size());
    int position = myPosition;
    while (position < length && isSeparator(text[size_t(position)]))
        ++position;
    if (position >= length) {
        myPosition = length + 1;
        mySegment = AM_FilePath();
        return *this;
    }
    int segmentEnd = position;
    while (segmentEnd < length && !isSeparator(text[size_t(segmentEnd)]))
        ++segmentEnd;
    mySegment.myPath =
        AM_String(std::u16string(text.substr(size_t(position), size_t(segmentEnd - position))).c_str());
    myPosition = segmentEnd;
    return *this;
}

int AM_FilePath::getNumSegments() const {
    int count = 0;
    for (iterator it = begin(), last = end(); it != last; ++it)
        ++count;
    return count;
}

AM_FilePath AM_FilePath::getSubSegments(int inFirst, int inCount) const {
    AM_FilePath result;
    int index = 0;
    for (iterator it = begin(), last = end(); it != last && index < inFirst + inCount; ++it, ++index)
        if (index >= inFirst)
            result /= *it;
    return result;
}

AM_FilePath AM_FilePath::filename() const {
    AM_FilePath last;
    for (iterator it = begin(), stop = end(); it != stop; ++it)
        last = *it;
    return last;
}

AM_FilePath AM_FilePath::parent_path() const {
    // An empty path asks for -1 segments and a single segment for 0; both give an empty path.
    return getSubSegments(0, getNumSegments() - 1);
}

// Holds for rooted paths longer than the root: "\one" passes, "\" and "one\two" do not.
bool AM_FilePath::has_parent_path() const {
    const std::u16string_view text = textOf(myPath);
    return text.size() > 1 && isSeparator(text.front());
}

AM_FilePath AM_FilePath::extension() const {
    const std::u16string_view text = textOf(myPath);
    const size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 == text.size())
        return AM_FilePath();
    return AM_FilePath(std::u16string(text.substr(dot + 1)).c_str());
}

// Climbs parent by parent until the texts match, so whole segments count: "\ab" is not below "\a".
// A path without a root doesn't climb and matches just an empty or equal prefix.
bool AM_FilePath::hasPrefix(AM_FilePath inPrefix) const {
    if (inPrefix.myPath.isEmpty() || *this == inPrefix)
        return true;
    return has_parent_path() && parent_path().hasPrefix(inPrefix);
}

AM_FilePath AM_FilePath::relativeTo(const AM_FilePath &inPrefix, const AM_FilePath &inPath) {
    // Segments are counted, not compared: prefix "\a" has two, the root and "a", so "\a\b\c" gives
    // "b\c" without a root.
    const int skip = inPrefix.getNumSegments();
    AM_FilePath result;
    int index = 0;
    for (iterator it = inPath.begin(), last = inPath.end(); it != last; ++it, ++index)
        if (index >= skip)
            result /= *it;
    return result;
}
