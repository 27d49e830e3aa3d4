/*
 * Turns the parameter values of one instance into preset text, a padded state with a binary
 * section, or a compact snapshot, and turns a snapshot back into changes. Text is made in two
 * steps: the copy step reads the model into an AM_PresetTextCopy, then the format step works from
 * that copy alone and hands out pieces through a report procedure. Binary parameters link the
 * steps: copying a parameter line sets its kTransient flag, and writeBinaryChunks later takes the
 * flagged ones and clears the flag. So the chunks must be taken after the copy that marked them,
 * with the same module selected.
 */
#include "AudioModulesFrame/presets/AM_PresetText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "AudioModulesFrame/presets/AM_BinaryChunks.h"
#include "AudioModulesFrame/presets/AM_BinarySection.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_STD.h"

namespace {

constexpr const char *kSectionHead =
    "\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$%d\n";

// Formats one piece and reports it.
template <class... Args>
void reportf(AM_SettingReportProc inProc, void *inManager, void *inUser, const char *inFormat,
             const Args &...inArgs) {
    // Each call makes one piece, and the buffer lives only for that call, so a report procedure
    // must copy what it wants to keep.
    char piece[512];
    AM_STD::snprintv(piece, sizeof(piece), inFormat, inArgs...);
    inProc(inManager, piece, inUser);
}

// A value at two decimals. One that rounds to zero is written "0.00" whatever its sign: the reader
// turns "-0.00" into minus zero, which would be written back without the sign, so the text would
// change on every second save.
void formatTwoDecimals(char (&outText)[48], float inValue) {
    // 48 bytes are enough for every finite float: the largest has 39 digits before the point, so
    // sign, point, two decimals and the zero make 44.
    AM_STD::snprintv(outText, sizeof(outText), "%.2f", inValue);
    // -0.004 prints as "-0.00" and becomes "0.00", while "-0.01" stays. The five bytes moved
    // include the ending zero, and source and destination overlap, hence memmove.
    if (std::strcmp(outText, "-0.00") == 0)
        std::memmove(outText, outText + 1, sizeof("0.00"));
}

// Meta texts are read back as quoted items up to the next unescaped quote, inside a comment that
// ends at "*/": backslashes and quotes are escaped and "*/" is broken, so every text round-trips.
std::string escapeMetaText(const char *inText) {
    std::string out;
    for (const char *p = inText; *p; ++p) {
        if (*p == '\\' || *p == '\'')
            out += '\\';
        else if (*p == '/' && p > inText && p[-1] == '*')
            out += '\\';
        out += *p;
    }
    return out;
}

// Shared by the text and the snapshot, so a parameter refused here appears in neither. Each of
// them adds its own limits on top: the text by module selection, the snapshot by the kHostSetting
// flag.
bool isWritten(const ParamInfo &inInfo) {
    return paramValueType(inInfo) != k_meter &&
           !paramHasFlags(inInfo, ParamFlag::kHidden | ParamFlag::kDisplayOnly);
}

// Appends a text of at most inMax characters and its zero to the pool; returns where it starts.
std::uint32_t keepText(std::string &ioPool, const char *inText, std::size_t inMax = SIZE_MAX) {
    // An offset is returned rather than a pointer because the pool may move in memory when a later
    // text is appended.
    const auto at = std::uint32_t(ioPool.size());
    // A null text is kept as an empty one, so its offset is still valid. strnlen stops at inMax,
    // so a fixed-size name field that is filled to its last byte needs no zero of its own.
    if (inText)
        ioPool.append(inText, strnlen(inText, inMax));
    ioPool += '\0';
    return at;
}

// Appends the binary section behind a text padded to inPadded bytes.
void appendBinarySection(std::string &ioText, std::size_t inPadded,
                         const std::vector<std::uint8_t> &inBlock) {
    // Expects ioText to be exactly inPadded bytes long with at least one padding zero at its end,
    // as formatState leaves it.
    char head[128];
    const int headLength = AM_STD::snprintv(head, sizeof(head), kSectionHead, int(inBlock.size()));
    // The head overwrites the last padding zero; the other padding zeros become line ends.
    ioText.resize(inPadded - 1);
    // A text of 101 bytes is padded to 104, with zeros at 101 to 103. The resize drops the one at
    // 103 and this loop turns 101 and 102 into line ends, so no zero is left to end the text
    // before the section head.
    for (std::size_t p = inPadded > 9 ? inPadded - 9 : 0; p < inPadded - 1; ++p)
        if (ioText[p] == 0)
            ioText[p] = '\n';
    ioText.append(head, std::size_t(headLength));
    const std::size_t start = ioText.size();
    // The encoder writes straight into the string, so the string first grows to the full capacity
    // for this block and is then cut back to the bytes really written.
    ioText.resize(start + binarySectionCapacity(inBlock.size()));
    const int encoded = encodeBinarySection(ioText.data() + start, inBlock.data(), int(inBlock.size()));
    ioText.resize(start + std::size_t(encoded));
    ioText += '\n';
    // These two zeros are part of the string's size, so they are stored with the state.
    ioText += '\0';
    ioText += '\0';
}

} // namespace

