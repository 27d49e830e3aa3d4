/*
 * Writes a patch as preset text or as a compact parameter snapshot, and turns a snapshot back into
 * a list of changes. getState runs createSetting once into a string; createSetting reports the
 * text in pieces through a callback and gives each complex parameter it writes a running number
 * and a kTransient mark. appendBinarySection must come after it, since it encodes the marked
 * parameters in the same index order. The snapshot path skips the text: getParamSnapshot writes
 * records by parameter index, readParamSnapshot collects changes from them and setParamSnapshot
 * applies those. myStateText and mySnapshot own the returned bytes.
 */
#include "AudioModulesFrame/AM_PresetText.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "AudioModulesFrame/AM_BinaryChunks.h"
#include "AudioModulesFrame/AM_BinarySection.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_STD.h"

namespace {

constexpr const char *kSectionHead =
    "\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$%d\n";

// Formats one piece and reports it.
template <class... Args>
void reportf(AM_SettingReportProc inProc, void *inManager, void *inUser, const char *inFormat,
             const Args &...inArgs) {
    // The piece lives on this stack frame, so the callback has to use or copy it before it
    // returns.
    char piece[512];
    AM_STD::snprintv(piece, sizeof(piece), inFormat, inArgs...);
    inProc(inManager, piece, inUser);
}

// A value at two decimals. One that rounds to zero is written "0.00" whatever its sign: the reader
// turns "-0.00" into minus zero, which would be written back without the sign, so the text would
// change on every second save.
void formatTwoDecimals(char (&outText)[48], float inValue) {
    // -0.004 prints as "-0.00" and loses its sign by moving five bytes, the terminator included,
    // one place down; -0.01 keeps its sign.
    AM_STD::snprintv(outText, sizeof(outText), "%.2f", inValue);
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

// Shared by the text and the snapshot, so both leave out meters and hidden or display-only
// parameters.
bool isWritten(const ParamInfo &inInfo) {
    return paramValueType(inInfo) != k_meter &&
           !paramHasFlags(inInfo, ParamFlag::kHidden | ParamFlag::kDisplayOnly);
}

} // namespace

// A report callback that only measures: inUser points to an int32 total, which grows by each
// piece's length without its terminator.
void countSettingText(void *, const char *inPiece, void *inUser) {
    *static_cast<std::int32_t *>(inUser) += std::int32_t(std::strlen(inPiece));
}

// The callback getState uses; inUser must be a std::string.
void appendSettingText(void *, const char *inPiece, void *inUser) {
    static_cast<std::string *>(inUser)->append(inPiece);
}

void AM_PresetText::reportMetaBlock(AM_SettingReportProc inProc, void *inUser) {
    static const char *const kLabels[3] = {"Author:\n'", "Description:\n'", "Usage:\n'"};
    // A first pass looks for any non-empty text, so a patch without meta texts gets no empty
    // comment block.
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        const char *text = myModel.getMetaText(k);
        any = any || (text && *text);
    }
    if (!any)
        return;
    inProc(&myModel, "/*@meta\n\n", inUser);
    for (int k = 0; k < 3; ++k) {
        const char *text = myModel.getMetaText(k);
        if (!text || !*text)
            continue;
        inProc(&myModel, kLabels[k], inUser);
        // Sent straight to the callback instead of through reportf, whose 512-byte piece could not
        // hold a long text.
        inProc(&myModel, escapeMetaText(text).c_str(), inUser);
        inProc(&myModel, "'\n\n", inUser);
    }
    inProc(&myModel, "*/\n\n", inUser);
}

