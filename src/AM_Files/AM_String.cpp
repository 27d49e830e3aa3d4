/*
 * Keeps UTF-16 text in a zero-terminated heap buffer that each string owns alone. The pointer may
 * also be null, the state clear() leaves, which differs from an empty text: some methods assert on
 * it, others take it as empty. No length is stored, so it is measured from the buffer on demand.
 * Except for writes through operator[], changes build a new buffer and hand it to replaceBuffer(),
 * most of them by way of appendUnits().
 */
#include "AM_Files/AM_String.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

#include "foundation/AM_Assert.h"
#include "foundation/AM_STD.h"
#include "platform/TextConversion.h"

namespace {

// Misuse that we answer with a neutral value instead of failing is still worth a trace, in
// the same words as the assertion it replaces.
void noteNeutralResult(const char *inMessage, int inLine) {
    AM_STD::debugLog("Assert failed at AM_Files/AM_String.cpp line %d: \"%s\" (neutral result)", inLine,
                     inMessage);
}

// Adds room for the closing zero, so inCount excludes it. A null inUnits is fine with a count of
// 0.
char16_t *makeBuffer(const char16_t *inUnits, int inCount) {
    auto *data = new char16_t[size_t(inCount) + 1];
    if (inCount > 0)
        std::memcpy(data, inUnits, sizeof(char16_t) * size_t(inCount));
    data[inCount] = 0;
    return data;
}

char16_t *makeBuffer(const std::u16string &inText) {
    return makeBuffer(inText.data(), int(inText.size()));
}

bool isHighSurrogate(char16_t inUnit) {
    return inUnit >= 0xD800 && inUnit <= 0xDBFF;
}

// At most inMax units of inUnits, without leaving half a surrogate pair at the end.
int wholeCharacters(const char16_t *inUnits, int inAvailable, int inMax) {
    if (inAvailable <= inMax)
        return inAvailable;
    // When the cut would fall between the halves of a pair, the first half goes too: with a limit
    // of 32 and a high surrogate at index 31, 31 units remain.
    if (inMax > 0 && isHighSurrogate(inUnits[inMax - 1]))
        return inMax - 1;
    return inMax;
}

} // namespace

// Starts with an empty buffer rather than null, so length() works at once.
AM_String::AM_String() : myData(makeBuffer(nullptr, 0)) {}

// Null text gives an empty string here, while the wide constructors assert on it.
AM_String::AM_String(const char *inText)
    : myData(makeBuffer(AM_Platform::utf8ToUtf16(inText ? inText : ""))) {}

AM_String::AM_String(const wchar_t *inText) {
    AM_ASSERT_MSG(inText, "parameter error");
    myData = makeBuffer(AM_Platform::wideToUtf16(inText));
}

AM_String::AM_String(const char16_t *inText) {
    AM_ASSERT_MSG(inText, "parameter error");
    myData = makeBuffer(inText, AM_Platform::utf16Length(inText));
}

AM_String::AM_String(const AM_String &inOther)
    : myData(inOther.myData ? makeBuffer(inOther.myData, AM_Platform::utf16Length(inOther.myData))
                            : nullptr) {}

AM_String &AM_String::operator=(const AM_String &inOther) {
    // The copy is made before the old buffer is freed, so a failed allocation leaves this string
    // as it was.
    if (this != &inOther)
        replaceBuffer(inOther.myData ? makeBuffer(inOther.myData, inOther.length()) : nullptr);
    return *this;
}

AM_String::~AM_String() {
    delete[] myData;
}

const char *AM_String::describe() const {
    // Room for the 10-character prefix, 32 units at up to 3 UTF-8 bytes each (a surrogate pair
    // takes 4 for its two units) and the closing zero. The buffer is shared by all strings of a
    // thread, so the next call overwrites the text returned before.
    static thread_local char text[11 + 32 * 3 + 1];
    std::strcpy(text, "AM_String:");
    if (myData) {
        const int units = wholeCharacters(myData, AM_Platform::utf16Length(myData), 32);
        const std::string narrow = AM_Platform::utf16ToUtf8(std::u16string_view(myData, size_t(units)));
        std::memcpy(text + 10, narrow.data(), narrow.size());
        text[10 + narrow.size()] = 0;
    }
    return text;
}