// The sum goes on from the value already in the int32, so the caller must set it to zero first.
// Ending zeros are not counted.
void countSettingText(void *, const char *inPiece, void *inUser) {
    *static_cast<std::int32_t *>(inUser) += std::int32_t(std::strlen(inPiece));
}

void appendSettingText(void *, const char *inPiece, void *inUser) {
    static_cast<std::string *>(inUser)->append(inPiece);
}

// ---- the copy ---------------------------------------------------------------------------------------

void AM_PresetText::copyParamLine(int inIndex, AM_PresetTextCopy &ioCopy) {
    // Fills one line from the parameter's type and adds it at the end. The reference is not const
    // because a binary parameter gets its mark here.
    ParamInfo &info = myModel.getParamInfo(inIndex);
    AM_PresetTextCopy::Line line;
    line.type = paramValueType(info);
    line.key = keepText(ioCopy.names, info.shortName, sizeof info.shortName);
    if (ioCopy.patchFormat == 2)
        line.longName = keepText(ioCopy.names, info.longName, sizeof info.longName);
    switch (line.type) {
    case k_int: {
        line.whole = roundParamInt(myModel.getCurrentValue(inIndex));
        const ValueNameList *names = nullptr;
        const int count = myModel.getValueNames(inIndex, &names);
        // The name is kept even when the value will be written as a number, since the verbose
        // format shows it in the comment behind the line.
        if (const char *name = valueNameOf(info, names, count, float(line.whole)))
            line.name = std::int32_t(keepText(ioCopy.names, name, sizeof(ValueNameList)));
        line.quoted = paramHasFlags(info, ParamFlag::kQuotedName);
        break;
    }
    case k_float:
    case k_xy:
        line.value = myModel.getParam(inIndex);
        break;
    case k_complex:
        // Counts the data size plus one chunk header, with a negative maxValue counted as 0. The
        // line itself holds no value, because the chunk number is only given out while formatting.
        ioCopy.binaryByteCount += int(info.maxValue > 0 ? info.maxValue : 0) + kChunkHeaderSize;
        // The mark that writeBinaryChunks looks for. It is set only for parameters that got a
        // line, so that the chunks match the lines.
        info.flags |= ParamFlag::kTransient;
        break;
    case k_target: {
        // The value of a target parameter is the global index of another parameter.
        const int target = roundParamInt(myModel.getCurrentValue(inIndex));
        // The range is checked before the descriptor is fetched. With 200 parameters, a target of
        // -1 or 200 gives module -1; the line then keeps its name at kNone and is written as
        // "none:assigned".
        const int targetModule =
            target >= 0 && target < myModel.getNumParams() ? myModel.getParamInfo(target).moduleIndex : -1;
        if (targetModule < 0 || targetModule >= myModel.getNumModules())
            break;
        const ParamInfo &targetInfo = myModel.getParamInfo(target);
        line.name = std::int32_t(keepText(ioCopy.names, myModel.getModuleShortName(targetModule)));
        line.targetKey =
            std::int32_t(keepText(ioCopy.names, targetInfo.shortName, sizeof targetInfo.shortName));
        break;
    }
    default:
        return; // writes nothing
    }
    ioCopy.lines.push_back(line);
}

