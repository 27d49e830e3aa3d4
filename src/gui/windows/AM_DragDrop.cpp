/*
 * Builds the byte blocks that drags carry and turns dropped blocks back into text, refusing patch
 * list lines that do not name a usable preset file. The data object pairs each format description
 * with a medium by index and hands out copies, while enumerators walk their own copy of the
 * descriptions. A drop passes through two stages: window events reach the drop target, which reads
 * and stores the block, and a later call delivers it to the receiver. DragEnter has to come first,
 * because its verdict decides how the following moves and the drop are treated.
 */
#include "gui/windows/AM_DragDrop.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>

#include "foundation/AM_STD.h"

using AM_Platform::EventType;
using AM_Platform::WindowPoint;

namespace {

// The cast matters where char is signed: byte 0xC3 of a UTF-8 name would read as -61, fall below
// 0x20 and count as a control character.
bool hasControlCharacter(std::string_view inText) {
    return std::any_of(inText.begin(), inText.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool hasPresetExtension(std::string_view inPath) {
    static constexpr const char *kExtensions[] = {"kpr", "fxp", "vstpreset", "aupreset", "tun"};
    const size_t dot = inPath.find_last_of('.');
    const size_t slash = inPath.find_last_of('/');
    // A dot before the last slash belongs to a folder name: in "/a.kpr/b" the dot is at 2 and the
    // slash at 6, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    std::string extension(inPath.substr(dot + 1));
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char *known) { return extension == known; });
}

// Why a dropped line is refused; null when it is kept.
const char *refusal(std::string_view inPath) {
    // The tests on the text alone come before the file system is touched. A line of 510 bytes
    // passes, one of 511 is refused. The caller must not pass an empty line, since front() is read
    // below.
    if (inPath.size() > AM_DragDrop::kMaxDroppedPath)
        return "too long";
    if (hasControlCharacter(inPath))
        return "control characters";
    if (inPath.front() != '/')
        return "not a full path";
    if (!hasPresetExtension(inPath))
        return "not a preset file";
    std::error_code error;
    // symlink_status does not follow links, so a link shows up as a link here; plain status would
    // report its target and the link test below would never match.
    const auto status = std::filesystem::symlink_status(std::filesystem::path(inPath), error);
    if (error || status.type() == std::filesystem::file_type::not_found)
        return "missing";
    if (status.type() == std::filesystem::file_type::symlink)
        return "a link";
    if (status.type() == std::filesystem::file_type::directory)
        return "a folder";
    if (status.type() != std::filesystem::file_type::regular)
        return "not a regular file";
    return nullptr;
}

} // namespace

uint32_t AM_dropEffectFor(uint32_t inKeys, uint32_t inAllowed) {
    uint32_t effect = kDropNone;
    // Control is tested first and wins when Shift is held too. With Shift and only copy allowed, 1
    // & 2 gives none, and the fallback below then yields copy.
    if (inKeys & 4)
        effect = inAllowed & kDropCopy;
    else if (inKeys & 1)
        effect = inAllowed & kDropMove;
    if (effect == kDropNone)
        effect = (inAllowed & kDropMove) ? kDropMove : (inAllowed & kDropCopy) ? kDropCopy : kDropNone;
    return effect;
}

uint32_t AM_registerDragFormat(const char *inName) {
    // Registered formats count from 0xC000, as system clipboard formats do.
    static std::map<std::string, uint32_t> formats;
    if (!inName || !*inName)
        return 0;
    // The size is taken before the insertion, so the first name gets 0xC000 and the second 0xC001.
    // For a known name emplace changes nothing and the stored id is returned.
    auto [found, added] = formats.emplace(inName, uint32_t(0xC000 + formats.size()));
    return found->second;
}

// ---- The block ----------------------------------------------------------------------------------

std::vector<char> AM_makeDragData(const void *inData, int32_t inLength, int32_t inKind) {
    const char *header = inKind == AM_DragDrop::kPatchListKind ? "TKA_PATCH_LIST\n" : "TEXT\n";
    const char *data = static_cast<const char *>(inData);
    // Null data counts as empty, and any negative length means up to the first zero byte. "abc" as
    // a text gives 5 header bytes, 3 data bytes and the zero, 9 in all.
    const size_t length = !data ? 0 : inLength < 0 ? std::strlen(data) : size_t(inLength);
    std::vector<char> block(header, header + std::strlen(header));
    block.insert(block.end(), data, data + length);
    block.push_back('\0');
    return block;
}

std::vector<char> AM_duplicateBlock(const std::vector<char> &inBlock) {
    return inBlock;
}

// ---- Formats ------------------------------------------------------------------------------------

