// The GUI object base: names, depth-first search, states, name tables, undo groups and the generic
// value formatter.

#include "gui/AM_GuiObject.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewMan.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises the object tree and the undo records built on it directly, without a window. Tests
// create objects on the heap, link them with addChild or appendSibling, and keep just the first
// one in a unique_ptr, which answers for the rest. The undo tests let every record write into one
// shared log, so the order of a walk can be compared as a list of strings. The formatter is run
// from a table against a prefilled buffer.
AM_GuiObject *named(const char *inName) {
    auto *object = new AM_GuiObject(nullptr);
    object->setName(inName);
    return object;
}

TEST(GuiObject, NewObjectIsAnActiveGuiObjectWithAnEmptyNameAndNoHost) {
    AM_GuiObject object(nullptr);
    EXPECT_EQ(object.getTypeFlags(), 0x100400);
    EXPECT_STREQ(object.getName(), "");
    EXPECT_EQ(object.getHost(), nullptr);
    EXPECT_EQ(object.getInstanceNumber(), 0);
    EXPECT_TRUE(object.isActive());
    EXPECT_TRUE(object.isMutable());
}

// Numbers count up from 0 per manager. An object without a manager also reports 0, so the number
// alone does not tell the two apart.
TEST(GuiObject, InstanceNumbersComeFromTheViewManager) {
    guirig::HeadlessViewMan viewMan(nullptr);
    AM_GuiObject first(&viewMan), second(&viewMan);
    EXPECT_EQ(first.getInstanceNumber(), 0);
    EXPECT_EQ(second.getInstanceNumber(), 1);
    EXPECT_EQ(first.getViewMan(), &viewMan);
}

// The stored name is cut, but the name searched for is not. The 40-character name therefore misses
// the object that was given it, while its first 31 characters find it.
TEST(GuiObject, NamesAreKeptToThirtyOneCharacters) {
    const std::string name31(31, 'a');
    const std::string name40 = std::string(31, 'b') + "123456789";
    std::unique_ptr<AM_GuiObject> root(named("root"));
    AM_GuiObject *whole = named(name31.c_str());
    AM_GuiObject *cut = named(name40.c_str());
    root->addChild(whole);
    root->addChild(cut);
    EXPECT_EQ(std::string(whole->getName()), name31);
    EXPECT_EQ(root->findByName(name31.c_str()), whole);
    EXPECT_EQ(std::string(cut->getName()), name40.substr(0, 31));
    EXPECT_EQ(root->findByName(name40.substr(0, 31).c_str()), cut);
    EXPECT_EQ(root->findByName(name40.c_str()), nullptr) << "a longer name is a different name";
}