void AM_PresetText::copySetting(AM_PresetTextCopy &outCopy, bool inTakeBinary) {
    // Starting from an empty copy lets the caller reuse one without old lines or names staying in
    // it.
    outCopy = AM_PresetTextCopy();
    for (int k = 0; k < 3; ++k) {
        // A std::string must not be built from a null pointer, so a missing meta text becomes an
        // empty one.
        const char *text = myModel.getMetaText(k);
        outCopy.meta[k] = text ? text : "";
    }
    outCopy.productName = myModel.getProductName();
    outCopy.patchVersion = myModel.getPatchVersion();
    outCopy.patchFormat = myModel.getPatchFormat();
    const int numSources = myModel.getNumModSources();
    for (int s = 0; s < numSources; ++s)
        outCopy.sources.push_back(keepText(outCopy.names, myModel.getModSourceName(s)));
    const int numRestricted = myModel.getNumRestrictedSources();
    for (int s = 0; s < numRestricted; ++s)
        outCopy.restricted.push_back(keepText(outCopy.names, myModel.getRestrictedSourceName(s)));

    const int selected = myModel.getSelectedModule();
    outCopy.selectedModule = selected;
    const bool verbose = outCopy.patchFormat == 2;
    // No module has been met yet, so the first written parameter of module 0 already opens a
    // section.
    int current = -1;
    bool writing = false;
    myModel.setCurrentModule(-1);
    const int numParams = myModel.getNumParams();
    for (int i = 0; i < numParams; ++i) {
        const ParamInfo &info = myModel.getParamInfo(i);
        if ((selected > 0 && info.moduleIndex != selected) || !isWritten(info))
            continue;
        // A section opens whenever the module index differs from that of the last parameter seen,
        // so a module gets a single head only if its parameters stand together in the global
        // table.
        if (info.moduleIndex != current) {
            current = info.moduleIndex;
            myModel.setCurrentModule(current);
            // Decided once per module and kept for its parameters. With compression 1 an inactive
            // module is left out, head and all, but the same module is written when it is the
            // selected one.
            writing = myModel.isModuleActive(current) || myModel.getPatchCompression() != 1 || selected > 0;
            if (writing) {
                AM_PresetTextCopy::Line head;
                head.type = AM_PresetTextCopy::kModuleHead;
                head.key = keepText(outCopy.names, myModel.getModuleShortName(current));
                head.longName = verbose ? keepText(outCopy.names, myModel.getModuleLongName(current)) : 0;
                outCopy.lines.push_back(head);
            }
        }
        // Parameters of a module that is left out are not marked either, so they add nothing to
        // the binary byte count.
        if (writing)
            copyParamLine(i, outCopy);
    }
    myBinaryByteCount = outCopy.binaryByteCount;
    // Without inTakeBinary the marks stay set, so the caller can fetch the chunks itself through
    // writeBinaryChunks.
    if (inTakeBinary && outCopy.binaryByteCount > 0) {
        outCopy.binary.reserve(std::size_t(outCopy.binaryByteCount));
        writeBinaryChunks(outCopy.binary);
    }
}

void AM_PresetText::copyState(AM_PresetTextCopy &outCopy) {
    myModel.broadcast(AM_Message_StateSave, 0, 0);
    copySetting(outCopy, true);
    // Taken into the copy with the rest because the formatting must not ask the model, and the
    // caller decides on the dump only after formatting.
    outCopy.dump = myModel.getOption(3);
    myModel.broadcast(AM_Message_StateSave, 1, 0);
}

// ---- formatting -------------------------------------------------------------------------------------

