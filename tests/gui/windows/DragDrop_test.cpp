// The drag block, the format list, the data object, the drag source, the drop effect rule, the
// drop reader with its filter of dropped patch lists, and the drop target, as plain units.

#include "gui/windows/AM_DragDrop.h"

#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dragdroptest {

namespace fs = std::filesystem;
using AM_Platform::WindowPoint;

namespace {

// Built from both ends of the block, not from a C string, so the zero bytes inside and at the end
// take part in every comparison.
std::string text(const std::vector<char> &inBlock) {
    return std::string(inBlock.begin(), inBlock.end());
}

// Sets the format id alone and leaves the other fields at their defaults. The tests below rely on
// those defaults: an index of -1, and a storage kind and aspect that the data object accepts.
AM_FormatEtc ourFormat() {
    AM_FormatEtc format;
    format.format = AM_registerDragFormat(AM_DragDrop::kFormatName);
    return format;
}

// The expected strings carry an explicit length because a plain literal would stop at its first
// zero. For the first one that is 14 for the header word, 1 for the newline, 5 for the data and 1
// for the closing zero, 21 in all.
TEST(DragBlock, IsTheHeaderTheDataAndOneZeroByteForByte) {
    EXPECT_EQ(text(AM_makeDragData("/a\n/b", -1, 1)), std::string("TKA_PATCH_LIST\n/a\n/b\0", 21));
    // A length of 5 cuts the data before "XX", while the -1 above measures it up to its zero. Both
    // give the same block.
    EXPECT_EQ(text(AM_makeDragData("/a\n/bXX", 5, 1)), std::string("TKA_PATCH_LIST\n/a\n/b\0", 21));
    // A length that counts the data's own zero keeps it: the block then ends in two.
    EXPECT_EQ(text(AM_makeDragData("/a\0", 3, 1)), std::string("TKA_PATCH_LIST\n/a\0\0", 19));
    EXPECT_EQ(text(AM_makeDragData("hello", -1, 0)), std::string("TEXT\nhello\0", 11));
    // Kind 7 gets the same TEXT header as kind 0, so an unknown kind does not turn into a patch
    // list.
    EXPECT_EQ(text(AM_makeDragData("hello", -1, 7)), std::string("TEXT\nhello\0", 11));
    // With null data the length of 4 is ignored: the block is just header, newline and zero, 14 +
    // 1 + 1 = 16 bytes.
    EXPECT_EQ(text(AM_makeDragData(nullptr, 4, 1)), std::string("TKA_PATCH_LIST\n\0", 16));
}

TEST(DragFormat, OneNameOneIdInTheProcess) {
    const uint32_t id = AM_registerDragFormat("TKA_CLIPBOARD_FORMAT");
    EXPECT_GE(id, 0xC000u);
    // A repeated name must give the same id, since each call of ourFormat() registers again and
    // its results have to match one another.
    EXPECT_EQ(AM_registerDragFormat("TKA_CLIPBOARD_FORMAT"), id);
    EXPECT_NE(AM_registerDragFormat("another"), id);
    EXPECT_EQ(AM_registerDragFormat(""), 0u);
}

TEST(FormatEnumerator, GivesWhatItHasAndSaysWhenItIsShort) {
    const AM_FormatEtc one = ourFormat();
    std::unique_ptr<CEnumFormatEtc> formats;
    EXPECT_EQ(AM_createEnumFormatEtc(0, &one, formats), AM_DndResult::invalidArgument);
    EXPECT_EQ(AM_createEnumFormatEtc(1, nullptr, formats), AM_DndResult::invalidArgument);
    ASSERT_EQ(AM_createEnumFormatEtc(1, &one, formats), AM_DndResult::ok);

    AM_FormatEtc out[3];
    // Starts at a value Next would not report, so a count left unwritten shows up.
    uint32_t fetched = 99;
    // Three are asked for and one is there: Next still hands out that one and signals the shortage
    // by falseResult, so a caller has to look at the count and not only at the result.
    EXPECT_EQ(formats->Next(3, out, &fetched), AM_DndResult::falseResult);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(out[0].format, one.format);
    EXPECT_EQ(out[0].index, -1);
    // At the end the count is written as 0; the 1 from the call before must not survive.
    EXPECT_EQ(formats->Next(1, out, &fetched), AM_DndResult::falseResult);
    EXPECT_EQ(fetched, 0u);
    // Asking for zero formats is an error, unlike asking at the end of the list.
    EXPECT_EQ(formats->Next(0, out, &fetched), AM_DndResult::invalidArgument);
    EXPECT_EQ(formats->Next(1, nullptr, &fetched), AM_DndResult::invalidArgument);

    EXPECT_EQ(formats->Reset(), AM_DndResult::ok);
    EXPECT_EQ(formats->Skip(1), AM_DndResult::ok); // at the end, not past it
    EXPECT_EQ(formats->Skip(1), AM_DndResult::falseResult);
    formats->Reset();
    // The count pointer may be null here, where a single format is asked for and ok alone says
    // that it came.
    EXPECT_EQ(formats->Next(1, out, nullptr), AM_DndResult::ok);
}

TEST(FormatEnumerator, CloneKeepsTheIndexAndTheTargetDevice) {
    AM_FormatEtc two[2] = {ourFormat(), ourFormat()};
    two[1].format = AM_registerDragFormat("second");
    two[1].targetDevice = {1, 2, 3};
    std::unique_ptr<CEnumFormatEtc> formats, clone;
    ASSERT_EQ(AM_createEnumFormatEtc(2, two, formats), AM_DndResult::ok);
    two[1].targetDevice.clear(); // the enumerator holds copies
    AM_FormatEtc out;
    ASSERT_EQ(formats->Next(1, &out, nullptr), AM_DndResult::ok);
    // Cloned after one format was read, so the clone starts at the second. A clone that began
    // again at the front would return the first format in the next call.
    ASSERT_EQ(formats->Clone(clone), AM_DndResult::ok);
    ASSERT_EQ(clone->Next(1, &out, nullptr), AM_DndResult::ok);
    EXPECT_EQ(out.format, AM_registerDragFormat("second"));
    EXPECT_EQ(out.targetDevice, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(formats->Next(1, &out, nullptr), AM_DndResult::ok); // the original moves on alone
    EXPECT_EQ(out.format, AM_registerDragFormat("second"));
}

TEST(DataObject, AnswersItsOneFormatWithACopyOfTheBlock) {
    const AM_FormatEtc format = ourFormat();
    const AM_StorageMedium medium{AM_FormatEtc::kStorageBlock, AM_makeDragData("/a", -1, 1)};
    CDataObject object(&format, &medium, 1);
    AM_StorageMedium out;
    ASSERT_EQ(object.GetData(format, out), AM_DndResult::ok);
    EXPECT_EQ(out.block, medium.block);
    EXPECT_EQ(object.QueryGetData(format), AM_DndResult::ok);

    // Each variant starts again from the accepted format and changes one field, so a refusal can
    // be put down to that field.
    AM_FormatEtc other = format;
    other.format = AM_registerDragFormat("another");
    EXPECT_EQ(object.QueryGetData(other), AM_DndResult::badFormat);
    EXPECT_EQ(object.GetData(other, out), AM_DndResult::badFormat);
    other = format;
    other.aspect = 2;
    EXPECT_EQ(object.QueryGetData(other), AM_DndResult::badFormat);
    other = format;
    other.storage = 2 | AM_FormatEtc::kStorageBlock; // storage kinds that include ours
    EXPECT_EQ(object.QueryGetData(other), AM_DndResult::ok);
    // Storage is compared as bits: 2 together with the block bit is enough for a match, 2 alone
    // shares nothing with what the object holds.
    other.storage = 2;
    EXPECT_EQ(object.QueryGetData(other), AM_DndResult::badFormat);

    // Even the format that GetData serves is refused here: the object does not fill a medium
    // supplied by the caller.
    EXPECT_EQ(object.GetDataHere(format, out), AM_DndResult::badFormat);
    AM_FormatEtc canonical;
    // Filled beforehand to show that the call clears the target device although it answers
    // notImplemented. A caller may therefore read the output after the failure.
    canonical.targetDevice = {9};
    EXPECT_EQ(object.GetCanonicalFormatEtc(format, canonical), AM_DndResult::notImplemented);
    EXPECT_TRUE(canonical.targetDevice.empty());
    EXPECT_EQ(object.SetData(format, medium), AM_DndResult::notImplemented);
    EXPECT_EQ(object.DAdvise(), AM_DndResult::adviseNotSupported);
    std::unique_ptr<CEnumFormatEtc> formats;
    EXPECT_EQ(object.EnumFormatEtc(2, formats), AM_DndResult::notImplemented);
    ASSERT_EQ(object.EnumFormatEtc(CDataObject::kDirectionGet, formats), AM_DndResult::ok);
    AM_FormatEtc listed[2];
    uint32_t fetched = 0;
    // Two slots but one format fetched: the list holds exactly the one format the object was made
    // with.
    EXPECT_EQ(formats->Next(2, listed, &fetched), AM_DndResult::falseResult);
    EXPECT_EQ(fetched, 1u);
}

TEST(DropSource, EscapeCancelsAndTheReleasedButtonDrops) {
    const CDropSource source;
    // The left button is still held here, so Escape by itself ends the drag.
    EXPECT_EQ(source.QueryContinueDrag(true, AM_Platform::kButtonLeft), AM_DndResult::cancelDrag);
    EXPECT_EQ(source.QueryContinueDrag(false, 0), AM_DndResult::dropNow);
    // Only the left button keeps a drag alive. With just the right one held it counts as released
    // and the drop happens.
    EXPECT_EQ(source.QueryContinueDrag(false, AM_Platform::kButtonRight), AM_DndResult::dropNow);
    EXPECT_EQ(source.QueryContinueDrag(false, AM_Platform::kButtonLeft), AM_DndResult::ok);
    EXPECT_EQ(source.GiveFeedback(kDropCopy), AM_DndResult::useDefaultCursors);
}

// One row of the rule: the key bits held, the effects the source allows as a bit mask, and the
// single effect that must come out.
struct EffectCase {
    uint32_t keys;
    uint32_t allowed;
    uint32_t want;
};
class DropEffect : public ::testing::TestWithParam<EffectCase> {};
TEST_P(DropEffect, FollowsTheRule) {
    EXPECT_EQ(AM_dropEffectFor(GetParam().keys, GetParam().allowed), GetParam().want);
}
// Control asks for copy, anything else for move, and if the wanted effect is not allowed the other
// one is taken: keys 4 with only move allowed gives move, keys 1 with only copy gives copy. Link
// is not chosen even when it is the only effect allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, DropEffect,
    ::testing::Values(EffectCase{4, kDropCopy | kDropMove, kDropCopy}, // control: copy
                      EffectCase{1, kDropCopy | kDropMove, kDropMove}, // shift: move
                      EffectCase{5, kDropCopy | kDropMove, kDropCopy}, // control wins
                      EffectCase{0, kDropCopy | kDropMove, kDropMove}, // nothing held: move first
                      EffectCase{1, kDropCopy, kDropCopy},             // our drags: shift still copies
                      EffectCase{4, kDropCopy, kDropCopy}, EffectCase{0, kDropCopy, kDropCopy},
                      EffectCase{4, kDropMove, kDropMove}, EffectCase{0, kDropNone, kDropNone},
                      EffectCase{4, kDropLink, kDropNone}));

// ---- The drop reader and its filter --------------------------------------------------------------

class DroppedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        kpr = tmp.write("presets/Bass.kpr", "x");
        fxp = tmp.write("presets/Lead.FXP", "x");
        tun = tmp.write("presets/Just.tun", "x");
        // The folder's name ends like a preset's, so the extension alone would let it through and
        // the file type has to decide.
        folder = tmp.makeFolder("presets/Folder.kpr");
        link = tmp.file("presets/Link.kpr");
        // The link points to a good preset. A check that followed it would accept it, so the
        // refusal shows that the link itself is examined.
        fs::create_symlink(kpr, link);
        wrong = tmp.write("presets/notes.txt", "x");
        // Only the path is made; no file is written under it.
        missing = tmp.file("presets/Gone.kpr");
    }
    TempFolder tmp;
    std::string kpr, fxp, tun, folder, link, wrong, missing;
};

