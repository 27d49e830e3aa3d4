#pragma once
// The GUI script's text: lines split into tokens, the attribute schema, the numbers of a numeric
// value, the texts a script can hold and the banners the editor writes. Plain functions and small
// records, no view manager: the interpreter (AM_ScriptReader) and the writers build on them.

#include <cstddef>
#include <cstdint>
#include <string>

// One line split into tokens. The token texts lie one after another in text, each ended by a NUL.
struct AM_ScriptLine {
    static constexpr int kMaxCharacters = 1023; // token text per line, terminators not counted
    static constexpr int kMaxTokens = 32;

    char text[kMaxCharacters + kMaxTokens + 1];
    const char *tokens[kMaxTokens];
    int count = 0;
    int characters = 0;
};

// Reads one line from inText[ioPosition] (the text ends at inLength) and leaves ioPosition after
// its line end (LF, CR or the end). Blank, tab and "=" separate tokens; a single quote switches
// quoting (inside it they are stored as blanks) and starts a token, so '' is an empty token; "//"
// ends the line, "/*" starts a comment that ends after the next "*/", across line ends
// (ioInComment carries it over). Both are recognised inside quotes too. Characters and tokens past
// the limits are dropped.
void tokenizeScriptLine(const char *inText, size_t inLength, size_t &ioPosition, bool &ioInComment,
                        AM_ScriptLine &outLine);

// Whether the line is not interpreted: empty, or its first token begins with a character of code
// 64 or less (digits, "#", "*", "@", ...) or of 128 or more. A "." line is a script command (it
// is tested first).
bool isScriptCommand(const AM_ScriptLine &inLine);
bool isIgnoredScriptLine(const AM_ScriptLine &inLine);

// The value kinds of the schema.
enum AM_ScriptValueKind : int32_t {
    kScriptSigned = 0,
    kScriptUnsigned = 1,
    kScriptFloat = 2,
    kScriptText = 3,
    kScriptHex = 4,
};

struct AM_ScriptAttribute {
    char name[36];
    int32_t kind;
};

constexpr int kNumScriptAttributes = 46;
extern const AM_ScriptAttribute kScriptAttributeTable[kNumScriptAttributes];

// Rows of the schema by the line kind that reads them.
namespace AM_ScriptRow {
enum : int {
    kControlType = 0,
    kControlName = 1,
    kControlBounds = 2,
    kControlParent = 4,
    kControlLayerMask = 5,
    kGraphicName = 7,
    kGraphicPath = 8,
    kGraphicType = 9,
    kPropertyControl = 11,
    kPropertyName = 12,
    kPropertyId = 13,
    kPropertyValue = 14,
    kGrPropertyGraphic = 15,
    kGrPropertyName = 16,
    kGrPropertyId = 17,
    kGrPropertyValue = 18,
    kColourName = 22,
    kColourRgba = 23,
    kColourLocation = 24,
    kElementName = 25,
    kElementParent = 26,
    kElementRgba = 27,
    kElementLocation = 28,
    kListenerControl = 29,
    kListenerPort = 30,
    kListenerListenTo = 31,
    kListenerExtPort = 32,
    kParameterControl = 33,
    kParameterPort = 34,
    kParameterModule = 35,
    kParameterParameter = 36,
    kParameterValueString = 37,
    kIncludeFile = 38,
    kAlternativeFile = 39,
    kAlternativeName = 40,
    kThemeName = 41,
    kDefaultType = 42,
    kDefaultProperty = 43,
    kDefaultId = 44,
    kDefaultValue = 45,
};
} // namespace AM_ScriptRow

// The numbers of one line: signed integers, unsigned and hexadecimal integers (one list), floats.
// Cleared for every line, so an omitted number is 0.
struct AM_ScriptNumbers {
    static constexpr int kMaxNumbers = 16;
    static constexpr int kMaxValueCharacters = 127;
    int32_t ints[kMaxNumbers] = {};
    uint32_t words[kMaxNumbers] = {};
    float floats[kMaxNumbers] = {};
    void clear();
};

// The value of the attribute row in the line: the token after the name, read pair-wise first
// (names at tokens 1, 3, 5 ...), else after the first token equal to the name. Null when absent.
// Numeric kinds fill their list in ioNumbers (blank-separated pieces, empty pieces skipped, at most
// 16 numbers from at most 127 characters); outCount gets how many (1 for a found text).
const char *findScriptAttribute(const AM_ScriptLine &inLine, int inRow, AM_ScriptNumbers &ioNumbers,
                                int *outCount);

// Texts the script format can hold: "'", tab, "=", CR and LF become blanks and "//" and "/*" are
// broken up by a blank, so no quote, comment or line end can start inside a written value.
std::string scriptSafeText(const char *inText);
// The same in place, cut to the buffer's capacity (terminator included).
void makeScriptSafe(char *ioText, int inCapacity);
// Writes a property line of a control to the script file (a FILE; none writes nothing):
// "\nPROPERTY control='...' name='...' id='...' value='...'", control name and value made safe.
void writeScriptProperty(void *ioFile, const char *inControl, const char *inName, int inId,
                         const char *inValue);

// A section banner as saveScript and saveControlScript write it (five lines, the first after an
// empty line); the reader takes it as one comment.
std::string scriptBanner(const char *inTitle);
// The banner titles, leading blanks included.
namespace AM_ScriptBanner {
constexpr const char *kPreferences = "   Default/Pref Properties";
constexpr const char *kColours = "   Colours";
constexpr const char *kGraphics = " Graphics";
constexpr const char *kControls = " Controls";
constexpr const char *kProperties = "Properties";
} // namespace AM_ScriptBanner

// Whether a file name an INCLUDE or ALTERNATIVE line gives stays inside the scripts folder: no
// ".." component, no absolute path, no drive letter, not empty.
bool isScriptNameInsideFolder(const char *inName);