void AM_PresetText::reportMetaBlock(const AM_PresetTextCopy &inCopy, AM_SettingReportProc inProc,
                                    void *inUser) const {
    // Each label already holds the opening quote of its text; the closing quote follows as a piece
    // of its own.
    static const char *const kLabels[3] = {"Author:\n'", "Description:\n'", "Usage:\n'"};
    bool any = false;
    for (const std::string &text : inCopy.meta)
        any = any || !text.empty();
    // With three empty texts the whole comment block is left out, not written empty.
    if (!any)
        return;
    inProc(&myModel, "/*@meta\n\n", inUser);
    for (int k = 0; k < 3; ++k) {
        if (inCopy.meta[k].empty())
            continue;
        inProc(&myModel, kLabels[k], inUser);
        inProc(&myModel, escapeMetaText(inCopy.meta[k].c_str()).c_str(), inUser);
        inProc(&myModel, "'\n\n", inUser);
    }
    inProc(&myModel, "*/\n\n", inUser);
}

void AM_PresetText::reportModuleHead(const AM_PresetTextCopy &inCopy, const AM_PresetTextCopy::Line &inLine,
                                     AM_SettingReportProc inProc, void *inUser) const {
    // Tests the same format as the copy did: in other formats longName is 0, which is the offset
    // of some unrelated text.
    if (inCopy.patchFormat == 2)
        reportf(inProc, &myModel, inUser, "\n/*\n\n\t%s\n\n*/\n\n", inCopy.text(inLine.longName));
    char line[64];
    AM_STD::snprintv(line, sizeof(line), "#cm=%s\n", inCopy.text(inLine.key));
    if (inCopy.selectedModule > 0) {
        // A module preset fits any module of the family: "#cm=VCF1" becomes "#cm=VCF".
        int length = int(std::strlen(line));
        // The first cut removes the line end, so at most two characters of the name go: "VCF12"
        // becomes "VCF", but "VCF123" becomes "VCF1". Digits, spaces and most punctuation lie at
        // or below '@'; a letter stops the loop, and length > 4 protects "#cm=". The cast keeps
        // bytes from 0x80 up from counting as negative and being cut.
        for (int cut = 0; cut < 3 && length > 4 && std::uint8_t(line[length - 1]) <= '@'; ++cut)
            line[--length] = 0;
        line[length++] = '\n';
        line[length] = 0;
    }
    inProc(&myModel, line, inUser);
}

void AM_PresetText::reportParamLine(const AM_PresetTextCopy &inCopy, const AM_PresetTextCopy::Line &inLine,
                                    int &ioChunk, AM_SettingReportProc inProc, void *inUser) const {
    const bool verbose = inCopy.patchFormat == 2;
    const char *key = inCopy.text(inLine.key);
    const char *longName = inCopy.text(inLine.longName);
    switch (inLine.type) {
    case k_int: {
        char value[48];
        // A value without a name falls back to its number even when the parameter asks for quoted
        // names. For example, value 2 named Saw gives 'Saw' when quoted and otherwise 2, with Saw
        // only in the verbose comment.
        const char *name = inLine.name == AM_PresetTextCopy::kNone ? nullptr : inCopy.text(inLine.name);
        if (name && inLine.quoted)
            AM_STD::snprintv(value, sizeof(value), "'%s'", name);
        else
            AM_STD::snprintv(value, sizeof(value), "%d", inLine.whole);
        if (!verbose)
            reportf(inProc, &myModel, inUser, "%s=%s\n", key, value);
        else if (name)
            reportf(inProc, &myModel, inUser, "%s=%s\t\t\t\t// %s=%s\n", key, value, longName, name);
        else
            reportf(inProc, &myModel, inUser, "%s=%s\t\t\t\t// %s\n", key, value, longName);
        break;
    }
    case k_float:
    case k_xy: {
        char value[48];
        formatTwoDecimals(value, inLine.value);
        if (verbose)
            reportf(inProc, &myModel, inUser, "%s=%s\t\t\t// %s\n", key, value, longName);
        else
            reportf(inProc, &myModel, inUser, "%s=%s\n", key, value);
        break;
    }
    case k_complex:
        if (verbose)
            reportf(inProc, &myModel, inUser, "%s=%d\t\t\t\t// binary data for %s\n", key, ioChunk, longName);
        else
            reportf(inProc, &myModel, inUser, "%s=%d\n", key, ioChunk);
        // Chunk numbers count from 0 in line order, which is the order of the global indexes.
        // writeBinaryChunks walks the parameters in that order too, so number n means the chunk at
        // position n.
        ++ioChunk;
        break;
    case k_target: {
        if (inLine.name == AM_PresetTextCopy::kNone) {
            if (verbose)
                reportf(inProc, &myModel, inUser, "%s=none:assigned\t// %s\n", key, longName);
            else
                reportf(inProc, &myModel, inUser, "%s=none:assigned\n", key);
            break;
        }
        const char *module = inCopy.text(inLine.name);
        const char *target = inCopy.text(inLine.targetKey);
        if (verbose)
            reportf(inProc, &myModel, inUser, "%s=%s:%s\t// %s\n", key, module, target, longName);
        else
            reportf(inProc, &myModel, inUser, "%s=%s:%s\n", key, module, target);
        break;
    }
    default:
        break;
    }
}

