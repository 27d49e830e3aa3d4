#pragma once
// Drag and drop of presets and texts between editor windows, of this instance, another instance
// or another process. The data travels in one private type, "TKA_CLIPBOARD_FORMAT": a block of
// text whose first line says what it is ("TKA_PATCH_LIST": preset file paths, one a line;
// "TEXT": anything else) and which ends with a zero byte. The windowing layer carries it
// (WindowSystem::runDrag, acceptDrops and the drag events); these small classes give the drag's
// data object, format list, drag source and drop target the answers the editor relies on.
//
// Dropped blocks come from any process that offers the type by name: the drop reader copies them
// into a buffer of its own, refuses blocks over kMaxDropBlock, and keeps of a patch list only the
// existing regular files with a preset extension (filterPatchList). A drop never reaches the GUI
// inside the window event that brought it: it waits for the editor's next tick (deliverPending).
//
// Editor thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowSystem.h"

namespace AM_DragDrop {
inline constexpr const char *kFormatName = "TKA_CLIPBOARD_FORMAT";
inline constexpr const char *kPatchListHeader = "TKA_PATCH_LIST";
inline constexpr const char *kTextHeader = "TEXT";
inline constexpr int32_t kPatchListKind = 1;
inline constexpr int32_t kTextKind = 0;
inline constexpr size_t kMaxDropBlock = size_t(1) << 20;
// Longer lines would be cut by the preset library's line reader.
inline constexpr size_t kMaxDroppedPath = 510;
} // namespace AM_DragDrop

// The answers of the drag classes.
enum class AM_DndResult : int32_t {
    ok,
    falseResult, // done, but less than asked for
    invalidArgument,
    outOfMemory,
    badFormat, // no such format here
    notImplemented,
    adviseNotSupported,
    cancelDrag, // the drag source: stop without a drop
    dropNow,    // the drag source: drop here
    useDefaultCursors,
};

// Drop effects (a word of these bits).
enum AM_DropEffect : uint32_t { kDropNone = 0, kDropCopy = 1, kDropMove = 2, kDropLink = 4 };
// The effect a drop target shows: with Control, copy if allowed; else with Shift, move if
// allowed; when that gives nothing, move if allowed, else copy if allowed, else none. Keys are
// the modifier word (1 shift, 4 control).
uint32_t AM_dropEffectFor(uint32_t inKeys, uint32_t inAllowed);

// The id of a registered format name (the same name, the same id, in the process); 0 for none.
uint32_t AM_registerDragFormat(const char *inName);

// A format description: the format, the aspect, the index and the storage kinds.
struct AM_FormatEtc {
    static constexpr uint32_t kAspectContent = 1;
    static constexpr uint32_t kStorageBlock = 1;
    uint32_t format = 0;
    std::vector<uint8_t> targetDevice; // copied with the description
    uint32_t aspect = kAspectContent;
    int32_t index = -1;
    uint32_t storage = kStorageBlock;
};

// A storage medium: a block of memory.
struct AM_StorageMedium {
    uint32_t storage = 0;
    std::vector<char> block;
};

// The drag block: the header line ("TKA_PATCH_LIST\n" for kind 1, "TEXT\n" for any other), the
// data's inLength bytes (-1: up to its first zero byte) and one zero byte.
std::vector<char> AM_makeDragData(const void *inData, int32_t inLength, int32_t inKind);
// A new block with a copy of the content.
std::vector<char> AM_duplicateBlock(const std::vector<char> &inBlock);

class CEnumFormatEtc {
  public:
    explicit CEnumFormatEtc(std::vector<AM_FormatEtc> inFormats, size_t inIndex = 0)
        : myFormats(std::move(inFormats)), myIndex(inIndex) {}
    // Up to inCount descriptions from the current one on, which moves on; the count fetched when
    // asked. ok when all were delivered, else falseResult; invalidArgument for 0 or no array.
    AM_DndResult Next(uint32_t inCount, AM_FormatEtc *outFormats, uint32_t *outFetched);
    // falseResult when the index is then past the end.
    AM_DndResult Skip(uint32_t inCount);
    AM_DndResult Reset();
    // A new enumerator over the same descriptions at the same index.
    AM_DndResult Clone(std::unique_ptr<CEnumFormatEtc> &outClone) const;

  private:
    std::vector<AM_FormatEtc> myFormats;
    size_t myIndex;
};

// invalidArgument for a count of 0 or no formats; else a new enumerator over copies.
AM_DndResult AM_createEnumFormatEtc(uint32_t inCount, const AM_FormatEtc *inFormats,
                                    std::unique_ptr<CEnumFormatEtc> &outEnumerator);

class CDataObject {
  public:
    static constexpr uint32_t kDirectionGet = 1;
    CDataObject(const AM_FormatEtc *inFormats, const AM_StorageMedium *inMediums, int inCount);