// Leaves null, not an empty text: isEmpty() holds and byteSize() is 0, but length() asserts until
// something is appended or assigned.
void AM_String::clear() {
    replaceBuffer(nullptr);
}

// Takes ownership of inData, which must come from new[] or be null and must not be the current
// buffer.
void AM_String::replaceBuffer(char16_t *inData) {
    delete[] myData;
    myData = inData;
}

int AM_String::length() const {
    AM_ASSERT_MSG(myData, "string not valid");
    return AM_Platform::utf16Length(myData);
}

int AM_String::byteSize() const {
    // Counts the closing zero: "abc" takes 8 bytes, an empty text 2, a null one 0.
    return myData ? 2 * AM_Platform::utf16Length(myData) + 2 : 0;
}

bool AM_String::isEmpty() const {
    return !myData || myData[0] == 0;
}

char16_t &AM_String::operator[](int inPosition) {
    // The closing zero is out of range as well, so a caller can't overwrite it through the
    // reference.
    if (myData && inPosition >= 0 && inPosition < AM_Platform::utf16Length(myData))
        return myData[inPosition];
    noteNeutralResult(myData ? "illegal Position" : "string not valid", __LINE__);
    // A scratch unit keeps a stray write away from the text and from other strings.
    static thread_local char16_t neutral;
    // Reset on each use, so that an earlier stray write isn't read back as text.
    neutral = 0;
    return neutral;
}

char16_t AM_String::operator[](int inPosition) const {
    if (myData && inPosition >= 0 && inPosition < AM_Platform::utf16Length(myData))
        return myData[inPosition];
    noteNeutralResult(myData ? "illegal Position" : "string not valid", __LINE__);
    return 0;
}

int AM_String::copyToBuffer(char *outBuffer, int inSize, int inStart) const {
    if (!outBuffer || inSize < 0)
        return 0;
    // Clears one byte more than inSize, so the buffer must hold inSize + 1 bytes. That is why a
    // caller with a 1,024-byte array passes 1,023.
    std::memset(outBuffer, 0, size_t(inSize) + 1);
    if (!myData || inSize == 0)
        return 0;
    // A start equal to the length is allowed and points at the closing zero.
    if (inStart < 0 || inStart > AM_Platform::utf16Length(myData)) {
        noteNeutralResult("illegal Position", __LINE__);
        return 0;
    }
    return AM_Platform::wideToNarrow(myData + inStart, -1, outBuffer, inSize);
}

bool AM_String::operator==(const AM_String &inOther) const {
    // A null string equals only another null one, not an empty text.
    if (!myData || !inOther.myData)
        return !myData && !inOther.myData;
    return std::u16string_view(myData) == std::u16string_view(inOther.myData);
}

bool AM_String::endsWithNoCase(const AM_String &inSuffix) const {
    AM_ASSERT_MSG(myData && inSuffix.myData, "string not valid");
    const int textLength = length();
    const int suffixLength = inSuffix.length();
    if (suffixLength > textLength)
        return false;
    // For "Kick.WAV" and ".wav" the tail starts at 8 - 4 = 4. The comparison goes unit by unit,
    // and an empty suffix always matches.
    const char16_t *tail = myData + (textLength - suffixLength);
    for (int i = 0; i < suffixLength; ++i)
        if (std::towlower(wint_t(tail[i])) != std::towlower(wint_t(inSuffix.myData[i])))
            return false;
    return true;
}

int AM_String::findLast(char16_t inChar) const {
    AM_ASSERT_MSG(myData, "string not valid");
    for (int i = length() - 1; i >= 0; --i)
        if (myData[i] == inChar)
            return i;
    return -1;
}

int AM_String::findLastFrom(char16_t inChar, int inPosition) const {
    if (!myData || inPosition < 0)
        return -1;
    // A position past the end starts at the last unit; for an empty text that is -1 and the loop
    // doesn't run.
    for (int i = std::min(inPosition, length() - 1); i >= 0; --i)
        if (myData[i] == inChar)
            return i;
    return -1;
}

bool AM_String::getExtension(AM_String &outExtension) const {
    if (!myData || length() <= 1)
        return false;
    const int dot = findLast(u'.');
    if (dot < 0)
        return false;
    // "a.tar.gz" gives "gz", and "name." succeeds with an empty extension. The new buffer is
    // complete before the old one goes, so outExtension may be this very string.
    outExtension.replaceBuffer(makeBuffer(myData + dot + 1, length() - dot - 1));
    return true;
}