void AM_PresetText::formatSetting(const AM_PresetTextCopy &inCopy, AM_SettingReportProc inProc,
                                  void *inUser) const {
    reportMetaBlock(inCopy, inProc, inUser);
    reportf(inProc, &myModel, inUser, "#AM=%s\n", inCopy.productName.c_str());
    // The version is written in hexadecimal: 66051 gives "#Vers=10203".
    reportf(inProc, &myModel, inUser, "#Vers=%X\n", inCopy.patchVersion);
    inProc(&myModel, std::endian::native == std::endian::big ? "#Endian=big\n" : "#Endian=little\n", inUser);
    if (inCopy.patchFormat == 2)
        inProc(&myModel, "\n/*\n\n\tModulator Reference Table\n\n*/\n\n", inUser);
    // The count comes from the copied list itself, so it agrees with the number of "#ms" lines
    // that follow; "#nv" and "#mv" work the same way.
    reportf(inProc, &myModel, inUser, "#nm=%d\n", int(inCopy.sources.size()));
    for (std::uint32_t name : inCopy.sources)
        reportf(inProc, &myModel, inUser, "#ms=%s\n", inCopy.text(name));
    reportf(inProc, &myModel, inUser, "#nv=%d\n", int(inCopy.restricted.size()));
    for (std::uint32_t name : inCopy.restricted)
        reportf(inProc, &myModel, inUser, "#mv=%s\n", inCopy.text(name));
    if (inCopy.selectedModule > 0)
        AM_STD::debugLog("ParaMan selectedModule: %d\n", inCopy.selectedModule);
    // Local to this call, so every formatting of a copy numbers its chunks from 0 again.
    int chunk = 0;
    for (const AM_PresetTextCopy::Line &line : inCopy.lines) {
        if (line.type == AM_PresetTextCopy::kModuleHead)
            reportModuleHead(inCopy, line, inProc, inUser);
        else
            reportParamLine(inCopy, line, chunk, inProc, inUser);
    }
}

void AM_PresetText::createSetting(AM_SettingReportProc inParamReportProc, void *inUser) {
    if (!inParamReportProc) {
        AM_STD::debugLog("AM_ParaMan::createSetting: inParamReportProc is NULL!\n");
        return;
    }
    AM_PresetTextCopy copy;
    // Takes no chunks, so the binary parameters are still marked when this returns and their
    // chunks can be fetched afterwards.
    copySetting(copy, false);
    formatSetting(copy, inParamReportProc, inUser);
}

