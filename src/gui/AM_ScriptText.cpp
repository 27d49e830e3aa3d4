/*
 * Splits script text into tokens, looks attribute values up in them, and prepares texts for
 * writing in the same format. A caller carries the position and comment state from line to line,
 * tests the first token, then asks for attributes by schema row; numbers go into lists the caller
 * owns. The writing side mirrors the tokenizer: what separates, quotes or starts a comment there
 * is replaced or broken up here, so the two must change together.
 */
#include "gui/AM_ScriptText.h"

#include "foundation/AM_STD.h"

#include <cstdio>
#include <cstring>

// ---- Lines and tokens ----------------------------------------------------------------------------

namespace {

// Builds the tokens of one line within the limits.
class TokenBuilder {
  public:
    explicit TokenBuilder(AM_ScriptLine &outLine) : myLine(outLine) {
        myLine.count = 0;
        myLine.characters = 0;
    }
    void begin() {
        if (myInToken)
            return;
        myInToken = true;
        // A token that starts after the line is full, or as the 33rd, is swallowed up to its end,
        // so the pointer array can't be overrun.
        myDropping = myFull || myLine.count >= AM_ScriptLine::kMaxTokens;
        if (!myDropping)
            myLine.tokens[myLine.count] = myLine.text + myWrite;
    }
    void put(char inChar) {
        begin();
        if (myDropping)
            return;
        // The token being written keeps what it has and is still ended; later ones are dropped
        // whole. Terminators aren't counted, as text has extra room for them.
        if (myLine.characters >= AM_ScriptLine::kMaxCharacters) {
            myFull = true; // the rest of the line is lost
            return;
        }
        myLine.text[myWrite++] = inChar;
        ++myLine.characters;
    }
    void end() {
        if (myInToken && !myDropping) {
            myLine.text[myWrite++] = 0;
            ++myLine.count;
        }
        myInToken = false;
        myDropping = false;
    }

  private:
    AM_ScriptLine &myLine;
    int myWrite = 0;
    bool myInToken = false;
    bool myDropping = false;
    bool myFull = false;
};

} // namespace

void tokenizeScriptLine(const char *inText, size_t inLength, size_t &ioPosition, bool &ioInComment,
                        AM_ScriptLine &outLine) {
    TokenBuilder tokens(outLine);
    bool quoted = false;
    size_t pos = ioPosition;
    while (pos < inLength) {
        const char c = inText[pos];
        const char next = pos + 1 < inLength ? inText[pos + 1] : 0;
        if (ioInComment) {
            if (c == '*' && next == '/') {
                ioInComment = false;
                pos += 2;
            } else {
                ++pos;
            }
            continue;
        }
        if (c == '\n' || c == '\r') {
            ++pos;
            break;
        }
        if (c == '/' && next == '/') {
            while (pos < inLength && inText[pos] != '\n' && inText[pos] != '\r')
                ++pos;
            continue;
        }
        if (c == '/' && next == '*') {
            ioInComment = true;
            pos += 2;
            continue;
        }
        ++pos;
        // A closing quote doesn't end the token, so 'a'b is the one token ab. Calling begin()
        // without put() is what makes '' a token and keeps names and values in pairs.
        if (c == '\'') {
            quoted = !quoted;
            tokens.begin();
        } else if (c == ' ' || c == '\t' || c == '=') {
            if (quoted)
                tokens.put(' ');
            else
                tokens.end();
        } else {
            tokens.put(c);
        }
    }
    tokens.end();
    ioPosition = pos;
}

bool isScriptCommand(const AM_ScriptLine &inLine) {
    return inLine.count > 0 && inLine.tokens[0][0] == '.';
}

bool isIgnoredScriptLine(const AM_ScriptLine &inLine) {
    if (inLine.count == 0)
        return true;
    // An empty first token reads as code 0 here, so its line is ignored too.
    const auto first = static_cast<unsigned char>(inLine.tokens[0][0]);
    return first <= 64 || first >= 128;
}

// ---- The schema ----------------------------------------------------------------------------------

const AM_ScriptAttribute kScriptAttributeTable[kNumScriptAttributes] = {
    {"type", kScriptText},      {"name", kScriptText},        {"bounds", kScriptFloat},
    {"inset", kScriptFloat},    {"parent", kScriptText},      {"layerMask", kScriptHex},
    {"prototype", kScriptText}, {"name", kScriptText},        {"path", kScriptSigned},
    {"type", kScriptText},      {"filename", kScriptText},    {"control", kScriptText},
    {"name", kScriptText},      {"id", kScriptSigned},        {"value", kScriptText},
    {"graphic", kScriptText},   {"name", kScriptText},        {"id", kScriptSigned},
    {"value", kScriptText},     {"name", kScriptText},        {"id", kScriptSigned},
    {"value", kScriptText},     {"name", kScriptText},        {"rgba", kScriptHex},
    {"location", kScriptFloat}, {"name", kScriptText},        {"parent", kScriptText},
    {"rgba", kScriptHex},       {"location", kScriptFloat},   {"control", kScriptText},
    {"port", kScriptText},      {"listento", kScriptText},    {"extport", kScriptText},
    {"control", kScriptText},   {"port", kScriptText},        {"module", kScriptText},
    {"parameter", kScriptText}, {"valuestring", kScriptText}, {"filename", kScriptText},
    {"filename", kScriptText},  {"name", kScriptText},        {"name", kScriptText},
    {"type", kScriptText},      {"property", kScriptText},    {"id", kScriptSigned},
    {"value", kScriptText},
};