AM_DndResult CEnumFormatEtc::Next(uint32_t inCount, AM_FormatEtc *outFormats, uint32_t *outFetched) {
    if (inCount == 0 || !outFormats)
        return AM_DndResult::invalidArgument;
    uint32_t fetched = 0;
    // With three formats, the index at 2 and two asked for, one is delivered, the fetched count is
    // 1 and the answer is falseResult.
    while (fetched < inCount && myIndex < myFormats.size())
        outFormats[fetched++] = myFormats[myIndex++];
    if (outFetched)
        *outFetched = fetched;
    return fetched == inCount ? AM_DndResult::ok : AM_DndResult::falseResult;
}

AM_DndResult CEnumFormatEtc::Skip(uint32_t inCount) {
    // The index is not held at the end. Landing exactly on the end is still ok; beyond it, Next
    // delivers nothing until Reset.
    myIndex += inCount;
    return myIndex <= myFormats.size() ? AM_DndResult::ok : AM_DndResult::falseResult;
}

AM_DndResult CEnumFormatEtc::Reset() {
    myIndex = 0;
    return AM_DndResult::ok;
}

AM_DndResult CEnumFormatEtc::Clone(std::unique_ptr<CEnumFormatEtc> &outClone) const {
    outClone = std::make_unique<CEnumFormatEtc>(myFormats, myIndex);
    return AM_DndResult::ok;
}

AM_DndResult AM_createEnumFormatEtc(uint32_t inCount, const AM_FormatEtc *inFormats,
                                    std::unique_ptr<CEnumFormatEtc> &outEnumerator) {
    if (inCount == 0 || !inFormats)
        return AM_DndResult::invalidArgument;
    outEnumerator =
        std::make_unique<CEnumFormatEtc>(std::vector<AM_FormatEtc>(inFormats, inFormats + inCount));
    return AM_DndResult::ok;
}

// ---- The data object ----------------------------------------------------------------------------

CDataObject::CDataObject(const AM_FormatEtc *inFormats, const AM_StorageMedium *inMediums, int inCount) {
    // Both lists grow together, so one index serves a format and its medium. A null array or a
    // count of 0 or less leaves the object empty.
    for (int i = 0; inFormats && inMediums && i < inCount; ++i) {
        myFormats.push_back(inFormats[i]);
        myMediums.push_back(inMediums[i]);
    }
}

// Storage kinds are compared as bits, so one shared kind is enough, while format and aspect must
// be equal. The target device and index are ignored, and the first match wins.
int CDataObject::find(const AM_FormatEtc &inFormat) const {
    for (size_t i = 0; i < myFormats.size(); ++i)
        if ((inFormat.storage & myFormats[i].storage) && inFormat.format == myFormats[i].format &&
            inFormat.aspect == myFormats[i].aspect)
            return int(i);
    return -1;
}

AM_DndResult CDataObject::GetData(const AM_FormatEtc &inFormat, AM_StorageMedium &outMedium) const {
    const int index = find(inFormat);
    // The medium carries its own storage kind, 0 by default, so it is checked apart from the
    // description that find matched.
    if (index < 0 || myMediums[size_t(index)].storage != AM_FormatEtc::kStorageBlock)
        return AM_DndResult::badFormat;
    outMedium.storage = AM_FormatEtc::kStorageBlock;
    outMedium.block = AM_duplicateBlock(myMediums[size_t(index)].block);
    return AM_DndResult::ok;
}

AM_DndResult CDataObject::QueryGetData(const AM_FormatEtc &inFormat) const {
    return find(inFormat) >= 0 ? AM_DndResult::ok : AM_DndResult::badFormat;
}

AM_DndResult CDataObject::EnumFormatEtc(uint32_t inDirection,
                                        std::unique_ptr<CEnumFormatEtc> &outEnumerator) const {
    if (inDirection != kDirectionGet)
        return AM_DndResult::notImplemented;
    // An object without formats answers invalidArgument here, because the count is 0.
    return AM_createEnumFormatEtc(uint32_t(myFormats.size()), myFormats.data(), outEnumerator);
}

AM_DndResult CDropSource::QueryContinueDrag(bool inEscapePressed, uint32_t inButtons) const {
    // Escape is tested first, so it cancels even when the button is released at the same moment.
    if (inEscapePressed)
        return AM_DndResult::cancelDrag;
    if (!(inButtons & AM_Platform::kButtonLeft))
        return AM_DndResult::dropNow;
    return AM_DndResult::ok;
}

// ---- Reading a drop -----------------------------------------------------------------------------