void AM_PresetText::writeBinaryChunks(std::vector<std::uint8_t> &outBlock) {
    const int selected = myModel.getSelectedModule();
    const int numParams = myModel.getNumParams();
    for (int i = 0; i < numParams; ++i) {
        ParamInfo &info = myModel.getParamInfo(i);
        // Uses the selected module at the time of this call, so the selection must not change
        // between the copy and here.
        if ((selected > 0 && info.moduleIndex != selected) || paramValueType(info) != k_complex ||
            paramHasFlags(info, ParamFlag::kHidden | ParamFlag::kDisplayOnly) ||
            !paramHasFlags(info, ParamFlag::kTransient))
            continue;
        // Clearing the mark makes this a one-time fetch: a second call without a new copy appends
        // nothing.
        info.flags &= ~ParamFlag::kTransient;
        const void *data = myModel.getParameterValueComplex(i);
        if (!data)
            AM_STD::debugLog("dataPtr == NULL");
        appendBinaryChunk(outBlock, info, data);
    }
}

void AM_PresetText::formatState(const AM_PresetTextCopy &inCopy, const char *inHeader,
                                std::string &outText) const {
    if (myFormatHook)
        myFormatHook();
    outText.clear();
    if (inHeader) {
        outText = inHeader;
        outText += '\n';
    }
    formatSetting(inCopy, appendSettingText, &outText);
    // The added 1 guarantees at least one ending zero, and the rest rounds up to a multiple of 4:
    // 103 bytes become 104, while 104 become 108.
    const std::size_t padded = (outText.size() + 1 + 3) & ~std::size_t(3);
    outText.resize(padded, 0);
    // Without binary parameters the state simply ends with its padding zeros.
    if (inCopy.binaryByteCount > 0)
        appendBinarySection(outText, padded, inCopy.binary);
}

const char *AM_PresetText::keepState(const std::string &inText, int *outSize) {
    // The bytes are copied into a member, so the returned pointer stays valid after the caller's
    // string is gone. The size includes the ending zeros.
    myStateText.assign(inText.begin(), inText.end());
    *outSize = int(myStateText.size());
    return myStateText.data();
}

const char *AM_PresetText::getState(int *outSize, const char *inHeader) {
    AM_PresetTextCopy copy;
    copyState(copy);
    std::string text;
    formatState(copy, inHeader, text);
    // The dump gets the finished bytes, padding and binary section included, so it matches what is
    // handed out.
    if (copy.dump)
        dumpState(text.data(), int(text.size()));
    return keepState(text, outSize);
}

void AM_PresetText::dumpState(const char *inText, int inSize) {
    std::string content;
    char piece[64];
    AM_STD::snprintv(piece, sizeof(piece), "int initStateSize = %d;\n\n", inSize);
    content += piece;
    content += "char init_state[] = {\n";
    for (int i = 0; i < inSize; ++i) {
        if (i % 32 == 0)
            content += '\n';
        // Bytes are written as signed numbers from -128 to 127, so 200 appears as -56.
        AM_STD::snprintv(piece, sizeof(piece), "%d,", int(static_cast<signed char>(inText[i])));
        content += piece;
    }
    content += "\n};\n\n";
    if (myModel.writeStateDump(content))
        AM_STD::debugLog("\n\nBINARY STATE\n\n");
    else
        AM_STD::debugLog("can't do that file thing\n");
}