TEST_F(DroppedFiles, KeepOnlyExistingRegularPresetFiles) {
    struct Case {
        std::string line;
        bool kept;
        const char *reason;
    };
    // The expected reasons also fix the order of the checks. The last path has 1 + 600 + 4 = 605
    // characters and names no file, yet must be reported as too long, not as missing; the path
    // with the control character likewise.
    const std::vector<Case> cases = {
        {kpr, true, nullptr},
        {fxp, true, nullptr}, // the extension in any case
        {tun, true, nullptr},
        {folder, false, "a folder"},
        {link, false, "a link"},
        {missing, false, "missing"},
        {wrong, false, "not a preset file"},
        {"presets/Bass.kpr", false, "not a full path"},
        {kpr + "\x01", false, "control characters"},
        {"/" + std::string(600, 'a') + ".kpr", false, "too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 80));
        // A new capture for each case, so a message from an earlier line cannot satisfy this one.
        LogCapture log;
        const std::string kept = AM_filterPatchList(c.line);
        EXPECT_EQ(kept, c.kept ? c.line : "");
        if (c.reason)
            EXPECT_TRUE(log.contains(std::string("refused (") + c.reason + ")"));
        else
            EXPECT_TRUE(log.contains("dropped file: " + c.line));
    }
}

TEST_F(DroppedFiles, AListKeepsItsGoodLinesInOrderAndLogsPercentsAsText) {
    // The file really exists, so its line is kept and its name is logged. If the name were used as
    // a format string, %s and %n would be interpreted.
    const std::string percent = tmp.write("presets/100%s %n.kpr", "x");
    LogCapture log;
    const std::string kept =
        AM_filterPatchList(kpr + "\n" + folder + "\r\n\n" + percent + "\r\n" + missing + "\n" + fxp + "\n");
    // Both line endings and the empty line are gone: kept paths are joined by single newlines,
    // with none after the last.
    EXPECT_EQ(kept, kpr + "\n" + percent + "\n" + fxp);
    EXPECT_TRUE(log.contains("dropped file: " + percent));
}

TEST_F(DroppedFiles, TheReaderFiltersPatchListsAndPassesTextsAsTexts) {
    AM_DroppedText out;
    std::string block = "TKA_PATCH_LIST\n" + kpr + "\n" + missing + "\n" + fxp;
    // The zero directly follows the last path. The reader must stop there; otherwise the zero
    // would become part of that line and spoil a good path.
    block.push_back('\0');
    block += "\n/after/the/zero.kpr";
    ASSERT_TRUE(AM_readDroppedBlock(block.data(), block.size(), out));
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.text, "TKA_PATCH_LIST\n" + kpr + "\n" + fxp);

    const std::string unterminated = "TKA_PATCH_LIST\n" + kpr; // no zero: the block's end
    ASSERT_TRUE(AM_readDroppedBlock(unterminated.data(), unterminated.size(), out));
    EXPECT_EQ(out.text, unterminated);

    // The path would pass the filter, but the header decides: a text comes back unchanged, header
    // included.
    const std::string textBlock = "TEXT\n" + kpr;
    ASSERT_TRUE(AM_readDroppedBlock(textBlock.data(), textBlock.size(), out));
    EXPECT_EQ(out.kind, 0); // never taken as files
    EXPECT_EQ(out.text, textBlock);

    LogCapture log;
    // When the filter refuses every line the whole read fails, so no caller receives a list that
    // is only a header.
    const std::string nothingLeft = "TKA_PATCH_LIST\n" + missing + "\n" + folder;
    EXPECT_FALSE(AM_readDroppedBlock(nothingLeft.data(), nothingLeft.size(), out));
    // The header word without its newline is not a header.
    EXPECT_FALSE(AM_readDroppedBlock("TKA_PATCH_LIST", 14, out));
    EXPECT_FALSE(AM_readDroppedBlock(nullptr, 4, out));
    EXPECT_FALSE(AM_readDroppedBlock("x", 0, out));
}