void AM_PresetText::reportModuleHead(int inModule, AM_SettingReportProc inProc, void *inUser) {
    if (myModel.getPatchFormat() == 2)
        reportf(inProc, &myModel, inUser, "\n/*\n\n\t%s\n\n*/\n\n", myModel.getModuleLongName(inModule));
    char line[64];
    AM_STD::snprintv(line, sizeof(line), "#cm=%s\n", myModel.getModuleShortName(inModule));
    if (myModel.getSelectedModule() > 0) {
        // A module preset fits any module of the family: "#cm=VCF1" becomes "#cm=VCF".
        int length = int(std::strlen(line));
        // The first cut takes the line end, so at most two trailing characters of the name go:
        // "VCF12" becomes "VCF", but "VCF123" becomes "VCF1". Anything up to '@' counts, digits
        // and punctuation alike. The length check protects the "#cm=" prefix, and the unsigned
        // cast keeps bytes above 127 from being taken for small values.
        for (int cut = 0; cut < 3 && length > 4 && std::uint8_t(line[length - 1]) <= '@'; ++cut)
            line[--length] = 0;
        line[length++] = '\n';
        line[length] = 0;
    }
    inProc(&myModel, line, inUser);
}

// Writes one "key=value" line; format 2 adds the long name as a trailing comment. For a complex
// parameter it also updates the chunk count, the byte count and the parameter's flags, which the
// binary section depends on.
void AM_PresetText::reportParamLine(int inIndex, AM_SettingReportProc inProc, void *inUser) {
    ParamInfo &info = myModel.getParamInfo(inIndex);
    const bool verbose = myModel.getPatchFormat() == 2;
    const char *key = info.shortName;
    switch (paramValueType(info)) {
    case k_int: {
        char value[48];
        const int whole = roundParamInt(myModel.getCurrentValue(inIndex));
        const ValueNameList *names = nullptr;
        const int count = myModel.getValueNames(inIndex, &names);
        const char *name = valueNameOf(info, names, count, float(whole));
        // The quoted name replaces the number only if the value has a name and the parameter asks
        // for it; otherwise the name appears at most in the format 2 comment.
        if (name && paramHasFlags(info, ParamFlag::kQuotedName))
            AM_STD::snprintv(value, sizeof(value), "'%s'", name);
        else
            AM_STD::snprintv(value, sizeof(value), "%d", whole);
        if (!verbose)
            reportf(inProc, &myModel, inUser, "%s=%s\n", key, value);
        else if (name)
            reportf(inProc, &myModel, inUser, "%s=%s\t\t\t\t// %s=%s\n", key, value, info.longName, name);
        else
            reportf(inProc, &myModel, inUser, "%s=%s\t\t\t\t// %s\n", key, value, info.longName);
        break;
    }
    case k_float:
    case k_xy: {
        char value[48];
        formatTwoDecimals(value, myModel.getParam(inIndex));
        if (verbose)
            reportf(inProc, &myModel, inUser, "%s=%s\t\t\t// %s\n", key, value, info.longName);
        else
            reportf(inProc, &myModel, inUser, "%s=%s\n", key, value);
        break;
    }
    // The line holds the chunk's number, not its data: the first complex parameter written gets 0,
    // the next 1. Data follows in the binary section in the same order.
    case k_complex:
        if (verbose)
            reportf(inProc, &myModel, inUser, "%s=%d\t\t\t\t// binary data for %s\n", key, myChunkCount,
                    info.longName);
        else
            reportf(inProc, &myModel, inUser, "%s=%d\n", key, myChunkCount);
        ++myChunkCount;
        // Adds this chunk's expected size, header included. A total above zero is what makes
        // getState append a binary section.
        myBinaryByteCount += int(info.maxValue > 0 ? info.maxValue : 0) + kChunkHeaderSize;
        // Marks the parameter as written, so writeBinaryChunks passes over complex parameters of
        // modules the text left out.
        info.flags |= ParamFlag::kTransient;
        break;
    case k_target: {
        const int target = roundParamInt(myModel.getCurrentValue(inIndex));
        // The value is a parameter index and is range-checked before the lookup; -1 or an index
        // past the table gives module -1 and the line "none:assigned". A valid target is written
        // as module and parameter names, not as its index.
        const int targetModule =
            target >= 0 && target < myModel.getNumParams() ? myModel.getParamInfo(target).moduleIndex : -1;
        if (targetModule < 0 || targetModule >= myModel.getNumModules()) {
            if (verbose)
                reportf(inProc, &myModel, inUser, "%s=none:assigned\t// %s\n", key, info.longName);
            else
                reportf(inProc, &myModel, inUser, "%s=none:assigned\n", key);
            break;
        }
        const ParamInfo &targetInfo = myModel.getParamInfo(target);
        const char *module = myModel.getModuleShortName(targetModule);
        if (verbose)
            reportf(inProc, &myModel, inUser, "%s=%s:%s\t// %s\n", key, module, targetInfo.shortName,
                    info.longName);
        else
            reportf(inProc, &myModel, inUser, "%s=%s:%s\n", key, module, targetInfo.shortName);
        break;
    }
    default:
        break;
    }
}

