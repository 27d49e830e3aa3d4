// Ports and values between the view interface and controls: listener rows, info line 0, binding
// rules, followers, parameter-id shifts, slots from the view manager's defaults, renames and
// pointers that die with their control.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"

#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_View_Interface.h"

#include <gtest/gtest.h>

#include <memory>

namespace controlbindingtest {

using namespace guirig;

namespace {

// A headless editor that most tests build afresh: a fake view interface, a view manager on top of
// it, a root pane and a display that records info lines. The view manager is given the address of
// vi, so vi has to be declared first: members are destroyed in reverse order, and the manager goes
// while the interface still exists.
struct Editor {
    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
    StubDisplay *display = nullptr;

    Editor() {
        registerStubControls();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        display = new StubDisplay(viewMan.get(), AM_Rect{0, 380, 200, 20});
        root->addChildControl(display, -1, false);
    }
    // Creates a 28 × 28 knob and hands it to the root pane. The pointer returned is for looking
    // and poking; a test that deletes a knob unlinks it from the pane first.
    StubKnob *knob(float inX = 10) {
        auto *control = new StubKnob(viewMan.get(), AM_Rect{inX, 10, 28, 28});
        root->addChildControl(control, -1, false);
        return control;
    }
    int id(const char *inModule, const char *inKey) { return vi.idOf(inModule, inKey); }
};

TEST(ControlBinding, ThreeKnobsFollowOneParameterAndOnlyTheFirstWritesTheInfoLine) {
    Editor editor;
    const int pitch = editor.id("Osc1", "Pitch");
    StubKnob *knobs[3] = {editor.knob(10), editor.knob(50), editor.knob(90)};
    for (StubKnob *knob : knobs)
        knob->setPortParameter(0, editor.vi.getParameterInfo(pitch));
    // Binding already shows the value once, so the counts and the recorded info lines are cleared
    // to leave just what the engine change below causes.
    for (StubKnob *knob : knobs)
        knob->valuesShown = 0;
    editor.display->infoLines.clear();

    // One engine change goes through the parameter's listener row to all three ports, yet the
    // display gets a single line. Its writer is the knob that was bound first, and 12.5 is
    // formatted with two decimals.
    editor.vi.engineSet(pitch, 12.5f);
    for (StubKnob *knob : knobs) {
        EXPECT_EQ(knob->valuesShown, 1);
        EXPECT_EQ(knob->getValue(0), 12.5f);
    }
    ASSERT_EQ(editor.display->infoLines.size(), 1u);
    EXPECT_EQ(editor.display->infoLines[0].line, 0);
    EXPECT_EQ(editor.display->infoLines[0].writer, knobs[0]);
    EXPECT_EQ(editor.display->infoLines[0].title, "Osc1 Pitch");
    EXPECT_EQ(editor.display->infoLines[0].text, "12.50");
    EXPECT_EQ(editor.viewMan->getInfoLines().getInfoLine(0).module, editor.vi.findModuleInfo("Osc1"));
}

TEST(ControlBinding, ANinthPortStaysOutsideTheRow) {
    Editor editor;
    const int vol = editor.id("Osc1", "Vol");
    std::vector<StubKnob *> knobs;
    // The row has room for eight ports. The ninth knob still binds and reads the current 70, but
    // it gets no entry and so hears no later change.
    for (int i = 0; i < 9; ++i) {
        knobs.push_back(editor.knob(10.0f * static_cast<float>(i)));
        knobs.back()->setPortParameter(0, editor.vi.getParameterInfo(vol));
    }
    EXPECT_EQ(knobs[8]->getValue(0), 70.0f) << "it shows the value when it binds";
    for (StubKnob *knob : knobs)
        knob->valuesShown = 0;
    // The first eight knobs are each told once about 30; the ninth keeps the 70 it read when it
    // was bound.
    editor.vi.engineSet(vol, 30.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(knobs[static_cast<size_t>(i)]->valuesShown, 1) << i;
    EXPECT_EQ(knobs[8]->valuesShown, 0);
    EXPECT_EQ(knobs[8]->getValue(0), 70.0f);
}

TEST(ControlBinding, RebindingLeavesTheOldRowAndMetersBindWithoutARow) {
    Editor editor;
    StubKnob *knob = editor.knob();
    const int pitch = editor.id("Osc1", "Pitch"), vol = editor.id("Osc1", "Vol"),
              level = editor.id("Osc1", "Level");
    knob->setPortParameter(0, editor.vi.getParameterInfo(pitch));
    knob->setPortParameter(0, editor.vi.getParameterInfo(vol));
    knob->valuesShown = 0;
    // Port 0 has moved from Pitch to Vol, so Pitch's row must no longer hold it. Without that
    // removal the knob would show values of a parameter it is no longer bound to.
    editor.vi.engineSet(pitch, 3.0f);
    EXPECT_EQ(knob->valuesShown, 0) << "the old parameter no longer reaches the knob";
    editor.vi.engineSet(vol, 4.0f);
    EXPECT_EQ(knob->valuesShown, 1);

    // Level can be bound, and the port reports its info, but the port is not entered in the
    // listener row: the first two entries are still null.
    knob->setPortParameter(1, editor.vi.getParameterInfo(level));
    EXPECT_EQ(knob->getParamInfo(1), editor.vi.getParameterInfo(level));
    for (ControlPort *const *row = editor.vi.getListenerRow(level); ControlPort * port : {row[0], row[1]})
        EXPECT_EQ(port, nullptr);
}

TEST(ControlBinding, AWrongTypeKeepsTheOldBinding) {
    Editor editor;
    LogCapture log;
    StubKnob *knob = editor.knob();
    const int vol = editor.id("Osc1", "Vol");
    knob->setPortParameter(0, editor.vi.getParameterInfo(vol));
    // The type is checked before the old binding is given up. A refused parameter is logged, and
    // the port keeps both its parameter info and its place in Vol's row.
    knob->setPortParameter(0, editor.vi.getParameterInfo(editor.id("Osc1", "Table")));
    EXPECT_TRUE(log.contains("trying to connect wrong parameter type!"));
    EXPECT_EQ(knob->getParamInfo(0), editor.vi.getParameterInfo(vol));
    // The whole type word counts: 0x104 is not an accepted 4, and a port of 4 does not take 0x104.
    EXPECT_EQ(editor.vi.getListenerRow(vol)[0], knob->ports().getPort(0));
}

TEST(ControlBinding, UnboundPortsReadNeutralValuesAndPortsPastTheCountAreRefused) {
    Editor editor;
    LogCapture log;
    StubKnob *knob = editor.knob();
    // An unbound port reports the range 0 to 1, so code that scales by it has a usable span
    // without asking first whether there is a parameter.
    EXPECT_EQ(knob->ports().getMinValue(0), 0.0f);
    EXPECT_EQ(knob->ports().getMaxValue(0), 1.0f);
    EXPECT_EQ(knob->getParamInfo(0), nullptr);
    // An index past the last port or below zero is logged and answered with a neutral result, 0
    // for a value and null for the info.
    EXPECT_EQ(knob->getValue(7), 0.0f);
    EXPECT_EQ(knob->getParamInfo(-1), nullptr);
    EXPECT_TRUE(log.contains("AM_ViewControl::getValue( int inPort ) exceeds port in"));
    EXPECT_TRUE(log.contains("AM_ViewControl::getParamInfo( int inPort ) exceeds port in"));
    EXPECT_EQ(knob->fetchParameterValue(0), nullptr);
}

TEST(ControlBinding, ABoundContinuousPortGetsTheGenericFormatterAndTheFirstPortNamesTheLabel) {
    Editor editor;
    StubKnob *knob = editor.knob();
    auto *label = new StubLabel(editor.viewMan.get(), AM_Rect{10, 40, 28, 10});
    knob->addChildControl(label, -1, false);
    // The label is named by the lowest port that is bound. Port 1 names it while port 0 is empty,
    // port 0 then takes over, and binding port 1 again changes nothing.
    knob->setPortParameter(1, editor.vi.getParameterInfo(editor.id("Osc1", "Level")));
    EXPECT_EQ(label->text, "Osc1 Level") << "no port before it is bound";
    knob->setPortParameter(0, editor.vi.getParameterInfo(editor.id("Osc1", "Pitch")));
    EXPECT_EQ(label->text, "Osc1 Pitch");
    // The formatter is compared by pointer with the registry's entry, so the port must refer to
    // that very entry.
    EXPECT_EQ(knob->ports().getPort(0)->formatter,
              editor.viewMan->getRegistry().findValueToString("generic"));
    knob->setPortParameter(1, editor.vi.getParameterInfo(editor.id("Osc1", "Level")));
    EXPECT_EQ(label->text, "Osc1 Pitch") << "a later port leaves the label alone";

    StubKnob *whole = editor.knob(60);
    whole->setPortParameter(0, editor.vi.getParameterInfo(editor.id("Osc1", "Wave")));
    EXPECT_EQ(whole->ports().getPort(0)->formatter, nullptr) << "whole-number kinds keep what they have";
}

TEST(ControlBinding, UserChangesReachThePlugInAndTheInfoLine) {
    Editor editor;
    StubKnob *knob = editor.knob();
    const int vol = editor.id("Osc1", "Vol");
    knob->setPortParameter(0, editor.vi.getParameterInfo(vol));
    const float value = 42.0f;
    editor.display->infoLines.clear();
    // A user change travels the other way from engineSet: the port takes the value, the plug-in
    // side gets exactly one set call with the parameter's id, and the info line shows it. The last
    // line is read, so the number of lines written is left open.
    knob->setParameterValueFromUser(0, &value);
    ASSERT_EQ(editor.vi.setCalls.size(), 1u);
    EXPECT_EQ(editor.vi.setCalls[0].id, vol);
    EXPECT_EQ(editor.vi.setCalls[0].value, 42.0f);
    EXPECT_EQ(knob->getValue(0), 42.0f);
    ASSERT_FALSE(editor.display->infoLines.empty());
    EXPECT_EQ(editor.display->infoLines.back().text, "42.00");

    StubKnob *unbound = editor.knob(50);
    unbound->setParameterValueFromUser(0, &value);
    // The count is still the one call made by the bound knob.
    EXPECT_EQ(editor.vi.setCalls.size(), 1u) << "an unbound port sends nothing";
}

TEST(ControlBinding, FollowersHearPortChangesOnlyWhenThereAreAny) {
    Editor editor;
    StubKnob *source = editor.knob(10);
    StubKnob *follower = editor.knob(50);
    StubKnob *bystander = editor.knob(90);
    source->setPortParameter(0, editor.vi.getParameterInfo(editor.id("Osc1", "Vol")));

    // A bare object that carries the control type flag and gets the view host below, so it hears
    // what is sent to controls. It counts the port message and passes everything on to the base
    // class. Being declared after the editor, it is destroyed before it, while the host still
    // exists.
    struct Counter : AM_GuiObject {
        Counter() : AM_GuiObject(nullptr) { typeFlags |= AM_GuiType::kControl; }
        void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
            if (inMessage == AM_Message_PortValueChanged)
                ++seen;
            AM_GuiObject::receive(inSender, inMessage, inValue, inData);
        }
        int seen = 0;
    } counter;
    counter.setHost(editor.viewMan->getViewHost());

    const float first = 5.0f;
    source->setParameterValue(0, &first);
    EXPECT_EQ(counter.seen, 0) << "no followers, no message 39";

    // Listening raises the follower count on the source's port, and that count decides whether a
    // change is announced at all. With one follower the next change sends one message, which only
    // the listening knob acts on.
    follower->ports().setListener(0, source->ports().getPort(0));
    EXPECT_EQ(source->ports().getPort(0)->followers, 1);
    const float second = 6.0f;
    source->setParameterValue(0, &second);
    EXPECT_EQ(counter.seen, 1);
    EXPECT_EQ(follower->followed, std::vector<float>{6.0f});
    EXPECT_TRUE(bystander->followed.empty());

    // A null listener ends the following and takes the count back to 0.
    follower->ports().setListener(0, nullptr);
    EXPECT_EQ(source->ports().getPort(0)->followers, 0);
}

TEST(ControlBinding, ParameterIdShiftMovesBaseZeroToForty) {
    std::vector<FakeViewInterface::Row> rows = FakeViewInterface::defaultRows();
    // Sixty extra rows, each with its own index as the starting value, so the value a knob shows
    // tells which row it is bound to.
    for (int i = 0; i < 60; ++i)
        rows.push_back({"Snap", "P", "Snap value", k_float, 0, 100, static_cast<float>(i), 0x1});
    FakeViewInterface vi(rows);
    registerStubControls();
    HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();
    auto *root = new StubPane(&viewMan, AM_Rect{0, 0, 100, 100});
    viewMan.addControl(root, nullptr);
    auto *knob = new StubKnob(&viewMan, AM_Rect{0, 0, 28, 28});
    root->addChildControl(knob, -1, false);

    const int first = static_cast<int>(FakeViewInterface::defaultRows().size());
    const int offset = first + 2; // the knob shows row first + 2 of block 0
    knob->setPortParameter(0, vi.getParameterInfo(offset));
    int32_t newBase = 40;
    // The message carries the parameter's id in block 0 as its value and a pointer to the new base
    // as its data. The port goes to offset + 40, which is extra row 2 + 40 and therefore reads 42,
    // and its entry moves from the old listener row to the new one.
    root->notify(AM_GuiType::kControl, AM_Message_ParameterIdShift, offset, &newBase);
    EXPECT_EQ(knob->getParamInfo(0)->id, offset + 40);
    EXPECT_EQ(knob->ports().getPort(0)->idBase, 40);
    EXPECT_EQ(knob->getValue(0), 42.0f);
    EXPECT_EQ(vi.getListenerRow(offset)[0], nullptr);
    EXPECT_EQ(vi.getListenerRow(offset + 40)[0], knob->ports().getPort(0));

    // A block past the table leaves the port where it was.
    int32_t tooFar = 1000;
    // The id sent is still the block 0 id, although the knob now sits at offset + 40; a shift is
    // counted from block 0, not from the current binding.
    root->notify(AM_GuiType::kControl, AM_Message_ParameterIdShift, offset, &tooFar);
    EXPECT_EQ(knob->getParamInfo(0)->id, offset + 40);
    EXPECT_EQ(knob->ports().getPort(0)->idBase, 40);
}

TEST(ControlBinding, SlotsStartWithTheDefaultColoursAndGraphics) {
    Editor editor;
    auto *defaultB = new AM_MultiFrameGraphic(editor.viewMan.get(), 0);
    defaultB->setName("defaultB");
    editor.viewMan->getRegistry().addGraphic(defaultB);
    auto *background = new AM_Colour(editor.viewMan.get(), "defaultBackground", 0x102030FF);
    editor.viewMan->getRegistry().addColour(background);

    // Slots are filled while the control is being built, so the defaults have to be in the
    // registry before this line. Graphic slots go by letter, slot 2 being C, so defaultB lands in
    // slot 1 and the others stay empty for lack of a default. Each slot filled counts as a use of
    // the graphic.
    StubKnob *knob = editor.knob();
    EXPECT_EQ(knob->slots().getGraphic(0), nullptr);
    EXPECT_EQ(knob->slots().getGraphic(1), defaultB);
    EXPECT_EQ(knob->slots().getGraphic(2), nullptr);
    EXPECT_EQ(knob->slots().getGraphic(3), nullptr);
    EXPECT_EQ(defaultB->getUseCount(), 1);
    EXPECT_EQ(knob->getColour(0), background);
    EXPECT_EQ(knob->getColour(1), nullptr);
    EXPECT_STREQ(knob->slots().getGraphicSlotName(2), "C");
    EXPECT_EQ(knob->slots().getGraphicSlotName(3), nullptr);

    auto *pane = new StubPane(editor.viewMan.get(), AM_Rect{0, 0, 50, 50});
    editor.root->addChildControl(pane, -1, false);
    EXPECT_EQ(pane->slots().getNumGraphicSlots(), 0);
}

TEST(ControlBinding, RenameRules) {
    Editor editor;
    LogCapture log;
    StubKnob *knob = editor.knob(10);
    StubKnob *other = editor.knob(50);
    knob->setName("Cutoff");
    other->setName("Resonance");

    struct Case {
        const char *typed;
        const char *want;
    };
    // The cases run in turn on the same knob, so the one that changes the name comes last. The
    // two-letter name is refused, Resonance belongs to the other knob, and a knob's own name does
    // not count as a clash.
    const Case cases[] = {
        {"ab", "Cutoff"}, {"Resonance", "Cutoff"}, {"Cutoff", "Cutoff"}, {"Brightness", "Brightness"}};
    for (const Case &c : cases) {
        // This must come before the typing: the editor works directly in the control's name
        // buffer, so the old name is overwritten at once and a refused rename can only be undone
        // from what was kept here.
        knob->input().beginRename();
        char *buffer = const_cast<char *>(knob->getName());
        std::strncpy(buffer, c.typed, 31);
        editor.viewMan->openTextEditor(knob, 32, buffer, buffer, 32, false);
        // Closing the editor settles the rename. Accepted or refused, nothing may stay pending, or
        // a later edit of other text could be taken for a rename.
        editor.viewMan->closeTextEditor();
        EXPECT_STREQ(knob->getName(), c.want) << c.typed;
        EXPECT_EQ(AM_ViewControl::ourPendingRename, nullptr);
    }
    EXPECT_TRUE(log.contains("A Control called Resonance already exists!"));

    // Outside edit mode, or not the pending rename: nothing happens.
    knob->setEditMode(false);
    // With edit mode off this starts no rename, so the edited message finds nothing to check or
    // restore. That is why xy stays, though a name of that length was refused above.
    knob->input().beginRename();
    char *buffer = const_cast<char *>(knob->getName());
    std::strncpy(buffer, "xy", 31);
    knob->receive(nullptr, AM_Message_TextEdited, 0, buffer);
    EXPECT_STREQ(knob->getName(), "xy");
}

TEST(ControlBinding, DeletingACurrentSelectedWheelCapturedControlLeavesNoPointerBehind) {
    Editor editor;
    StubKnob *knob = editor.knob();
    auto *ticker = new StubTicker(editor.viewMan.get(), AM_Rect{0, 0, 10, 10});
    editor.root->addChildControl(ticker, -1, false);
    ticker->setEditMode(false);
    editor.viewMan->getPaint().updateTimerChain();
    // Makes sure the ticker really is in the timer chain; otherwise the null check at the end
    // would prove nothing.
    ASSERT_EQ(editor.viewMan->getPaint().getTimerChain(), ticker);

    knob->setPortParameter(0, editor.vi.getParameterInfo(editor.id("Osc1", "Vol")));
    const float value = 1.0f;
    knob->setParameterValueFromUser(0, &value); // the knob writes info line 0
    // From here the knob is put into every place checked below that keeps a plain pointer to a
    // control: current control, selection, wheel capture, navigation anchor, menu owner, text
    // editor, fallback label and pending rename. A new place of this kind belongs both here and in
    // the checks after the delete.
    editor.viewMan->setCurrentControl(knob);
    editor.viewMan->getSelectionSet().setSelection(knob);
    editor.viewMan->getInput().captureWheel(knob);
    editor.viewMan->getInput().setNavigationAnchor(knob);
    editor.viewMan->getMenus().begin(knob, nullptr, 0);
    editor.viewMan->openTextEditor(knob, 32, knob->getName(), const_cast<char *>(knob->getName()), 32, false);
    editor.viewMan->getScripts().setFallbackLabel(knob);
    knob->input().beginRename();
    ASSERT_EQ(editor.viewMan->getInfoLines().getInfoLine(0).control, knob);

    // Unlinking comes before the delete, so the parent's list of children no longer holds the knob
    // when its memory goes.
    knob->unlink();
    delete knob;
    ticker->unlink();
    delete ticker;
    EXPECT_EQ(editor.viewMan->getCurrentControl(), nullptr);
    EXPECT_EQ(editor.viewMan->getSelectionSet().getSelection(), nullptr);
    EXPECT_EQ(editor.viewMan->getInput().getWheelControl(), nullptr);
    EXPECT_EQ(editor.viewMan->getInput().getNavigationAnchor(), nullptr);
    EXPECT_EQ(editor.viewMan->getMenus().getOwner(), nullptr);
    EXPECT_EQ(editor.viewMan->getTextEditorControl(), nullptr);
    EXPECT_EQ(editor.viewMan->getScripts().getFallbackLabel(), nullptr);
    EXPECT_EQ(editor.viewMan->getInfoLines().getInfoLine(0).control, nullptr);
    EXPECT_EQ(editor.viewMan->getPaint().getTimerChain(), nullptr);
    EXPECT_EQ(AM_ViewControl::ourPendingRename, nullptr);
    // Nothing the view interface keeps points at the deleted port either.
    editor.vi.engineSet(editor.id("Osc1", "Vol"), 2.0f);
    // The text editor was opened on the knob's own name buffer, which is now freed, so closing it
    // must not touch the control or the text.
    editor.viewMan->closeTextEditor();
}

TEST(ControlBinding, ControlDeletedClearsFollowersAndPrototypes) {
    Editor editor;
    StubKnob *source = editor.knob(10);
    StubKnob *clone = editor.knob(50);
    StubKnob *follower = editor.knob(90);
    source->setPrototype(nullptr);
    clone->setPrototype(source);
    follower->ports().setListener(0, source->ports().getPort(0));
    // Here the source carries the disposed bit when it goes, unlike the knob in the test above;
    // its clone and its follower must be detached all the same.
    source->setEditState(source->getEditState() | AM_ViewControl::kDisposed);
    source->unlink();
    delete source;
    EXPECT_EQ(clone->getPrototype(), nullptr);
    // The follower's slot was cleared: changing its listener now touches no freed port.
    follower->ports().setListener(0, nullptr);
}

TEST(ControlBinding, ConnectByNamesAndReassignToAnotherModule) {
    Editor editor;
    LogCapture log;
    StubKnob *knob = editor.knob();
    auto *inner = new StubKnob(editor.viewMan.get(), AM_Rect{0, 0, 10, 10});
    knob->addChildControl(inner, -1, false);
    // Connecting by names takes the port, the module, the parameter's key and a formatter, which
    // is looked up in the registry; null names no formatter.
    knob->ports().connectParameter("Value", "Osc1", "Pitch", "generic");
    inner->ports().connectParameter("Value", "Osc1", "Wave", nullptr);
    EXPECT_EQ(knob->getParamInfo(0)->id, editor.id("Osc1", "Pitch"));
    EXPECT_EQ(knob->ports().getPort(0)->formatter,
              editor.viewMan->getRegistry().findValueToString("generic"));

    // Each lookup can fail on its own, first the port and then the parameter. Both failures are
    // logged and leave the knob on Pitch.
    knob->ports().connectParameter("Nope", "Osc1", "Pitch", nullptr);
    EXPECT_TRUE(log.contains("AM_ViewControl::connectParameter wrong port!"));
    knob->ports().connectParameter("Value", "Osc1", "Nope", nullptr);
    EXPECT_TRUE(log.contains("AM_ViewControl::connectParameter no target -> 'Osc1' 'Nope'!!!"));
    EXPECT_EQ(knob->getParamInfo(0)->id, editor.id("Osc1", "Pitch"));

    // Env1 has a Pitch but no Wave: the knob follows, its child keeps its binding.
    knob->ports().reassignModule(2, false);
    // Module 2 is Env1 here. The new parameter is found by its key, so Pitch goes to Pitch, and
    // the child is left alone because its key Wave has no match.
    EXPECT_EQ(knob->getParamInfo(0)->id, editor.id("Env1", "Pitch"));
    EXPECT_EQ(inner->getParamInfo(0)->id, editor.id("Osc1", "Wave"));
    EXPECT_TRUE(log.contains("port 0 reassigned to Env1:Env1 Pitch"));
    EXPECT_EQ(editor.vi.getListenerRow(editor.id("Osc1", "Pitch"))[0], nullptr);
}

TEST(ControlBinding, ClonesFollowTheirPrototypeUnlessSelected) {
    Editor editor;
    StubKnob *prototype = editor.knob(10);
    StubKnob *clone = editor.knob(50);
    clone->setPrototype(prototype);
    // The message data is a raw pointer, so this struct has to match the layout the receiver
    // reads: one 32-bit integer, then four floats.
    struct {
        int32_t zero;
        float left, top, right, bottom;
    } deltas{0, 2, 0, 3, 0};
    clone->receive(prototype, AM_Message_BoundsChanged, 0, &deltas);
    // The deltas push edges outward: left 2 moves x from 50 to 48, and left and right together
    // widen the clone from 28 to 28 + 2 + 3 = 33.
    EXPECT_EQ(clone->geometry().getBounds().x, 48);
    EXPECT_EQ(clone->geometry().getBounds().w, 33);

    clone->setEditState(clone->getEditState() | AM_ViewControl::kSelected);
    clone->receive(prototype, AM_Message_BoundsChanged, 0, &deltas);
    EXPECT_EQ(clone->geometry().getBounds().w, 33) << "a selected clone is left alone";
    // The selection is cleared again so that the next check depends on the sender alone.
    clone->setEditState(clone->getEditState() & ~AM_ViewControl::kSelected);
    clone->receive(editor.knob(90), AM_Message_BoundsChanged, 0, &deltas);
    EXPECT_EQ(clone->geometry().getBounds().w, 33) << "only the prototype moves it";

    AM_Colour *red = editor.viewMan->getRegistry().findColour("red");
    prototype->setColour(red, 1);
    EXPECT_EQ(clone->getColour(1), red) << "construction history passes the colour on";
}

} // namespace

} // namespace controlbindingtest