std::string AM_filterPatchList(std::string_view inLines) {
    std::string kept;
    while (!inLines.empty()) {
        const size_t end = std::min(inLines.find('\n'), inLines.size());
        std::string_view line = inLines.substr(0, end);
        // Also drops the line feed, except after a last line that has none: for "a\nb" it removes
        // 2 characters, then 1, and the loop ends.
        inLines.remove_prefix(std::min(end + 1, inLines.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Comes after the CR is cut, so a bare CR LF line is skipped too, and refusal never sees
        // an empty line.
        if (line.empty())
            continue;
        const std::string path(line);
        if (const char *reason = refusal(line)) {
            AM_STD::debugLog("dropped file refused (%s): %s", reason, path.c_str());
            continue;
        }
        AM_STD::debugLog("dropped file: %s", path.c_str());
        if (!kept.empty())
            kept += '\n';
        kept += path;
    }
    return kept;
}

bool AM_readDroppedBlock(const char *inBlock, size_t inSize, AM_DroppedText &outText) {
    outText = AM_DroppedText{};
    if (!inBlock || inSize == 0)
        return false;
    if (inSize > AM_DragDrop::kMaxDropBlock) {
        AM_STD::debugLog("drop refused: the block is larger than 1 MB");
        return false;
    }
    // The search for the zero stops at inSize, so a block without a terminator is not read past
    // its end.
    const std::string_view text(inBlock, strnlen(inBlock, inSize));
    const size_t lineEnd = text.find('\n');
    // The first line must equal the header exactly; with a CR after it the block counts as text.
    // Without a line feed the whole text is compared.
    if (text.substr(0, lineEnd) != AM_DragDrop::kPatchListHeader) {
        outText.text.assign(text); // a text, never taken as files
        return true;
    }
    // The header is 14 characters, so paths start at 15. A header alone must give an empty list,
    // because npos + 1 wraps to 0 and would pass the header itself as a path.
    const std::string kept =
        AM_filterPatchList(lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1));
    if (kept.empty()) {
        AM_STD::debugLog("drop of a patch list without a preset file, nothing dropped");
        return false;
    }
    outText.kind = AM_DragDrop::kPatchListKind;
    outText.text = std::string(AM_DragDrop::kPatchListHeader) + "\n" + kept;
    return true;
}

// ---- The drop target ----------------------------------------------------------------------------

void CDropTarget::DragEnter(bool inOffersFormat, uint32_t inKeys, WindowPoint, uint32_t &ioEffect) {
    myAccepted = inOffersFormat;
    if (!myAccepted) {
        ioEffect = kDropNone;
        return;
    }
    ioEffect = AM_dropEffectFor(inKeys, ioEffect);
    myReceiver.takeDropFocus();
}

void CDropTarget::DragOver(uint32_t inKeys, WindowPoint inPoint, uint32_t &ioEffect) {
    if (!myAccepted) {
        ioEffect = kDropNone;
        return;
    }
    myReceiver.dragOverAt(inPoint, inKeys, 1);
    ioEffect = AM_dropEffectFor(inKeys, ioEffect);
}

void CDropTarget::DragLeave() {
    myReceiver.dragOverAt(WindowPoint{}, 0, -1);
}

void CDropTarget::Drop(const char *inBlock, size_t inSize, uint32_t inKeys, WindowPoint inPoint,
                       uint32_t &ioEffect) {
    if (!myAccepted) {
        ioEffect = kDropNone;
        return;
    }
    auto pending = std::make_unique<PendingDrop>();
    pending->point = inPoint;
    pending->keys = inKeys;
    // The waiting drop is replaced only when the new block can be read; a refused block leaves the
    // earlier one in place.
    if (AM_readDroppedBlock(inBlock, inSize, pending->text))
        myPending = std::move(pending);
    ioEffect = AM_dropEffectFor(inKeys, ioEffect);
}

bool CDropTarget::handleEvent(const AM_Platform::WindowEvent &inEvent) {
    const WindowPoint point{inEvent.x, inEvent.y};
    const uint32_t keys =
        inEvent.modifiers & (AM_Platform::kModShift | AM_Platform::kModControl | AM_Platform::kModAlt);
    // Since only copy is allowed, the rule gives copy for an accepted drag whichever keys are
    // held.
    uint32_t effect = kAllowedEffects;
    switch (inEvent.type) {
    case EventType::dragEnter:
        DragEnter(inEvent.offersType, keys, point, effect);
        return true;
    case EventType::dragOver:
        DragOver(keys, point, effect);
        return true;
    case EventType::dragLeave:
        DragLeave();
        return true;
    case EventType::drop:
        Drop(inEvent.data, inEvent.dataSize, keys, point, effect);
        return true;
    default:
        return false;
    }
}

bool CDropTarget::deliverPending() {
    if (!myPending)
        return false;
    // Taken out of the member before the call, so a drop stored while the receiver runs is kept
    // for the next delivery. The size passed on counts the terminating zero: "TEXT\nabc" gives 9.
    const std::unique_ptr<PendingDrop> drop = std::move(myPending);
    myReceiver.dropDataAt(drop->point, drop->keys, drop->text.kind, int(drop->text.text.size() + 1),
                          drop->text.text.c_str());
    return true;
}