bool AM_String::removeExtension() {
    if (!myData)
        return false;
    const int dot = findLast(u'.');
    // A dot at the front doesn't count here: ".x" stays whole, though getExtension() answers "x"
    // for it.
    if (dot <= 0)
        return false;
    replaceBuffer(makeBuffer(myData, dot));
    return true;
}

// All appending ends here. A null string counts as length 0 and becomes valid, even when nothing
// is added. The old buffer is freed last, so inUnits may point into this string's own text, as in
// append(*this).
void AM_String::appendUnits(const char16_t *inUnits, int inCount) {
    const int oldLength = myData ? AM_Platform::utf16Length(myData) : 0;
    const int count = std::max(inCount, 0);
    auto *data = new char16_t[size_t(oldLength + count) + 1];
    if (oldLength > 0)
        std::memcpy(data, myData, sizeof(char16_t) * size_t(oldLength));
    if (count > 0)
        std::memcpy(data + oldLength, inUnits, sizeof(char16_t) * size_t(count));
    data[oldLength + count] = 0;
    replaceBuffer(data);
}

void AM_String::appendChar(char16_t inChar) {
    appendUnits(&inChar, 1);
}

void AM_String::appendChars(const char16_t *inText, int inCount) {
    AM_ASSERT_MSG(inText, "parameter error");
    int count = 0;
    // Stops at inCount or at a zero, whichever comes first, so the text needs no closing zero if
    // it has inCount units.
    while (count < inCount && inText[count])
        ++count;
    appendUnits(inText, count);
}

void AM_String::appendChars(const wchar_t *inText, int inCount) {
    AM_ASSERT_MSG(inText, "parameter error");
    int count = 0;
    while (count < inCount && inText[count])
        ++count;
    // The count is in wchar_t before conversion; where those are 32 bits wide, one of them can
    // become two UTF-16 units.
    const std::u16string units = AM_Platform::wideToUtf16(std::wstring_view(inText, size_t(count)));
    appendUnits(units.data(), int(units.size()));
}

void AM_String::appendWide(const char16_t *inText) {
    AM_ASSERT_MSG(inText, "parameter error");
    appendUnits(inText, AM_Platform::utf16Length(inText));
}

void AM_String::appendWide(const wchar_t *inText) {
    AM_ASSERT_MSG(inText, "parameter error");
    const std::u16string units = AM_Platform::wideToUtf16(inText);
    appendUnits(units.data(), int(units.size()));
}

void AM_String::append(const AM_String &inOther) {
    AM_ASSERT_MSG(inOther.myData, "parameter error");
    appendUnits(inOther.myData, inOther.length());
}

void AM_String::appendSubstring(const AM_String &inOther, int inStart, int inCount) {
    const int otherLength = inOther.myData ? inOther.length() : 0;
    const int start = std::clamp(inStart, 0, otherLength);
    // With a text of 5 units, start 3 and count 10, the count shrinks to 2; the rest is appended
    // and the misuse logged.
    const int count = std::clamp(inCount, 0, otherLength - start);
    if (start != inStart || count != inCount)
        noteNeutralResult("illegal Position", __LINE__);
    appendUnits(inOther.myData ? inOther.myData + start : nullptr, count);
}

void AM_String::appendNarrow(const char *inText) {
    const std::u16string units = AM_Platform::utf8ToUtf16(inText ? inText : "");
    appendUnits(units.data(), int(units.size()));
}

void AM_String::appendNarrowCount(const char *inText, int inWideCount) {
    const std::u16string units = AM_Platform::utf8ToUtf16(inText ? inText : "");
    // The limit applies to UTF-16 units after conversion, not to bytes of inText.
    const int count = wholeCharacters(units.data(), int(units.size()), std::max(inWideCount, 0));
    appendUnits(units.data(), count);
}

void AM_String::assignWide(const char16_t *inText) {
    // Frees the old text before inText is read, so inText must not point into this string.
    clear();
    appendWide(inText);
}

void AM_String::assignWide(const wchar_t *inText) {
    clear();
    appendWide(inText);
}

AM_SharedString makeSharedString(const char *inText) {
    return std::make_shared<AM_String>(inText);
}
