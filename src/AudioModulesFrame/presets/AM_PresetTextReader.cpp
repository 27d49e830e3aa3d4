// The preset text reader: a text in, a list of changes out. Every text is untrusted: the reader
// works on its own terminated copy bounded by the given length, and checks every count, index,
// chunk number and size that the text gives. It asks the model what the instance has and never
// sets anything: the apply (AM_PresetTextApply.cpp) does that, in the order of the list.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "AudioModulesFrame/presets/AM_BinaryChunks.h"
#include "AudioModulesFrame/presets/AM_BinarySection.h"
#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "AudioModulesFrame/presets/AM_PresetText.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_STD.h"

namespace {

// Written behind the decoded block before decoding and compared again in finish(); a difference is
// only logged.
constexpr char kDeadBeef[] = "DEADBEEF_HERE";
// Every "$$$$" run is tried from the last one back; a text full of runs costs no more than this.
constexpr int kMaxSectionAttempts = 8;
constexpr int kMaxProductName = 31;

// Undecided differs from "no": the first "#cm" line turns only the undecided state into applying
// defaults.
enum DefaultsState { kUndecided = 0, kApplyDefaults = 1, kNoDefaults = 2 };

// Works close to the end of the text too, because strncmp stops at the terminator.
bool startsWith(const char *inText, const char *inPrefix) {
    return std::strncmp(inText, inPrefix, std::strlen(inPrefix)) == 0;
}

// Parameter keys are 8-byte fields; a longer key never matches.
bool keyEquals(const ParamInfo &inInfo, const char *inKey) {
    return std::strncmp(inInfo.shortName, inKey, 8) == 0 && std::strlen(inKey) < 8;
}

// Text that does not parse gives 0, the same as a written 0, so callers cannot tell the two apart.
int readInt(const char *inText) {
    int value = 0;
    return AM_STD::parseInt(inText, &value) > 0 ? value : 0;
}

float readFloat(const char *inText) {
    float value = 0.0f;
    return AM_STD::parseFloat(inText, &value) > 0 ? value : 0.0f;
}

std::string withoutSpaces(const char *inText) {
    std::string out;
    for (const char *p = inText; *p; ++p)
        if (*p != ' ')
            out += *p;
    return out;
}

// "\/" (the writer's way of breaking "*/") becomes "/"; other escapes are left for unescaping.
void restoreSlashes(char *ioText) {
    // Works in place: each step writes at most as many characters as it reads, so out never
    // overtakes p. Other escapes are copied as pairs, so in two backslashes followed by a slash
    // the second backslash is not taken for the start of an escaped slash.
    char *out = ioText;
    for (const char *p = ioText; *p;) {
        if (p[0] == '\\' && p[1] == '/') {
            *out++ = '/';
            p += 2;
        } else if (p[0] == '\\' && p[1]) {
            *out++ = *p++;
            *out++ = *p++;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
}

// The author text is not unescaped as a whole (old files store it raw); only the two escapes that
// the writer makes are undone.
void unescapeAuthor(char *ioText) {
    // In place as well. An escaped backslash is consumed as a pair, so a quote behind it is not
    // unescaped by mistake; a sequence such as backslash and n keeps both characters.
    char *out = ioText;
    for (const char *p = ioText; *p;) {
        if (p[0] == '\\' && (p[1] == '\\' || p[1] == '\'')) {
            *out++ = p[1];
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
}

} // namespace

// All that a load must remember between calls of read(), which returns at a script section and
// goes on later from here. Script changes point into the text held here, so the reader has to
// outlive the applying of its lists.
struct AM_PresetTextReader::LoadState {
    enum Phase { kStart, kLines, kDone };
    std::vector<char> text; // own copy, terminated at the given length
    // The given length without the added terminator. It may reach beyond the first null byte,
    // where raw chunks can stand.
    int length = 0;
    int mode = 0;
    int level = 1;
    bool stopAtScripts = false;
    Phase phase = kStart;
    int bodyStart = 0; // after a "#pgm=" line
    int defaults = kUndecided;
    // Translates the source numbers of the text: entry n, filled by the n-th "#ms" line counted
    // from 0, is the source's index in this instance.
    std::vector<int> sourceMap;
    bool hasSourceMap = false;
    int sourcesRead = 0;
    std::vector<int> restrictedMap;
    bool hasRestrictedMap = false;
    int restrictedRead = 0;
    std::uint32_t version = 0;
    int module = -1;           // the module that "#cm" chose, -1 none
    std::vector<bool> unnamed; // the parameters that get their defaults (none named them yet)
    AM_PresetAdapter *adapter = nullptr;
    // Set from the adapter's answer to the module name; only then do parameter keys go through the
    // adapter too.
    bool aliases = false;
    // The parameter index of the last hit, from which findInModule() starts its next search.
    int lastFound = -1;
    std::vector<std::uint8_t> chunkBuffer;
    // Points either into chunkBuffer or into the tail of text, so neither vector may change its
    // size while parameters are read.
    std::uint8_t *block = nullptr;
    std::size_t blockSize = 0;
    bool decoded = false;
    int decodedSize = 0;
    int lineNumber = 1;
    bool metaFound[3] = {false, false, false};
    float rate = 44100.0f;
    int pos = 0;
    // Set where the lines stop before the given length: at a null byte, at the "$$" mark or in a
    // block comment that never closes.
    bool ended = false;
    // Holds key and value of one line, parted by a null at equalsAt, with one place more for the
    // final terminator.
    char line[AM_PresetText::kMaxLineLength + 1];
    int stored = 0;
    int equalsAt = -1;
    bool midLine = false; // the read stopped at a script section inside this line
    int scriptStart = 0;  // just behind that section's "<?"

    const char *at(int inPos) const { return text.data() + inPos; }
    // Gives 0 from the given length on, so the line rules may look ahead by a few characters
    // without checking the end first.
    char charAt(int inPos) const { return inPos < length ? text[inPos] : 0; }
};

// The reader's steps, each a small function over the load state.
struct PresetReaderAccess {
    AM_PresetModel &model;
    AM_PresetTextReader::LoadState &load;
    AM_PresetChanges &out;

    void begin();
    void finish();
    void readMeta();
    void findAdapter();
    void decodeBinarySections();
    bool readLine();
    void passOverScript(int inStart);
    void markAll(bool inUnnamed);
    void applyLine(char *inKey, char *inValue);
    void readSourceName(const char *inValue);
    void readRestrictedName(const char *inValue);
    void selectModule(const char *inValue);
    bool applyParameter(const char *inKey, const char *inValue);
    void applyOption(const char *inKey, const char *inValue);
    void applyDefaults();
    int findInModule(int inModule, const char *inKey);
    int mapSelector(const ParamInfo &inInfo, int inValue);
};

// Runs ahead of the line reading and scans the text itself, because the line rules would drop the
// whole comment.
void PresetReaderAccess::readMeta() {
    const char *text = load.at(0);
    // The search stops at the first null byte, so raw chunks behind the text are not looked at.
    const char *meta = std::strstr(load.at(load.bodyStart), "@meta");
    if (!meta)
        return;
    static const char *const kLabels[3] = {"Author:", "Description:", "Usage:"};
    std::string items[3];
    const char *p = meta + 5;
    // Walk the comment: labels outside items, items in single quotes, the end at "*/".
    while (*p && !startsWith(p, "*/")) {
        int label = -1;
        for (int k = 0; k < 3 && label < 0; ++k)
            if (startsWith(p, kLabels[k]))
                label = k;
        if (label < 0) {
            ++p;
            continue;
        }
        p += std::strlen(kLabels[label]);
        // Passes whatever clings to the label, then the white space. An item therefore needs a
        // space between label and quote: a quote directly behind the colon is passed over here.
        while (std::uint8_t(*p) > 32)
            ++p;
        while (*p && std::uint8_t(*p) <= 32)
            ++p;
        // Counts as found even when no quoted item follows. The text is then set to an empty one,
        // and applyDefaults() does not clear it again.
        load.metaFound[label] = true;
        if (*p == '\'' && p[1]) {
            // The item ends at the next quote that is not escaped ("\\" is an escaped backslash),
            // or where the comment ends: written texts never hold "*/".
            const char *start = ++p;
            while (*p && *p != '\'' && !startsWith(p, "*/")) {
                // Steps over the backslash so that the character behind it cannot end the item;
                // the escape itself stays in for the later steps.
                if (*p == '\\' && p[1])
                    ++p;
                ++p;
            }
            items[label].assign(start, p);
            if (*p == '\'')
                ++p;
        }
    }
    if (!load.metaFound[0] && !load.metaFound[1] && !load.metaFound[2])
        return;
    // Stands in the list before the texts, so the buffer sizes are set first. The lengths are
    // taken with the escapes still in.
    AM_PresetChange sizes;
    sizes.kind = AM_PresetChange::kMetaSizes;
    sizes.index = int(items[0].size());
    sizes.size = int(items[1].size());
    sizes.extra = int(items[2].size());
    out.add(sizes);
    for (int k = 0; k < 3; ++k) {
        if (!load.metaFound[k])
            continue;
        std::vector<char> item(items[k].begin(), items[k].end());
        item.push_back(0);
        // Comes first for all three texts: it leaves the other escapes whole, and the step after
        // it differs for the author.
        restoreSlashes(item.data());
        if (k == 0)
            unescapeAuthor(item.data());
        else
            AM_STD::unescape(item.data());
        // The local buffer ends with this pass of the loop, so the list keeps its own copy for the
        // apply.
        out.add(AM_PresetChange::kMetaText, k, out.keep(item.data()));
    }
    load.pos = *p ? int(p + 2 - text) : load.length;
}

// Looks for the product that wrote the text. If it is another product and the model has an adapter
// for it, the adapter renames modules and parameters during the read and corrects values in
// finish().
void PresetReaderAccess::findAdapter() {
    const int textLength = int(std::strlen(load.at(0)));
    // A "#AM=" in the last 15 characters of the text is ignored.
    const char *found = std::strstr(load.at(load.bodyStart), "#AM=");
    if (!found || found - load.at(0) > textLength - 16)
        return;
    char name[kMaxProductName + 1];
    int n = 0;
    // Takes at most 31 characters, which leaves room for the terminator, and ends at the first
    // control character such as a line end. The cast keeps bytes above 127 from counting as
    // negative.
    for (const char *p = found + 4; n < kMaxProductName && std::uint8_t(*p) >= ' '; ++p)
        name[n++] = *p;
    name[n] = 0;
    if (std::strcmp(name, model.getProductName()) == 0)
        return;
    AM_STD::debugLog("seeking for a PresetAdapter for '%s'", name);
    AM_PresetAdapter *adapter = model.findPresetAdapter(name);
    if (!adapter)
        return;
    AM_STD::debugLog("FOUND IT");
    load.adapter = adapter;
    // Added before any line is read, so the template's load comes first and the values of this
    // text then apply over it.
    out.add(AM_PresetChange::kTemplate, 0, adapter);
    if (!adapter->useDefaults()) {
        AM_STD::debugLog("no defaults");
        // Decided before the first "#cm" line, which therefore marks nothing; a later
        // "#defaults=yes" can still switch the defaults on.
        load.defaults = kNoDefaults;
    }
}

// Chooses the block that binary parameters read from: a "$$$$" section that decodes, otherwise the
// raw bytes behind the text's terminator.
void PresetReaderAccess::decodeBinarySections() {
    const int textLength = int(std::strlen(load.at(0)));
    std::vector<int> runs;
    if (load.length > 50) {
        // A run must leave at least 50 bytes behind it. With a text and given length of 200 the
        // limit is 150, so the last possible start is 146.
        const int limit = std::min(textLength, load.length - 50);
        for (int p = load.bodyStart; p + 4 <= limit;) {
            if (startsWith(load.at(p), "$$$$")) {
                runs.push_back(p);
                // Steps over the whole run so that runs do not overlap: eight "$" in a row count
                // as two.
                p += 4;
            } else {
                ++p;
            }
        }
    }
    // The last section that decodes wins, as if each had replaced the one before.
    int attempts = 0;
    for (auto run = runs.rbegin(); run != runs.rend() && attempts < kMaxSectionAttempts; ++run) {
        const char *after = load.at(*run + 4);
        // The number behind the run is the size of the decoded block, which is needed before the
        // buffer can be made.
        const int size = readInt(after);
        if (size <= 0) {
            AM_STD::debugLog("couldn't determine max size of compressed binary chunk.../n");
            continue;
        }
        if (size > AM_PresetText::kMaxBinaryBlock) {
            AM_STD::debugLog("Horribly big number for binary chunk: %d/n", size);
            continue;
        }
        // Only runs with a usable size count as attempts; the others cost no more than reading a
        // number.
        ++attempts;
        // The 16 extra bytes are a gap of 2 and the 14 bytes of the marker with its terminator, so
        // the marker ends exactly at the end of the buffer.
        std::vector<std::uint8_t> buffer(std::size_t(size) + 16, 0);
        std::memcpy(buffer.data() + size + 2, kDeadBeef, sizeof(kDeadBeef));
        if (decodeBinarySection(buffer.data(), after, size)) {
            // The block pointer is taken after the move, from the vector that stays alive with the
            // load.
            load.chunkBuffer = std::move(buffer);
            load.block = load.chunkBuffer.data();
            load.blockSize = std::size_t(size);
            load.decoded = true;
            load.decodedSize = size;
            return;
        }
    }
    // Raw chunks stored behind the text, inside the given length.
    const int rawStart = (textLength + 1 + 3) & ~3;
    if (rawStart < load.length) {
        load.block = reinterpret_cast<std::uint8_t *>(load.text.data() + rawStart);
        load.blockSize = std::size_t(load.length - rawStart);
    } else {
        // No bytes are left: the block points at the terminator with size 0 instead of being null.
        load.block = reinterpret_cast<std::uint8_t *>(load.text.data() + load.length);
        load.blockSize = 0;
    }
}

// Moves the read position behind the next "?>", or to the end of the text if there is none, and
// counts the lines on the way so that later messages name the right one. The position always comes
// to lie within the given length.
void PresetReaderAccess::passOverScript(int inStart) {
    AM_STD::debugLog("script section skipped in line %d\n", load.lineNumber);
    int p = inStart;
    while (p < load.length && load.text[p] && !(load.text[p] == '?' && load.charAt(p + 1) == '>')) {
        if (load.text[p] == '\n')
            ++load.lineNumber;
        ++p;
    }
    load.pos = p < load.length && load.text[p] ? p + 2 : p;
}

// Reads one line by the character rules; true when it stopped at a script section that a session
// runs (the line goes on behind the section).
bool PresetReaderAccess::readLine() {
    // After a script section the same line goes on: what was stored before it stays, so "Vol=", a
    // section and "0.5" together still make one line.
    if (!load.midLine) {
        load.stored = 0;
        load.equalsAt = -1;
    }
    load.midLine = false;
    bool inQuotes = false;
    // Does not check for room itself. Each pass of the loop stores at most one character, and the
    // length test further down comes before all of the stores.
    auto store = [&](char c) { load.line[load.stored++] = c; };
    for (;;) {
        const char c = load.charAt(load.pos);
        if (c == 0) {
            load.ended = true;
            break;
        }
        if (c == '\n') {
            ++load.pos;
            ++load.lineNumber;
            break;
        }
        // Ends the line without counting it. In "\r\n" the "\n" then makes an empty line, which
        // does the counting, so the pair counts once.
        if (c == '\r') {
            ++load.pos;
            break;
        }
        // An overlong line is cut: the character that no longer fits is dropped, and the rest is
        // read as a line of its own.
        if (load.stored == AM_PresetText::kMaxLineLength) {
            ++load.pos;
            break;
        }
        const char next = load.charAt(load.pos + 1);
        // Spaces, comment marks and "<?" are plain characters in here. Line ends are tested
        // earlier, so they end a quoted value as well, and an open quote never reaches into the
        // next line.
        if (inQuotes) {
            // A quoted value is taken as it stands, up to its closing quote.
            if (c == '\'')
                inQuotes = false;
            store(c);
            ++load.pos;
            continue;
        }
        // Blanks outside quotes vanish even within a name: "Key Follow" is stored as "KeyFollow".
        // This is why the name searches also compare without spaces.
        if (c == ' ' || c == '\t') {
            ++load.pos;
        } else if (c == '\'') {
            inQuotes = true;
            store(c);
            ++load.pos;
        } else if (c == '/' && next == '/') {
            // Stops in front of the line end, so the next pass ends and counts the line as usual.
            while (load.charAt(load.pos) && load.charAt(load.pos) != '\n' && load.charAt(load.pos) != '\r')
                ++load.pos;
        } else if (c == '/' && next == '*') {
            load.pos += 2;
            while (load.charAt(load.pos) &&
                   !(load.charAt(load.pos) == '*' && load.charAt(load.pos + 1) == '/')) {
                if (load.charAt(load.pos) == '\n')
                    ++load.lineNumber;
                ++load.pos;
            }
            if (!load.charAt(load.pos)) {
                load.ended = true;
                break;
            }
            load.pos += 2;
        } else if (c == '<') {
            if (next != '?') {
                ++load.pos;
            } else if (load.stopAtScripts) {
                // Only notes the place. read() hands the section out, and then
                // continueAfterScript() or passOverScript() must move the position, or the next
                // call would meet the same "<?" again.
                load.scriptStart = load.pos + 2;
                load.midLine = true;
                return true;
            } else {
                // Until scripts can run, a section is passed over to its "?>".
                passOverScript(load.pos + 2);
            }
        } else if (c == '$') {
            // Two "$" with no "$" in the two places behind them end the lines. In "$$$$120" the
            // first and second "$" are dropped because another "$" follows too closely; at the
            // third the next places hold "$", "1" and "2", so the read ends there and the encoded
            // data is never taken for lines.
            if (next == '$' && load.charAt(load.pos + 2) != '$' && load.charAt(load.pos + 3) != '$') {
                load.ended = true;
                break;
            }
            ++load.pos;
        } else if (c == '=' && load.equalsAt < 0) {
            // Only the first "=" parts key and value, by a null in its place; later ones belong to
            // the value, so "a=b=c" gives key "a" and value "b=c".
            load.equalsAt = load.stored;
            store(0);
            ++load.pos;
        } else {
            store(c);
            ++load.pos;
        }
    }
    load.line[load.stored] = 0;
    return false;
}

// Fills the next place of the source map with the index that the named source has in this
// instance. It tries the exact name, then the name without spaces, then the other name of a known
// pair. Lines beyond the count given by "#nm" are ignored.
void PresetReaderAccess::readSourceName(const char *inValue) {
    if (!load.hasSourceMap || load.sourcesRead >= int(load.sourceMap.size()))
        return;
    // Taken before the search, so that an unknown name still uses up its place and the names
    // behind it keep their numbers.
    const int position = load.sourcesRead++;
    const int count = model.getNumModSources();
    auto exact = [&](const char *inName) {
        for (int s = 0; s < count; ++s)
            if (std::strcmp(model.getModSourceName(s), inName) == 0)
                return s;
        return -1;
    };
    int found = exact(inValue);
    if (found < 0) {
        static const char *const kPairs[4][2] = {{"ArpModulator", "ArpMod"},
                                                 {"Pressure", "ATouch"},
                                                 {"KeyFollow", "KeyFol"},
                                                 {"Voice", "StackVoice"}};
        // Spaces never survive the line rules, so a present name with spaces is first compared
        // without them; only then are the old names swapped.
        std::string name = withoutSpaces(inValue);
        for (int s = 0; s < count && found < 0; ++s)
            if (name == withoutSpaces(model.getModSourceName(s)))
                found = s;
        // Swaps in both directions, so a text with either name finds the source under the other
        // one. The eight names all differ, so a name that one pair has swapped is not swapped
        // again by the next.
        for (const auto &pair : kPairs) {
            if (name == pair[0])
                name = pair[1];
            else if (name == pair[1])
                name = pair[0];
        }
        for (int s = 0; s < count && found < 0; ++s)
            if (name == model.getModSourceName(s) || name == withoutSpaces(model.getModSourceName(s)))
                found = s;
    }
    // Tried only when no source answers to "KeyFollow2" itself.
    if (found < 0 && std::strcmp(inValue, "KeyFollow2") == 0)
        found = exact("KeyFollow");
    if (found < 0) {
        AM_STD::debugLog("Can't find '%s'\n", inValue);
        // An unknown source falls back to source 0 rather than leaving the place without a value.
        found = 0;
    }
    load.sourceMap[position] = found;
}

// The counterpart of readSourceName() for the restricted list, without the swapped names; an
// unknown name gives 0.
void PresetReaderAccess::readRestrictedName(const char *inValue) {
    if (!load.hasRestrictedMap || load.restrictedRead >= int(load.restrictedMap.size()))
        return;
    // Every "#mv" line takes its position, so one unknown name does not shift the others.
    const int position = load.restrictedRead++;
    const int count = model.getNumRestrictedSources();
    const std::string name = withoutSpaces(inValue);
    int found = 0;
    for (int s = 0; s < count; ++s)
        if (std::strcmp(model.getRestrictedSourceName(s), inValue) == 0) {
            found = s;
            break;
        }
    for (int s = 0; s < count && found == 0; ++s)
        if (name == model.getRestrictedSourceName(s))
            found = s;
    load.restrictedMap[position] = found;
}

// Replaces all earlier marks, so parameters that were already named are marked anew too. A
// negative parameter count gives an empty list.
void PresetReaderAccess::markAll(bool inUnnamed) {
    load.unnamed.assign(std::size_t(std::max(model.getNumParams(), 0)), inUnnamed);
}

void PresetReaderAccess::selectModule(const char *inValue) {
    // Cleared first: if no module fits, it stays -1 and the parameter lines up to the next "#cm"
    // reach no parameter.
    load.module = -1;
    load.aliases = false;
    const int selected = model.getSelectedModule();
    if (selected > 0) {
        // "#cm=VCF" and "#cm=VCF1" both load into "VCF3".
        const char *name = model.getModuleShortName(selected);
        const std::size_t valueLength = std::strlen(inValue);
        // A name of equal length is compared without its last character, any other over its own
        // full length. With "VCF3" selected, "VCF1" and "VCF" both compare 3 characters. The value
        // has at least one character, since read() drops lines with an empty value.
        const std::size_t compared = valueLength == std::strlen(name) ? valueLength - 1 : valueLength;
        if (std::strncmp(inValue, name, compared) == 0)
            load.module = selected;
        return;
    }
    // A text that says nothing about defaults gets them from its first module line on; an earlier
    // "#defaults" line or an adapter without defaults has already decided.
    if (load.defaults == kUndecided) {
        markAll(true);
        load.defaults = kApplyDefaults;
    }
    if (std::strlen(inValue) > 7)
        return; // a name no module can have
    // An own copy, because the names are replaced in place; the length test above leaves room for
    // the terminator.
    char name[8] = {};
    std::strncpy(name, inValue, 7);
    if (std::strcmp(name, "COsc1") == 0)
        std::strcpy(name, "OSC1");
    else if (std::strcmp(name, "COsc2") == 0)
        std::strcpy(name, "OSC2");
    // The adapter sees the name after the replacement above, so it has to know "OSC1", not
    // "COsc1".
    if (load.adapter)
        load.aliases = load.adapter->renameModule(name);
    const int numModules = model.getNumModules();
    for (int m = 0; m < numModules; ++m)
        if (std::strcmp(model.getModuleShortName(m), name) == 0) {
            load.module = m;
            return;
        }
}

// Searches the module's parameters in a circle, starting behind the last hit. Texts that name
// parameters in their order hit at the first try, and equal keys in one module are found in turn.
// With base 40, count 10 and the last hit at 43 it tries 44 to 49, then 40 to 43.
int PresetReaderAccess::findInModule(int inModule, const char *inKey) {
    const int base = model.getModuleParamBase(inModule);
    const int count = model.getModuleParamCount(inModule);
    const int numParams = model.getNumParams();
    if (base < 0 || count <= 0 || base >= numParams)
        return -1;
    // Cuts the module's range to the parameters that exist, so each index tried below is valid.
    const int end = std::min(base + count, numParams);
    const int span = end - base;
    const int start = (load.lastFound >= base && load.lastFound < end) ? load.lastFound - base + 1 : 0;
    for (int k = 0; k < span; ++k) {
        const int i = base + (start + k) % span;
        if (keyEquals(model.getParamInfo(i), inKey))
            return load.lastFound = i;
    }
    return -1;
}

// A selector's number counts in the list of the text, not of this instance, and is translated
// through the map. Without a map, or with a number outside it, the result is 0.
int PresetReaderAccess::mapSelector(const ParamInfo &inInfo, int inValue) {
    // A restricted selector counts in the restricted list only, so only that map applies.
    if (paramHasFlags(inInfo, ParamFlag::kRestricted)) {
        if (!load.hasRestrictedMap || inValue < 0 || inValue >= int(load.restrictedMap.size()))
            return 0;
        return load.restrictedMap[inValue];
    }
    if (!load.hasSourceMap || inValue < 0 || inValue >= int(load.sourceMap.size()))
        return 0;
    return load.sourceMap[inValue];
}

// Returns true as soon as the key names a parameter of the current module, even when its value is
// passed over; false lets applyLine() try the key as an option.
bool PresetReaderAccess::applyParameter(const char *inKey, const char *inValue) {
    const int module = load.module;
    if (module < 0)
        return false;
    const char *key = load.aliases && load.adapter ? load.adapter->renameParameter(inKey) : inKey;
    const int i = findInModule(module, key);
    if (i < 0)
        return false;
    const ParamInfo &info = model.getParamInfo(i);
    // Done before the tests below, so a parameter whose value is passed over is not given its
    // default either.
    if (std::size_t(i) < load.unnamed.size())
        load.unnamed[std::size_t(i)] = false;
    const std::uint32_t flags = info.flags;
    const std::uint32_t type = paramValueType(info);
    // Host settings load only in mode 1 and hidden parameters only in mode 2; meters and
    // display-only parameters load in no mode.
    if ((paramHasFlags(info, ParamFlag::kHostSetting) && load.mode != 1) || type == k_meter ||
        (paramHasFlags(info, ParamFlag::kHidden) && load.mode != 2) ||
        paramHasFlags(info, ParamFlag::kDisplayOnly))
        return true;
    // The comparison itself happens in the apply, against the value at that moment, because
    // earlier changes or a script may still alter it.
    auto setIfChanged = [&](float inValue) {
        out.addValue(i, inValue, load.rate, AM_PresetChange::kIfChanged | AM_PresetChange::kTellHost);
    };
    if (type == k_int) {
        int value = 0;
        // A quoted value is an entry's name rather than a number, so it still fits if the entries
        // have changed their order.
        if (inValue[0] == '\'') {
            std::string name(inValue + 1);
            name = name.substr(0, name.find('\''));
            const ValueNameList *names = nullptr;
            const int count = model.getValueNames(i, &names);
            int entry = -1;
            for (int k = 0; k < count && names && entry < 0; ++k)
                if (std::strncmp(names[k].name, name.c_str(), kValueNameSize) == 0)
                    entry = k;
            // Names count from the minimum: with a minimum of 1 the third name has entry 2 and
            // gives 3. An unknown name is logged and leaves the value at 0, which is still set.
            if (entry >= 0)
                value = int(info.minValue) + entry;
            else
                AM_STD::debugLog("Can't find value name '%s' of %s\n", name.c_str(), info.shortName);
        } else {
            value = readInt(inValue);
            if (flags & ParamFlag::kSourceSelector)
                value = mapSelector(info, value);
        }
        setIfChanged(float(value));
    } else if (type == k_float || type == k_xy) {
        setIfChanged(readFloat(inValue));
    } else if (type == k_complex) {
        int size = 0;
        // The value is only the number of a chunk; the data comes from the block that
        // decodeBinarySections() chose before the first line.
        const std::uint8_t *data = readBinaryChunks(load.block, load.blockSize, readInt(inValue), &size,
                                                    paramHasFlags(info, ParamFlag::kTextData));
        if (!data)
            AM_STD::debugLog("CHUNK IS NULL\n");
        else if (size > 0) // an empty chunk has nothing to copy
            out.addBinary(i, data, size);
    } else if (type == k_target) {
        // One byte more than the 8 characters copied at most, so the name stays terminated.
        char modulePart[9] = {};
        const char *parameterPart = nullptr;
        // The colon must be among the first 8 characters, which limits the module name to 7. In
        // "LFO1:Amt" it stands at 4, so the module part is 4 characters long and the parameter
        // part starts at 5.
        for (int k = 0; k < 8 && inValue[k]; ++k)
            if (inValue[k] == ':')
                parameterPart = inValue + k + 1;
        const std::size_t moduleLength = parameterPart ? std::size_t(parameterPart - 1 - inValue) : 8;
        std::strncpy(modulePart, inValue, std::min<std::size_t>(moduleLength, 8));
        if (std::strcmp(modulePart, "none") == 0) {
            // "none" is stored as -1, while a target that exists is stored by its id.
            setIfChanged(-1.0f);
        } else if (parameterPart) {
            const ParamInfo *target = model.findParameter(modulePart, parameterPart);
            // An unknown target adds no change, so the parameter keeps the value it has.
            if (!target)
                AM_STD::debugLog("Arrrg, no Param found : '%s:%s'\n", modulePart, parameterPart);
            else
                setIfChanged(float(target->id));
        }
    }
    return true;
}

// Takes an option only if the model accepts options, the key starts with "!" and the value is
// exactly "YES" in capitals.
void PresetReaderAccess::applyOption(const char *inKey, const char *inValue) {
    if (!model.getAcceptOptions() || inKey[0] != '!' || std::strcmp(inValue, "YES") != 0)
        return;
    // The position in this table is the option number that the apply hands to the model, so the
    // order must stay.
    static const char *const kOptions[4] = {"!EDITOR", "!BLOCK_LATENCY_OFF", "!PRINT_PUBLIC_PARAMS",
                                            "!PRINT_BINARY_STATE"};
    for (int k = 0; k < 4; ++k)
        if (std::strcmp(inKey, kOptions[k]) == 0) {
            if (k == 1)
                AM_STD::debugLog("BLOCK_LATENCY_OFF");
            out.add(AM_PresetChange::kOption, k);
        }
}

void PresetReaderAccess::applyLine(char *inKey, char *inValue) {
    if (std::strcmp(inKey, "#nm") == 0) {
        const int n = readInt(inValue);
        // A negative count means there is no map; selectors then load as 0 and the "#ms" lines are
        // ignored.
        load.hasSourceMap = n >= 0;
        // The count comes from the text, so it is clamped before it sets the size. The places
        // start at 0, which is what a missing "#ms" line leaves.
        load.sourceMap.assign(std::clamp(n, 0, AM_PresetText::kMaxSourceCount), 0);
        load.sourcesRead = 0;
    } else if (std::strcmp(inKey, "#nv") == 0) {
        const int n = readInt(inValue);
        load.hasRestrictedMap = n >= 0;
        load.restrictedMap.assign(std::clamp(n, 0, AM_PresetText::kMaxSourceCount), 0);
        load.restrictedRead = 0;
    } else if (std::strcmp(inKey, "#ms") == 0) {
        readSourceName(inValue);
    } else if (std::strcmp(inKey, "#mv") == 0) {
        readRestrictedName(inValue);
    } else if (std::strcmp(inKey, "#defaults") == 0) {
        const bool yes = std::strcmp(inValue, "yes") == 0;
        if (!yes && std::strcmp(inValue, "no") != 0)
            return;
        // Marks anew only when the answer changes something. A repeated "yes" must not mark
        // parameters that lines before it have already named, or finish() would overwrite them
        // with defaults.
        if (yes != (load.defaults == kApplyDefaults))
            markAll(yes);
        load.defaults = yes ? kApplyDefaults : kNoDefaults;
    } else if (std::strcmp(inKey, "#Vers") == 0) {
        int version = 0;
        // An unreadable or zero version leaves an earlier one in place.
        if (AM_STD::parseHex(inValue, &version) > 0 && version != 0)
            load.version = std::uint32_t(version);
    } else if (std::strcmp(inKey, "#patchname") == 0) {
        if (std::strcmp(inValue, "no") == 0)
            out.add(AM_PresetChange::kPatchNamed, 0);
        else if (std::strcmp(inValue, "yes") == 0)
            out.add(AM_PresetChange::kPatchNamed, 1);
    } else if (std::strcmp(inKey, "#cm") == 0) {
        selectModule(inValue);
    } else if (!applyParameter(inKey, inValue)) {
        // An unknown key: only option lines may still mean something. Keys starting with "#" that
        // name no parameter of the module (such as "#AM" or "#pgm") are ignored.
        applyOption(inKey, inValue);
    }
}

// Called by finish() only when defaults apply; otherwise missing meta texts and the patch version
// stay as they are too.
void PresetReaderAccess::applyDefaults() {
    // Meta texts belong to the outermost load: a template must not clear the preset's.
    if (load.level <= 1)
        for (int k = 0; k < 3; ++k)
            if (!load.metaFound[k])
                out.add(AM_PresetChange::kMetaText, k, nullptr);
    if (load.version != 0)
        out.add(AM_PresetChange::kPatchVersion, std::int32_t(load.version));
    // The marks were sized when they were made, so the smaller of the two counts bounds the loop.
    const int numParams = std::min(model.getNumParams(), int(load.unnamed.size()));
    for (int i = 0; i < numParams; ++i) {
        if (!load.unnamed[std::size_t(i)])
            continue;
        load.unnamed[std::size_t(i)] = false;
        const ParamInfo &info = model.getParamInfo(i);
        // Unlike in applyParameter() the mode plays no part here: these parameters never get a
        // default.
        if (paramHasFlags(info, ParamFlag::kHostSetting | ParamFlag::kDisplayOnly | ParamFlag::kHidden))
            continue;
        const std::uint32_t type = paramValueType(info);
        if (type == k_int || type == k_float || type == k_xy || type == k_target) {
            // Without kIfChanged, so a default is set and told to the host even when it equals the
            // present value.
            out.addValue(i, info.defaultValue, load.rate, AM_PresetChange::kTellHost);
        } else if (type == k_complex && paramComplexLayout(info) == k_layoutText) {
            static const char kUnnamed[] = "...";
            // The placeholder takes 4 bytes with its terminator and is left out if the parameter
            // cannot hold that many.
            if (info.maxValue >= float(sizeof(kUnnamed)))
                out.addBinary(i, kUnnamed, int(sizeof(kUnnamed)));
        }
    }
}

// Up to the first line: the program name, the meta block, the adapter, the binary sections.
void PresetReaderAccess::begin() {
    const int mode = load.mode;
    // The host wrapper's program-name line is read raw: a name may hold any character.
    if (startsWith(load.at(0), "#pgm=")) {
        const char *end = std::strpbrk(load.at(0), "\r\n");
        // The body starts behind the first line-end character. With "\r\n" the "\n" is left over
        // for readLine(), which counts it, so the line number goes up here only for a lone "\n".
        // Without a line end nothing is left to read.
        load.bodyStart = end ? int(end - load.at(0)) + 1 : load.length;
        if (end && *end == '\n')
            ++load.lineNumber;
    }
    load.pos = load.bodyStart;

    if (mode != 2)
        out.add(AM_PresetChange::kClearRamps);
    out.addBroadcast(AM_Message_StateLoad, mode, 0);
    if (mode != 2)
        readMeta();
    const int selected = model.getSelectedModule();
    // Adapters serve only a load of the whole instance, not one into a selected module.
    if (mode != 2 && selected <= 0)
        findAdapter();
    load.module = -1;
    // A load into one module, or in mode 2, must not reset the parameters that its text leaves
    // out.
    if (selected > 0 || mode == 2)
        load.defaults = kNoDefaults;
    // The assumed answer; a "#patchname=no" line comes later in the list and so overrides it.
    out.add(AM_PresetChange::kPatchNamed, 1);
    load.rate = model.getRateValue();
    // Has to come before the first line, since binary parameters look up their chunks while their
    // lines are read.
    decodeBinarySections();
}

// Behind the last line: the defaults, the end of the scripts, the adapter's rules.
void PresetReaderAccess::finish() {
    const int mode = load.mode;
    if (load.defaults == kApplyDefaults)
        applyDefaults();
    // The read's variables are logged and freed with its functions and accessors.
    out.add(AM_PresetChange::kScriptsEnd);
    if (load.adapter) {
        // The rules run between the two kImmediate changes, so what they set takes effect at once
        // and the former setting returns afterwards.
        out.add(AM_PresetChange::kImmediate, 1);
        out.add(AM_PresetChange::kAdapterRules, 0, load.adapter);
        out.add(AM_PresetChange::kImmediate, 0);
    }
    out.addBroadcast(AM_Message_StateLoad, 1, mode);
    if (mode != 2)
        out.add(AM_PresetChange::kAfterLoad);
    if (load.decoded) {
        // The same place that decodeBinarySections() wrote the marker to: two bytes behind the
        // decoded size.
        const char *marker = reinterpret_cast<const char *>(load.chunkBuffer.data() + load.decodedSize + 2);
        if (std::memcmp(marker, kDeadBeef, sizeof(kDeadBeef)) != 0)
            AM_STD::debugLog("Deadbeef %d: '%s'", load.decodedSize, marker);
    }
}

// ---- the reader ---------------------------------------------------------------------------------

AM_PresetTextReader::AM_PresetTextReader(AM_PresetModel &inModel, const char *inText, int inLength,
                                         int inMode, int inLevel, bool inStopAtScripts)
    : myModel(inModel), myLoad(std::make_unique<LoadState>()) {
    LoadState &load = *myLoad;
    if (inText && inLength > 0) {
        load.text.assign(inText, inText + inLength);
        load.length = inLength;
    }
    // Added even without a text, so the buffer always holds one terminator at the index given by
    // length.
    load.text.push_back(0);
    load.mode = inMode;
    load.level = inLevel;
    load.stopAtScripts = inStopAtScripts;
}

AM_PresetTextReader::~AM_PresetTextReader() = default;

// Fills the list up to the next script section and returns true, or up to the end and returns
// false. The first call also runs begin(), the last one finish(); a call after that adds nothing.
// After a true result the caller must apply the list and let the script move the position before
// calling again.
bool AM_PresetTextReader::read(AM_PresetChanges &outChanges) {
    LoadState &load = *myLoad;
    PresetReaderAccess reader{myModel, load, outChanges};
    if (load.phase == LoadState::kDone)
        return false;
    if (load.phase == LoadState::kStart) {
        reader.begin();
        load.phase = LoadState::kLines;
    }
    // The second condition finishes a line that a script section broke off: if the section reached
    // the end of the text, the part stored before it would otherwise be lost.
    while ((load.pos < load.length && !load.ended) || load.midLine) {
        if (reader.readLine()) {
            AM_PresetChange script;
            script.kind = AM_PresetChange::kScript;
            script.data = load.text.data() + load.scriptStart;
            // Everything behind "<?", not just the section, because the reader has not looked for
            // its end.
            script.size = std::max(load.length - load.scriptStart, 0);
            script.index = load.scriptStart;
            script.extra = load.module;
            outChanges.add(script);
            return true;
        }
        // Lines without "=" or with nothing behind it are dropped, so "key=" changes nothing and
        // does not count as naming the parameter.
        if (load.equalsAt < 0 || load.line[load.equalsAt + 1] == 0)
            continue;
        // Key and value are two strings in the same buffer: the null at equalsAt ends the key, and
        // the value starts one place behind it.
        reader.applyLine(load.line, load.line + load.equalsAt + 1);
    }
    reader.finish();
    load.phase = LoadState::kDone;
    return false;
}

int AM_PresetTextReader::lineNumber() const {
    return myLoad->lineNumber;
}

// Takes up the read behind what the script used. A negative count goes on directly behind "<?" and
// one that is too large stops at the end of the text. midLine stays set, so the broken line is
// continued.
void AM_PresetTextReader::continueAfterScript(int inUsed, int inLine) {
    LoadState &load = *myLoad;
    const int start = load.scriptStart;
    load.lineNumber = inLine;
    load.pos = std::clamp(start + std::max(inUsed, 0), start, load.length);
}

void AM_PresetTextReader::passOverScript() {
    // Passing over adds no changes; the empty list is there only because the steps need one to
    // refer to.
    AM_PresetChanges none;
    PresetReaderAccess{myModel, *myLoad, none}.passOverScript(myLoad->scriptStart);
}