// Reports the whole setting in order: meta block, header lines, modulation source lists, then the
// parameters grouped under their module heads. A selected module above 0 limits the parameters to
// that module, while the header and source lists are still written.
void AM_PresetText::createSetting(AM_SettingReportProc inParamReportProc, void *inUser) {
    if (!inParamReportProc) {
        AM_STD::debugLog("AM_ParaMan::createSetting: inParamReportProc is NULL!\n");
        return;
    }
    AM_SettingReportProc proc = inParamReportProc;
    // Both counts restart with every pass; otherwise chunk numbers would run on from the previous
    // save.
    myChunkCount = 0;
    myBinaryByteCount = 0;
    reportMetaBlock(proc, inUser);
    reportf(proc, &myModel, inUser, "#AM=%s\n", myModel.getProductName());
    reportf(proc, &myModel, inUser, "#Vers=%X\n", myModel.getPatchVersion());
    proc(&myModel, std::endian::native == std::endian::big ? "#Endian=big\n" : "#Endian=little\n", inUser);
    if (myModel.getPatchFormat() == 2)
        proc(&myModel, "\n/*\n\n\tModulator Reference Table\n\n*/\n\n", inUser);
    const int numSources = myModel.getNumModSources();
    reportf(proc, &myModel, inUser, "#nm=%d\n", numSources);
    for (int s = 0; s < numSources; ++s)
        reportf(proc, &myModel, inUser, "#ms=%s\n", myModel.getModSourceName(s));
    const int numRestricted = myModel.getNumRestrictedSources();
    reportf(proc, &myModel, inUser, "#nv=%d\n", numRestricted);
    for (int s = 0; s < numRestricted; ++s)
        reportf(proc, &myModel, inUser, "#mv=%s\n", myModel.getRestrictedSourceName(s));

    const int selected = myModel.getSelectedModule();
    if (selected > 0)
        AM_STD::debugLog("ParaMan selectedModule: %d\n", selected);
    int current = -1;
    bool writing = false;
    myModel.setCurrentModule(-1);
    const int numParams = myModel.getNumParams();
    for (int i = 0; i < numParams; ++i) {
        const ParamInfo &info = myModel.getParamInfo(i);
        if ((selected > 0 && info.moduleIndex != selected) || !isWritten(info))
            continue;
        // A head is written when the module index changes, so a module's parameters must stand
        // next to each other in the table. A module with nothing to write gets no head.
        if (info.moduleIndex != current) {
            current = info.moduleIndex;
            myModel.setCurrentModule(current);
            // An inactive module is left out only when compression is 1 and no module is selected;
            // its parameter lines are then skipped along with its head.
            writing = myModel.isModuleActive(current) || myModel.getPatchCompression() != 1 || selected > 0;
            if (writing)
                reportModuleHead(current, proc, inUser);
        }
        if (writing)
            reportParamLine(i, proc, inUser);
    }
}