void AM_ScriptNumbers::clear() {
    std::memset(ints, 0, sizeof ints);
    std::memset(words, 0, sizeof words);
    std::memset(floats, 0, sizeof floats);
}

namespace {

// Returns the index of the value, or -1. In PROPERTY control='name' name='x' the names are tokens
// 1 and 3, so looking up name gives x; a plain scan would stop at token 2, the value of control.
int findValueToken(const AM_ScriptLine &inLine, const char *inName) {
    // Pair-wise first, so a value that equals an attribute name can't shift the look-up.
    for (int i = 1; i + 1 < inLine.count; i += 2)
        if (std::strcmp(inLine.tokens[i], inName) == 0)
            return i + 1;
    // Finds names that are out of step, as after a stray token. The last token is left out because
    // no value follows it.
    for (int i = 1; i + 1 < inLine.count; ++i)
        if (std::strcmp(inLine.tokens[i], inName) == 0)
            return i + 1;
    return -1;
}

// Works on a copy, because pieces are ended in place and the token must stay whole. Each call
// fills from index 0, so a second look-up of the same kind in a line overwrites the first, and
// entries past the returned count may still hold earlier numbers. The value '10  20' returns 2.
int readNumbers(const char *inValue, int32_t inKind, AM_ScriptNumbers &ioNumbers) {
    char value[AM_ScriptNumbers::kMaxValueCharacters + 1];
    AM_STD::copyCut(value, sizeof value, inValue);
    int count = 0;
    char *piece = value;
    while (*piece && count < AM_ScriptNumbers::kMaxNumbers) {
        if (*piece == ' ') {
            ++piece; // empty pieces are skipped
            continue;
        }
        char *end = std::strchr(piece, ' ');
        if (end)
            *end = 0;
        switch (inKind) {
        case kScriptSigned:
            AM_STD::SScanf(piece, "%d", &ioNumbers.ints[count]);
            break;
        case kScriptUnsigned:
            AM_STD::SScanf(piece, "%u", &ioNumbers.words[count]);
            break;
        case kScriptHex:
            AM_STD::SScanf(piece, "%x", &ioNumbers.words[count]);
            break;
        default:
            AM_STD::SScanf(piece, "%f", &ioNumbers.floats[count]);
            break;
        }
        ++count;
        if (!end)
            break;
        piece = end + 1;
    }
    return count;
}

} // namespace

// The result points into the text of inLine and lasts until that line is tokenized again. For
// numeric kinds it is the whole value, even beyond the characters scanned; an empty numeric value
// gives a non-null result with count 0.
const char *findScriptAttribute(const AM_ScriptLine &inLine, int inRow, AM_ScriptNumbers &ioNumbers,
                                int *outCount) {
    if (outCount)
        *outCount = 0;
    if (inRow < 0 || inRow >= kNumScriptAttributes)
        return nullptr;
    const AM_ScriptAttribute &attribute = kScriptAttributeTable[inRow];
    const int index = findValueToken(inLine, attribute.name);
    if (index < 0)
        return nullptr;
    const char *value = inLine.tokens[index];
    const int count = attribute.kind == kScriptText ? 1 : readNumbers(value, attribute.kind, ioNumbers);
    if (outCount)
        *outCount = count;
    return value;
}

// ---- Texts the format can hold -------------------------------------------------------------------

std::string scriptSafeText(const char *inText) {
    std::string safe;
    for (const char *c = inText ? inText : ""; *c; ++c) {
        char put = *c;
        if (put == '\'' || put == '\t' || put == '=' || put == '\r' || put == '\n')
            put = ' ';
        if ((put == '/' || put == '*') && !safe.empty() && safe.back() == '/')
            safe += ' ';
        safe += put;
    }
    return safe;
}

void makeScriptSafe(char *ioText, int inCapacity) {
    if (!ioText || inCapacity < 1)
        return;
    const std::string safe = scriptSafeText(ioText);
    AM_STD::copyCut(ioText, inCapacity, safe.c_str());
}

std::string scriptBanner(const char *inTitle) {
    const std::string blankLine = "\n*" + std::string(55, ' ') + "*";
    std::string banner = "\n\n/" + std::string(56, '*');
    banner += blankLine;
    banner += "\n*\t\t\t\t\t";
    banner += inTitle ? inTitle : "";
    banner += std::string(27, ' ') + "*";
    banner += blankLine;
    banner += "\n" + std::string(56, '*') + "/";
    return banner;
}

// Judges the text alone. The terminating NUL ends a component just as a slash or backslash does,
// so 'a/..' is refused like 'a/../b', while 'a..b' passes.
bool isScriptNameInsideFolder(const char *inName) {
    if (!inName || !*inName)
        return false;
    if (inName[0] == '/' || inName[0] == '\\')
        return false;
    if (((inName[0] >= 'A' && inName[0] <= 'Z') || (inName[0] >= 'a' && inName[0] <= 'z')) &&
        inName[1] == ':')
        return false;
    // No ".." component.
    const char *component = inName;
    for (const char *c = inName;; ++c) {
        if (*c == '/' || *c == '\\' || *c == 0) {
            if (c - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (*c == 0)
                break;
            component = c + 1;
        }
    }
    return true;
}

// The line feed comes first, so the preceding line needs no end of its own. The quotes keep an
// empty value as a token when it is read back.
void writeScriptProperty(void *ioFile, const char *inControl, const char *inName, int inId,
                         const char *inValue) {
    if (FILE *file = static_cast<FILE *>(ioFile))
        std::fprintf(file, "\nPROPERTY control='%s' name='%s' id='%d' value='%s'",
                     scriptSafeText(inControl).c_str(), inName, inId, scriptSafeText(inValue).c_str());
}