    // A copy of the block of the first format that matches (the asked storage kinds include the
    // stored one, the same format and aspect); badFormat otherwise.
    AM_DndResult GetData(const AM_FormatEtc &inFormat, AM_StorageMedium &outMedium) const;
    AM_DndResult GetDataHere(const AM_FormatEtc &, AM_StorageMedium &) const {
        return AM_DndResult::badFormat;
    }
    AM_DndResult QueryGetData(const AM_FormatEtc &inFormat) const;
    AM_DndResult GetCanonicalFormatEtc(const AM_FormatEtc &, AM_FormatEtc &outFormat) const {
        outFormat.targetDevice.clear();
        return AM_DndResult::notImplemented;
    }
    AM_DndResult SetData(const AM_FormatEtc &, const AM_StorageMedium &) {
        return AM_DndResult::notImplemented;
    }
    AM_DndResult EnumFormatEtc(uint32_t inDirection, std::unique_ptr<CEnumFormatEtc> &outEnumerator) const;
    AM_DndResult DAdvise() { return AM_DndResult::adviseNotSupported; }
    AM_DndResult DUnadvise() { return AM_DndResult::adviseNotSupported; }
    AM_DndResult EnumDAdvise() { return AM_DndResult::adviseNotSupported; }

  private:
    int find(const AM_FormatEtc &inFormat) const;

    std::vector<AM_FormatEtc> myFormats;
    std::vector<AM_StorageMedium> myMediums;
};

class CDropSource {
  public:
    // cancelDrag on Escape, dropNow once the left button is up (inButtons: ButtonBits), else ok.
    AM_DndResult QueryContinueDrag(bool inEscapePressed, uint32_t inButtons) const;
    AM_DndResult GiveFeedback(uint32_t) const { return AM_DndResult::useDefaultCursors; }
};

// What a drop target hands on: the editor window's side (both plug-in formats).
class AM_DropReceiver {
  public:
    virtual ~AM_DropReceiver() = default;
    // The window takes the keyboard focus (a drag that carries our type came in).
    virtual void takeDropFocus() = 0;
    // The drag state at a point of the window (1 over, -1 leave); keys: 1 shift, 4 control, 8 alt.
    virtual bool dragOverAt(AM_Platform::WindowPoint inPoint, uint32_t inKeys, int inState) = 0;
    // A dropped text of kind inKind, inBlockSize bytes with its terminating zero.
    virtual bool dropDataAt(AM_Platform::WindowPoint inPoint, uint32_t inKeys, int inKind, int inBlockSize,
                            const char *inText) = 0;
};

// The text of a dropped block as the drop target hands it on: its bytes up to the first zero or
// the block's end; a patch list keeps its header and the lines filterPatchList keeps. False (and
// a log line) for a block over kMaxDropBlock, or a patch list with nothing left.
struct AM_DroppedText {
    int32_t kind = AM_DragDrop::kTextKind;
    std::string text;
};
bool AM_readDroppedBlock(const char *inBlock, size_t inSize, AM_DroppedText &outText);
// The lines (LF separated, CR LF too) that name an existing regular file (not a link, not a
// folder) by an absolute path with a preset extension (kpr, fxp, vstpreset, aupreset, tun, any
// case) and no control characters; each line is logged, and each refused one with its reason.
std::string AM_filterPatchList(std::string_view inLines);

class CDropTarget {
  public:
    // Our drags allow copy only.
    static constexpr uint32_t kAllowedEffects = kDropCopy;

    explicit CDropTarget(AM_DropReceiver &inReceiver) : myReceiver(inReceiver) {}

    // Accepted when the drag offers our format: the effect by the rule and the focus; else none.
    void DragEnter(bool inOffersFormat, uint32_t inKeys, AM_Platform::WindowPoint inPoint,
                   uint32_t &ioEffect);
    // Accepted: the receiver's drag state 1, the effect by the rule; else none.
    void DragOver(uint32_t inKeys, AM_Platform::WindowPoint inPoint, uint32_t &ioEffect);
    void DragLeave();
    // Accepted: the block is read (AM_readDroppedBlock) and kept for the next tick, the effect by
    // the rule; else none. A drop replaces one still waiting.
    void Drop(const char *inBlock, size_t inSize, uint32_t inKeys, AM_Platform::WindowPoint inPoint,
              uint32_t &ioEffect);
    bool isAccepted() const { return myAccepted; }

    // The window layer's drag events into the calls above; false for other events.
    bool handleEvent(const AM_Platform::WindowEvent &inEvent);
    // The tick: the waiting drop to the receiver; false when none waited.
    bool deliverPending();
    bool hasPendingDrop() const { return myPending != nullptr; }

  private:
    struct PendingDrop {
        AM_Platform::WindowPoint point;
        uint32_t keys = 0;
        AM_DroppedText text;
    };
    AM_DropReceiver &myReceiver;
    bool myAccepted = false;
    std::unique_ptr<PendingDrop> myPending;
};