TEST_F(DroppedFiles, ABlockOverOneMegabyteIsRefused) {
    std::string block = "TKA_PATCH_LIST\n" + kpr + "\n";
    // Padding with newlines reaches the limit exactly while adding only empty lines, which the
    // filter drops. The text therefore stays one path, and one more byte is enough to be refused.
    block.resize(AM_DragDrop::kMaxDropBlock, '\n');
    AM_DroppedText out;
    EXPECT_TRUE(AM_readDroppedBlock(block.data(), block.size(), out));
    EXPECT_EQ(out.text, "TKA_PATCH_LIST\n" + kpr);
    block.push_back('\n'); // 1 MB + 1
    LogCapture log;
    EXPECT_FALSE(AM_readDroppedBlock(block.data(), block.size(), out));
    EXPECT_TRUE(log.contains("larger than 1 MB"));
}

// ---- The drop target -----------------------------------------------------------------------------

struct Receiver : AM_DropReceiver {
    void takeDropFocus() override { ++focus; }
    bool dragOverAt(WindowPoint inPoint, uint32_t, int inState) override {
        states.push_back(inState);
        points.push_back(inPoint);
        return true;
    }
    bool dropDataAt(WindowPoint inPoint, uint32_t inKeys, int inKind, int inSize,
                    const char *inText) override {
        drops.push_back(std::string(inText, size_t(inSize))); // the size counts the zero
        kinds.push_back(inKind);
        keys = inKeys;
        points.push_back(inPoint);
        return true;
    }
    int focus = 0;
    uint32_t keys = 0;
    std::vector<int> states, kinds;
    std::vector<std::string> drops;
    // Filled by drag-over and drop alike in call order, so the last entry belongs to the latest
    // call.
    std::vector<WindowPoint> points;
};