// Walks the parameters in the same ascending order as createSetting, so the position of a chunk in
// the block matches the number on its text line.
void AM_PresetText::writeBinaryChunks(std::vector<std::uint8_t> &outBlock) {
    const int selected = myModel.getSelectedModule();
    const int numParams = myModel.getNumParams();
    for (int i = 0; i < numParams; ++i) {
        ParamInfo &info = myModel.getParamInfo(i);
        if ((selected > 0 && info.moduleIndex != selected) || paramValueType(info) != k_complex ||
            paramHasFlags(info, ParamFlag::kHidden | ParamFlag::kDisplayOnly) ||
            !paramHasFlags(info, ParamFlag::kTransient))
            continue;
        // The mark is used up here, so a chunk is written once for each createSetting pass that
        // marked it.
        info.flags &= ~ParamFlag::kTransient;
        const void *data = myModel.getParameterValueComplex(i);
        if (!data)
            AM_STD::debugLog("dataPtr == NULL");
        appendBinaryChunk(outBlock, info, data);
    }
}

// Expects ioText padded with zeros to inPadded bytes, at least one of them padding, and the byte
// count left by createSetting.
void AM_PresetText::appendBinarySection(std::vector<char> &ioText, int inPadded) {
    std::vector<std::uint8_t> block;
    block.reserve(myBinaryByteCount);
    writeBinaryChunks(block);
    char head[128];
    const int headLength = AM_STD::snprintv(head, sizeof(head), kSectionHead, int(block.size()));
    // The head overwrites the last padding zero; the other padding zeros become line ends.
    ioText.resize(inPadded - 1);
    // Zeros left inside would end the text before the section for a reader that stops at the first
    // one. For 5 characters padded to 8, the resize leaves 7 bytes, and the zeros at 5 and 6
    // become line ends. The lower bound stays at 0 for very short texts.
    for (int p = std::max(0, inPadded - 9); p < inPadded - 1; ++p)
        if (ioText[p] == 0)
            ioText[p] = '\n';
    ioText.insert(ioText.end(), head, head + headLength);
    const std::size_t start = ioText.size();
    // Room is made for the largest encoding first, then the text is cut to the length really used.
    // The number in the head is the raw block size, not this encoded length.
    ioText.resize(start + binarySectionCapacity(block.size()));
    const int encoded = encodeBinarySection(ioText.data() + start, block.data(), int(block.size()));
    ioText.resize(start + encoded);
    ioText.push_back('\n');
    ioText.push_back(0);
    ioText.push_back(0);
}

// The returned pointer refers to myStateText and holds until the next call changes it; outSize
// includes the zero bytes at the end.
const char *AM_PresetText::getState(int *outSize, const char *inHeader) {
    myModel.broadcast(AM_Message_StateSave, 0, 0);
    // One pass into a growable buffer: values may change while we write, the text stays whole.
    std::string text;
    if (inHeader) {
        text = inHeader;
        text += '\n';
    }
    createSetting(appendSettingText, &text);
    // Rounds up to a multiple of 4 with room for at least one zero: 10 characters give 12, and 12
    // give 16.
    const int padded = int((text.size() + 1 + 3) & ~std::size_t(3));
    myStateText.assign(text.begin(), text.end());
    myStateText.resize(padded, 0);
    if (myBinaryByteCount > 0)
        appendBinarySection(myStateText, padded);
    *outSize = int(myStateText.size());
    if (myModel.getOption(3))
        dumpState(myStateText.data(), *outSize);
    myModel.broadcast(AM_Message_StateSave, 1, 0);
    return myStateText.data();
}

// Builds C source that holds the state as a char array, 32 values to a row. It runs after the
// binary section is appended, so the size covers both parts.
void AM_PresetText::dumpState(const char *inText, int inSize) {
    std::string content;
    char piece[64];
    AM_STD::snprintv(piece, sizeof(piece), "int initStateSize = %d;\n\n", inSize);
    content += piece;
    content += "char init_state[] = {\n";
    for (int i = 0; i < inSize; ++i) {
        if (i % 32 == 0)
            content += '\n';
        // Written as signed values to fit the char array: byte 200 comes out as -56.
        AM_STD::snprintv(piece, sizeof(piece), "%d,", int(static_cast<signed char>(inText[i])));
        content += piece;
    }
    content += "\n};\n\n";
    if (myModel.writeStateDump(content))
        AM_STD::debugLog("\n\nBINARY STATE\n\n");
    else
        AM_STD::debugLog("can't do that file thing\n");
}