// The search tests the start object, then its children, then its later siblings. Starting at dup2
// gives dup2 itself and not dup3, and starting at the childless x goes on to its sibling dup1.
TEST(GuiObject, FindByNameIsDepthFirstChildrenBeforeLaterSiblings) {
    // root { a { x, dup(1) }, dup(2) { dup(3) } }
    std::unique_ptr<AM_GuiObject> root(named("root"));
    AM_GuiObject *a = named("a");
    AM_GuiObject *x = named("x");
    AM_GuiObject *dup1 = named("dup");
    AM_GuiObject *dup2 = named("dup");
    AM_GuiObject *dup3 = named("dup");
    root->addChild(a);
    a->addChild(x);
    a->addChild(dup1);
    root->addChild(dup2);
    dup2->addChild(dup3);

    struct Case {
        AM_GuiObject *start;
        const char *name;
        AM_GuiObject *want;
    };
    // The last two rows matter because new objects have an empty name: an empty or null search
    // must still match nothing.
    const Case cases[] = {
        {root.get(), "dup", dup1},
        {root.get(), "root", root.get()},
        {root.get(), "x", x},
        {dup2, "dup", dup2},
        {x, "dup", dup1},
        {root.get(), "du", nullptr},
        {root.get(), "dupe", nullptr},
        {root.get(), "", nullptr},
        {root.get(), nullptr, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.start->findByName(c.name), c.want) << (c.name ? c.name : "(null)");

    AM_GuiObject lonely(nullptr);
    EXPECT_EQ(lonely.findByName("anything"), nullptr);
}

// The arguments are active, this subtree only, and mutable. Below the start object siblings are
// always included, which is why knob2 changes along with knob.
TEST(GuiObject, SetStatesFollowsTheSubtreeAndTheSiblingsOnlyWhenPassedOn) {
    std::unique_ptr<AM_GuiObject> root(named("root"));
    AM_GuiObject *pane = named("pane");
    AM_GuiObject *knob = named("knob");
    AM_GuiObject *knobSibling = named("knob2");
    AM_GuiObject *inner = named("inner");
    AM_GuiObject *next = named("next");
    root->addChild(pane);
    pane->addChild(knob);
    pane->addChild(knobSibling);
    knob->addChild(inner);
    root->addChild(next);

    pane->setStates(false, true, false);
    for (AM_GuiObject *object : {pane, knob, knobSibling, inner}) {
        EXPECT_FALSE(object->isActive()) << object->getName();
        EXPECT_FALSE(object->isMutable()) << object->getName();
    }
    for (AM_GuiObject *object : {root.get(), next}) {
        EXPECT_TRUE(object->isActive()) << object->getName();
        EXPECT_TRUE(object->isMutable()) << object->getName();
    }

    // With false as the second argument the walk goes on to next as well. The mask then shows the
    // same two bits as in a new object: 0x100000 set and 0x200000 clear.
    pane->setStates(true, false, true);
    for (AM_GuiObject *object : {pane, knob, knobSibling, inner, next})
        EXPECT_EQ(object->getTypeFlags() & 0x300000, 0x100000) << object->getName();
    EXPECT_EQ(root->getTypeFlags(), 0x100400);
}

// The call gets the address of the first 32-byte row and no length, so the empty entry is what
// ends the table. A table without one has no end.
TEST(GuiObject, FindNameIndexIsExactAndStopsAtTheEmptyEntry) {
    char table[4][32] = {"Background", "Foreground", "", "Hidden"};
    AM_GuiObject object(nullptr);
    EXPECT_EQ(object.findNameIndex(table[0], "Background"), 0);
    EXPECT_EQ(object.findNameIndex(table[0], "Foreground"), 1);
    EXPECT_EQ(object.findNameIndex(table[0], "background"), -1);
    EXPECT_EQ(object.findNameIndex(table[0], "Back"), -1);
    EXPECT_EQ(object.findNameIndex(table[0], "Hidden"), -1) << "entries after the empty one are not seen";
    char empty[1][32] = {""};
    EXPECT_EQ(object.findNameIndex(empty[0], "Background"), -1);
}

TEST(GuiObject, MessageFourIsLoggedAsUnexpectedAndCountRequestsAreAnswered) {
    LogCapture log;
    AM_GuiObject object(nullptr);
    object.setName("obj");
    object.receive(nullptr, 4, 7, nullptr);
    EXPECT_TRUE(log.contains("unexpected message 4"));

    // Records each message before passing it on, so the reply can be seen from outside.
    struct Asker : AM_GuiObject {
        Asker() : AM_GuiObject(nullptr) {}
        void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
            replies.push_back(inMessage);
            AM_GuiObject::receive(inSender, inMessage, inValue, inData);
        }
        std::vector<int32_t> replies;
    } asker;
    // The value sent with a count request is the number of the message to reply with: 43 goes out
    // and message 43 comes back to the sender.
    object.receive(&asker, AM_Message_CountRequest, 43, nullptr);
    EXPECT_EQ(asker.replies, std::vector<int32_t>{43});
}

// ---- Undo records -------------------------------------------------------------------------------

struct LoggingUndo : AM_UndoObject {
    // The log is borrowed and must outlive the record. inChanges is simply what complete will
    // report.
    LoggingUndo(const char *inName, std::vector<std::string> *ioLog, bool inChanges)
        : AM_UndoObject(inName), log(ioLog), changes(inChanges) {}
    void hook() override { log->push_back(std::string("hook ") + getName()); }
    bool complete() override {
        log->push_back(std::string("complete ") + getName());
        return changes;
    }
    void undo() override { log->push_back(std::string("undo ") + getName()); }
    void redo() override { log->push_back(std::string("redo ") + getName()); }
    std::vector<std::string> *log;
    bool changes;
};

// a { a1 { a11 }, a2 }, b { b1 }, c
struct UndoGroup {
    // Declared before the owner, so it is destroyed after the records that hold its address.
    std::vector<std::string> log;
    LoggingUndo *a, *a1, *a11, *a2, *b, *b1, *c;
    std::unique_ptr<AM_UndoObject> owner;
    // At most one record reports a change, the one whose name is given. The default empty name
    // matches none.
    explicit UndoGroup(const char *inChanging = "") {
        auto make = [&](const char *inName) {
            return new LoggingUndo(inName, &log, std::strcmp(inName, inChanging) == 0);
        };
        a = make("a"), a1 = make("a1"), a11 = make("a11"), a2 = make("a2");
        b = make("b"), b1 = make("b1"), c = make("c");
        a->addChild(a1);
        a1->addChild(a11);
        a->addChild(a2);
        a->appendSibling(b);
        b->addChild(b1);
        // Appending goes to the end of the chain, so calling it on a again puts c after b.
        a->appendSibling(c);
        owner.reset(a);
    }
};

// A new record counts as done, since it describes an action already carried out. The name is cut
// after 31 characters, just before " name".
TEST(UndoObject, RecordIsDoneNamedAndHasNoViewManager) {
    AM_UndoObject record("Move Control with a rather long name");
    EXPECT_TRUE(record.isDone());
    EXPECT_EQ(record.getTypeFlags(), 0x100400);
    EXPECT_EQ(record.getInstanceNumber(), 0);
    EXPECT_EQ(record.getViewMan(), nullptr);
    EXPECT_EQ(std::string(record.getName()), "Move Control with a rather long");
    EXPECT_FALSE(record.complete());
}