const std::uint8_t *AM_PresetText::getParamSnapshot(int *outSize) {
    myModel.setCurrentModule(-1);
    AM_SnapshotWriter writer;
    writer.addVersion(myModel.getPatchVersion());
    // Differs even from a module index of -1, so the first parameter taken always asks whether its
    // module is active.
    int module = -2;
    bool taken = false;
    // Record ids are 16 bits wide and the reader refuses parameter ids above kSnapshotLastParamId,
    // so parameters beyond it are left out.
    const int numParams = std::min(myModel.getNumParams(), int(kSnapshotLastParamId) + 1);
    for (int i = 0; i < numParams; ++i) {
        const ParamInfo &info = myModel.getParamInfo(i);
        // Host settings are skipped here, though the preset text does write them.
        if (!isWritten(info) || paramHasFlags(info, ParamFlag::kHostSetting))
            continue;
        if (info.moduleIndex != module) {
            module = info.moduleIndex;
            // Inactive modules are left out whatever the compression setting says, and the
            // selected module plays no part.
            taken = myModel.isModuleActive(module);
        }
        if (!taken)
            continue;
        switch (paramValueType(info)) {
        case k_int:
            // Stored as the float it is, without the rounding that the text applies.
            writer.addValue(std::uint16_t(i), myModel.getCurrentValue(i));
            break;
        case k_float:
        case k_xy:
        case k_target:
            writer.addValue(std::uint16_t(i), myModel.getParam(i));
            break;
        case k_complex: {
            const int size = int(info.maxValue);
            const void *data = myModel.getParameterValueComplex(i);
            // The record's size has 16 bits, so 65535 bytes still fit, while 65536 would turn into
            // 0. Larger data is left out whole rather than cut.
            if (data && size > 0 && size <= 0xFFFF)
                writer.addData(std::uint16_t(i), data, std::uint16_t(size));
            break;
        }
        default:
            break;
        }
    }
    mySnapshot = writer.finish();
    *outSize = int(mySnapshot.size());
    return mySnapshot.data();
}

void AM_PresetText::readParamSnapshot(const std::uint8_t *inSnapshot, int inSize,
                                      AM_PresetChanges &outChanges) {
    // An empty snapshot adds no changes at all, not even the load messages.
    if (!inSnapshot || inSize <= 0)
        return;
    // The order of the list is the order of the load: opening message, immediate setting and ramp
    // clearing come before the first value, and their counterparts follow the last one.
    outChanges.addBroadcast(AM_Message_StateLoad, 0, 0);
    outChanges.add(AM_PresetChange::kImmediate, 1);
    outChanges.add(AM_PresetChange::kClearRamps);
    const int numParams = myModel.getNumParams();
    walkSnapshot(inSnapshot, std::size_t(inSize), [&](const AM_SnapshotRecord &inRecord) {
        // Checked before the id range below, so that the version record is not judged as a
        // parameter index.
        if (inRecord.id == kSnapshotVersionId && inRecord.size == 4) {
            std::uint32_t version;
            // Record data may start at any address, so the value is copied out rather than read
            // through a cast pointer.
            std::memcpy(&version, inRecord.data, 4);
            outChanges.add(AM_PresetChange::kPatchVersion, std::int32_t(version));
            return;
        }
        // A snapshot taken with more parameters than this instance has still loads: the records
        // beyond the end are skipped and the walk goes on.
        if (inRecord.id > kSnapshotLastParamId || inRecord.id >= numParams)
            return;
        const ParamInfo &info = myModel.getParamInfo(inRecord.id);
        const std::uint32_t type = paramValueType(info);
        // How the bytes are read depends on this instance's descriptor, not on the record. A plain
        // value must be exactly 4 bytes long; other sizes and types are passed over.
        if (type == k_complex) {
            outChanges.addBinary(inRecord.id, inRecord.data, inRecord.size);
        } else if ((type == k_int || type == k_float || type == k_xy || type == k_target) &&
                   inRecord.size == 4) {
            float value;
            std::memcpy(&value, inRecord.data, 4);
            outChanges.addValue(inRecord.id, value, 44100.0f, 0);
        }
    });
    // Must stand behind the last value and before immediate setting is switched off, with the
    // closing message at the very end.
    outChanges.add(AM_PresetChange::kAfterLoad);
    outChanges.add(AM_PresetChange::kImmediate, 0);
    outChanges.addBroadcast(AM_Message_StateLoad, 1, 0);
}

void AM_PresetText::setParamSnapshot(const std::uint8_t *inSnapshot, int inSize) {
    // The binary changes point into inSnapshot, so the list is applied within this call, while the
    // caller's buffer still exists.
    AM_PresetChanges changes;
    readParamSnapshot(inSnapshot, inSize, changes);
    apply(changes, nullptr);
}