// Takes active modules only, whatever the compression or selected module, and also leaves out host
// settings. The result stays valid until the next call replaces mySnapshot.
const std::uint8_t *AM_PresetText::getParamSnapshot(int *outSize) {
    myModel.setCurrentModule(-1);
    AM_SnapshotWriter writer;
    writer.addVersion(myModel.getPatchVersion());
    // Starts at -2 so that even a first parameter with module index -1 counts as a change and has
    // its module checked.
    int module = -2;
    bool taken = false;
    // Parameters beyond kSnapshotLastParamId are left out, the same bound the reader puts on
    // record ids.
    const int numParams = std::min(myModel.getNumParams(), int(kSnapshotLastParamId) + 1);
    for (int i = 0; i < numParams; ++i) {
        const ParamInfo &info = myModel.getParamInfo(i);
        if (!isWritten(info) || paramHasFlags(info, ParamFlag::kHostSetting))
            continue;
        if (info.moduleIndex != module) {
            module = info.moduleIndex;
            taken = myModel.isModuleActive(module);
        }
        if (!taken)
            continue;
        switch (paramValueType(info)) {
        case k_int:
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
            // The record size is 16 bits wide, so data over 65535 bytes is skipped rather than
            // stored with a wrapped size.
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

// Only collects changes; nothing reaches the model until they are applied. The order matters: the
// load message and immediate mode come before the values, the after-load step and closing message
// behind them. A null or empty snapshot adds nothing, not even the messages.
void AM_PresetText::readParamSnapshot(const std::uint8_t *inSnapshot, int inSize, AM_PresetChanges &outChanges) {
    if (!inSnapshot || inSize <= 0)
        return;
    outChanges.addBroadcast(AM_Message_StateLoad, 0, 0);
    outChanges.add(AM_PresetChange::kImmediate, 1);
    outChanges.add(AM_PresetChange::kClearRamps);
    const int numParams = myModel.getNumParams();
    walkSnapshot(inSnapshot, std::size_t(inSize), [&](const AM_SnapshotRecord &inRecord) {
        if (inRecord.id == kSnapshotVersionId && inRecord.size == 4) {
            std::uint32_t version;
            // Copied with memcpy because a record's data need not be aligned for a 32-bit read.
            std::memcpy(&version, inRecord.data, 4);
            outChanges.add(AM_PresetChange::kPatchVersion, std::int32_t(version));
            return;
        }
        // Records for parameters this table lacks are skipped, and the rest of the snapshot still
        // loads.
        if (inRecord.id > kSnapshotLastParamId || inRecord.id >= numParams)
            return;
        const ParamInfo &info = myModel.getParamInfo(inRecord.id);
        // The present table decides how a record is read: integers and targets are taken as 4-byte
        // floats too, and a value record of any other size is ignored.
        const std::uint32_t type = paramValueType(info);
        if (type == k_complex) {
            outChanges.addBinary(inRecord.id, inRecord.data, inRecord.size);
        } else if ((type == k_int || type == k_float || type == k_xy || type == k_target) &&
                   inRecord.size == 4) {
            float value;
            std::memcpy(&value, inRecord.data, 4);
            outChanges.addValue(inRecord.id, value, 44100.0f, 0);
        }
    });
    outChanges.add(AM_PresetChange::kAfterLoad);
    outChanges.add(AM_PresetChange::kImmediate, 0);
    outChanges.addBroadcast(AM_Message_StateLoad, 1, 0);
}

void AM_PresetText::setParamSnapshot(const std::uint8_t *inSnapshot, int inSize) {
    AM_PresetChanges changes;
    readParamSnapshot(inSnapshot, inSize, changes);
    apply(changes, nullptr);
}
