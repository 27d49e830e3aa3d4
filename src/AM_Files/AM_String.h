#pragma once

#include <memory>

// The string for names, paths and file contents: a heap buffer of UTF-16 code units
// with conversions to and from narrow text (UTF-8 here, decoded leniently).
//
// A string either holds a buffer (possibly an empty text) or none. Every constructor
// leaves a buffer, except the copy of a string that has none; only clear() and the
// destructor remove it. There is no length field: the text ends at its terminator and
// every change reallocates the buffer to exactly the new size.
//
// Text is stored as char16_t because wchar_t is 32 bits on this platform; the
// overloads taking const wchar_t* convert, so L"..." literals keep working.
class AM_String {
  public:
    AM_String();
    AM_String(const char *inText);     // narrow text; null gives an empty text
    AM_String(const wchar_t *inText);  // null asserts "parameter error"
    AM_String(const char16_t *inText); // null asserts "parameter error"
    AM_String(const AM_String &inOther);
    AM_String &operator=(const AM_String &inOther);

    // "AM_String:" and the first 32 characters as narrow text, in a buffer that the
    // next call (on this thread) overwrites.
    virtual const char *describe() const;
    virtual ~AM_String();

    void clear();

    const char16_t *chars() const { return myData; }
    int length() const;   // asserts "string not valid" without a buffer
    int byteSize() const; // 2 x length + 2, 0 without a buffer
    bool isEmpty() const;

    // The code unit at inPosition. A position outside the text (or a string without a
    // buffer) logs the failed check and yields a neutral 0 instead of reading past the end.
    char16_t &operator[](int inPosition);
    char16_t operator[](int inPosition) const;

    // Zero-fills inSize + 1 bytes, then writes the text from code unit inStart on as at
    // most inSize bytes of narrow text. Returns the bytes written with the terminator,
    // or 0 when the text did not fit; the buffer then holds the whole characters that
    // fit and stays terminated. outBuffer must have room for inSize + 1 bytes.
    int copyToBuffer(char *outBuffer, int inSize, int inStart = 0) const;

    bool operator==(const AM_String &inOther) const;
    bool operator!=(const AM_String &inOther) const { return !(*this == inOther); }

    bool endsWithNoCase(const AM_String &inSuffix) const;
    int findLast(char16_t inChar) const;
    int findLastFrom(char16_t inChar, int inPosition) const;
    bool getExtension(AM_String &outExtension) const;
    bool removeExtension();

    void appendChar(char16_t inChar);
    void appendChars(const char16_t *inText, int inCount);
    void appendChars(const wchar_t *inText, int inCount);
    void appendWide(const char16_t *inText);
    void appendWide(const wchar_t *inText);
    void append(const AM_String &inOther);
    void appendSubstring(const AM_String &inOther, int inStart, int inCount);
    void appendNarrow(const char *inText);
    void appendNarrowCount(const char *inText, int inWideCount);
    void assignWide(const char16_t *inText);
    void assignWide(const wchar_t *inText);

  private:
    void appendUnits(const char16_t *inUnits, int inCount);
    void replaceBuffer(char16_t *inData);

    char16_t *myData = nullptr;
};

using AM_SharedString = std::shared_ptr<AM_String>;

// A shared string from narrow text, for strings handed between owners.
AM_SharedString makeSharedString(const char *inText);