TEST_F(DroppedFiles, TheTargetTakesOurTypeAndDeliversADropOnlyAtTheTick) {
    Receiver receiver;
    CDropTarget target(receiver);
    // The effect goes in as what is allowed and comes back as what was chosen, so it has to be set
    // again before each call.
    uint32_t effect = CDropTarget::kAllowedEffects;
    target.DragEnter(true, 0, {3, 4}, effect);
    EXPECT_EQ(effect, kDropCopy);
    EXPECT_EQ(receiver.focus, 1);
    effect = CDropTarget::kAllowedEffects;
    target.DragOver(4, {5, 6}, effect);
    EXPECT_EQ(effect, kDropCopy);
    // Exactly one entry: DragEnter takes the focus but does not report a drag-over.
    EXPECT_EQ(receiver.states, std::vector<int>{1});
    const std::string block = "TKA_PATCH_LIST\n" + kpr + "\n" + wrong;
    effect = CDropTarget::kAllowedEffects;
    target.Drop(block.data(), block.size(), 4, {7, 8}, effect);
    EXPECT_EQ(effect, kDropCopy);
    EXPECT_TRUE(receiver.drops.empty()) << "nothing reaches the GUI inside the drop";
    ASSERT_TRUE(target.deliverPending());
    ASSERT_EQ(receiver.drops.size(), 1u);
    // The refused path is gone, and a closing zero has been added though the dropped block had
    // none.
    EXPECT_EQ(receiver.drops[0], std::string("TKA_PATCH_LIST\n") + kpr + '\0');
    EXPECT_EQ(receiver.kinds[0], 1);
    EXPECT_EQ(receiver.keys, 4u);
    EXPECT_EQ(receiver.points.back().x, 7);
    // A drop is delivered once; after that nothing is pending.
    EXPECT_FALSE(target.deliverPending());
}

TEST_F(DroppedFiles, AnotherTypeIsRefusedAtEnterAndNothingReachesTheEditor) {
    Receiver receiver;
    CDropTarget target(receiver);
    uint32_t effect = CDropTarget::kAllowedEffects;
    // The type is told only here. The target must remember the refusal, because DragOver and Drop
    // receive no such flag.
    target.DragEnter(false, 4, {}, effect);
    EXPECT_EQ(effect, kDropNone);
    effect = CDropTarget::kAllowedEffects;
    target.DragOver(4, {}, effect);
    EXPECT_EQ(effect, kDropNone);
    // This block would be accepted after a good enter, so its refusal comes from the remembered
    // type and not from the filter.
    const std::string block = "TKA_PATCH_LIST\n" + kpr;
    effect = CDropTarget::kAllowedEffects;
    target.Drop(block.data(), block.size(), 4, {}, effect);
    EXPECT_EQ(effect, kDropNone);
    EXPECT_FALSE(target.deliverPending());
    EXPECT_EQ(receiver.focus, 0);
    EXPECT_TRUE(receiver.states.empty());
}

} // namespace

} // namespace dragdroptest