// Guards against a short circuit: when a already reports a change, the six records after it must
// still be completed.
TEST(UndoObject, CompleteGroupReachesEveryRecordWhicheverReportsAChange) {
    for (const char *changing : {"", "a", "a11", "c"}) {
        UndoGroup group(changing);
        EXPECT_EQ(AM_UndoObject::completeGroup(group.a, false), *changing != 0) << changing;
        EXPECT_EQ(group.log,
                  (std::vector<std::string>{"complete a", "complete a1", "complete a11", "complete a2",
                                            "complete b", "complete b1", "complete c"}))
            << changing;
    }
    // Here c is the one that changes, but the walk stays within a and its descendants, so the
    // result is false.
    UndoGroup group("c");
    EXPECT_FALSE(AM_UndoObject::completeGroup(group.a, true)) << "thisOnly leaves the followers out";
    EXPECT_EQ(group.log,
              (std::vector<std::string>{"complete a", "complete a1", "complete a11", "complete a2"}));
}

TEST(UndoObject, GroupWalksAndDoneFlags) {
    UndoGroup group;
    AM_UndoObject::callHookTree(group.a, false);
    EXPECT_EQ(group.log, (std::vector<std::string>{"hook a", "hook a1", "hook a11", "hook a2", "hook b",
                                                   "hook b1", "hook c"}));
    group.log.clear();
    AM_UndoObject::callHookTree(group.a, true);
    EXPECT_EQ(group.log, (std::vector<std::string>{"hook a", "hook a1", "hook a11", "hook a2"}));

    group.log.clear();
    // Undoes b and its child alone, leaving the unusual state of a done, b undone and c done.
    AM_UndoObject::undoGroup(group.b, true);
    EXPECT_EQ(group.log, (std::vector<std::string>{"undo b", "undo b1"}));
    EXPECT_FALSE(group.b->isDone());
    EXPECT_FALSE(group.b1->isDone());
    EXPECT_TRUE(group.c->isDone());
    // The search stops at the first undone record, so the answer is a although c further on is
    // done.
    EXPECT_EQ(findLastDoneUndo(group.a), group.a);
    EXPECT_EQ(findFirstUndoneUndo(group.a), group.b);

    group.log.clear();
    // Goes on to the followers, and c is redone although it was never undone.
    AM_UndoObject::redoGroup(group.b, false);
    EXPECT_EQ(group.log, (std::vector<std::string>{"redo b", "redo b1", "redo c"}));
    EXPECT_EQ(findLastDoneUndo(group.a), group.c);
    EXPECT_EQ(findFirstUndoneUndo(group.a), nullptr);

    AM_UndoObject::undoGroup(group.a, false);
    EXPECT_EQ(findLastDoneUndo(group.a), nullptr);
    EXPECT_EQ(findFirstUndoneUndo(group.a), group.a);
}

// This is the state after undoing one of three steps: the last done and the first undone record
// are neighbours.
TEST(UndoObject, LastDoneOfDoneDoneNotDoneIsTheSecond) {
    auto *first = new AM_UndoObject("1");
    std::unique_ptr<AM_UndoObject> owner(first);
    auto *second = new AM_UndoObject("2");
    auto *third = new AM_UndoObject("3");
    first->appendSibling(second);
    first->appendSibling(third);
    third->setDone(false);
    EXPECT_EQ(findLastDoneUndo(first), second);
    EXPECT_EQ(findFirstUndoneUndo(first), third);
}

// ---- The generic formatter ----------------------------------------------------------------------

TEST(ValueToStringObject, FormatsByParameterType) {
    AM_ValueToStringObject generic(nullptr, "generic");
    AM_ValueToStringObject unnamed(nullptr, nullptr);
    EXPECT_STREQ(generic.getName(), "generic");
    EXPECT_STREQ(unnamed.getName(), "");

    struct Case {
        uint32_t type;
        float value;
        const char *want;
    };
    // Whole numbers are cut towards zero, so 2.7 gives 2 and -2.7 gives -2. Continuous values are
    // rounded to two places; the float nearest to -12.345 lies slightly beyond it, hence -12.35.
    const Case cases[] = {
        {k_int, 2.7f, "2"},
        {k_int, -2.7f, "-2"},
        {k_int, 0.0f, "0"},
        {k_float, 0.5f, "0.50"},
        {k_float, -12.345f, "-12.35"},
        {k_xy, 100.0f, "100.00"},
        {k_meter, 1.0f, "unknown value"},
        {k_complex, 1.0f, "unknown value"},
        {k_target, 3.0f, "unknown value"},
    };
    for (const Case &c : cases) {
        ParamInfo info{};
        info.type = c.type;
        // Every type is accepted, including those that end up as "unknown value".
        EXPECT_TRUE(generic.acceptsParameter(&info));
        char text[32] = "untouched";
        generic.valueToString(&info, &c.value, text);
        EXPECT_STREQ(text, c.want) << c.type << " " << c.value;
    }
    char text[32] = "untouched";
    const float value = 1.0f;
    // Without parameter info nothing is written, so the prefilled text has to survive.
    generic.valueToString(nullptr, &value, text);
    EXPECT_STREQ(text, "untouched");
}

} // namespace
