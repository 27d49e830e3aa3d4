// The designer's fields, reached through the inspector's row interface as the inspector and the
// composite view call it: toggles, value menus from a minimum, pickers carried out by the target's
// own edit-menu handling, drags, wheel steps, text entry and polling. Faults show as a field that
// opens a menu for a toggle, writes through no pointer, shows a stale colour or a name that breaks
// the saved script.

#include "gui/editors/DesignerRig.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_Graphic.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace editmenustest {

using namespace designerrig;

namespace {

// Names of 32 characters each, ending with an empty one.
struct NameTable {
    // Zeroed at the start, so each name is terminated and the first unused row is the empty one
    // that ends the table. Eight rows therefore hold at most seven names.
    char names[8][32] = {};
    explicit NameTable(std::initializer_list<const char *> inNames) {
        int i = 0;
        for (const char *name : inNames)
            std::strncpy(names[i++], name, 31);
    }
    // Points into this object, so it is valid only while the table lives. A reader steps from name
    // to name by 32 bytes.
    const char *table() const { return names[0]; }
};

// Builds a property record as a control would offer it. inValue is untyped and must match the
// kind: the tests pass an int32_t for kPropertyInt, a float for kPropertyFloat, a bool for
// kPropertyYesNo and a character buffer for kPropertyText.
ControlProperty record(int32_t inKind, const char *inName, void *inValue, float inMin, float inMax,
                       float inDefault, float inStep, const char *inNames = nullptr) {
    ControlProperty r{};
    r.kind = inKind;
    std::strncpy(r.name, inName, sizeof r.name - 1);
    r.value = inValue;
    r.minimum = inMin;
    r.maximum = inMax;
    r.defaultValue = inDefault;
    r.step = inStep;
    r.valueNames = inNames;
    return r;
}

// Keeps just the recorded lines that begin with "text ". rfind with position 0 can match at the
// very start alone, so a line that has the word further on is not taken.
std::string textsOf(const RecordingContext &inContext) {
    std::string all;
    for (const std::string &line : inContext.log)
        if (line.rfind("text ", 0) == 0)
            all += line + "\n";
    return all;
}

class EditMenus : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the bench and its target already exist when
    // the class state is reset. bench has to stay declared before target, whose initialiser uses
    // it.
    EditMenus() { AM_ViewControl::resetClassState(); }
    Bench bench;
    Target *target = bench.add<Target>({10, 10, 28, 28});
};

TEST_F(EditMenus, ARangeOfZeroToOneTogglesOnEveryClickAndNeverOpensAMenu) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    NameTable names{"off", "on"};
    int32_t field = 0;
    // The composite view's binding: values 0..1 with names.
    static_cast<AM_View_EditMenusBase *>(box)->bindValue(target, "Hidden", &field, names.table(), 1, 0);
    EXPECT_EQ(bench.label->text, "Hidden");
    // The field starts at 0, so the clicks give 1, 0, 1, which is click % 2. A field that merely
    // set the value would fail on the second click.
    for (int click = 1; click <= 3; ++click) {
        box->mouseDown(110, 105, 0);
        EXPECT_EQ(field, click % 2) << "click " << click;
    }
    EXPECT_TRUE(bench.viewMan->menus.empty());
    EXPECT_EQ(target->edits, 3) << "message 87 after every apply";
}

TEST_F(EditMenus, TheThirdNameOfAValueMenuWithMinimumFiveSetsSeven) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    NameTable names{"five", "six", "seven", "eight"};
    int32_t value = 5;
    box->showProperty(target, record(kPropertyInt, "mode", &value, 5, 8, 5, 1, names.table()));
    EXPECT_EQ(box->getMode(), AM_View_EditMenus::kInteger);
    EXPECT_EQ(bench.label->text, "mode");
    bench.viewMan->choices = {"seven"};
    EXPECT_FALSE(box->mouseDown(110, 105, 0));
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    EXPECT_EQ(bench.viewMan->menus[0], (std::vector<std::string>{"five", "six", "seven", "eight"}));
    // The menu reports entries counted from 1, so the value is the minimum plus the entry less
    // one: 5 + 3 - 1 = 7.
    EXPECT_EQ(bench.viewMan->chosen, std::vector<int>{3});
    EXPECT_EQ(value, 7);
    EXPECT_EQ(target->edits, 1);
}

// Index 5 is past the target's colour slots, as 3 is past its graphic slots and 2 past its ports.
// Each case shows "n/a", whereas a null target gets a text that names the missing kind of object.
TEST_F(EditMenus, AColourFieldForASlotTheControlLacksShowsNotApplicableAndIgnoresClicks) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    box->showColourSlot(target, 5);
    EXPECT_EQ(bench.label->text, "n/a");
    EXPECT_FALSE(box->mouseDown(110, 105, 0));
    EXPECT_TRUE(bench.viewMan->menus.empty());
    box->showColourSlot(nullptr, 0);
    EXPECT_EQ(bench.label->text, "no colour object");
    box->showGraphicSlot(nullptr, 0);
    EXPECT_EQ(bench.label->text, "no graphic object");
    box->showGraphicSlot(target, 3);
    EXPECT_EQ(bench.label->text, "n/a");
    box->showPort(nullptr, 0);
    EXPECT_EQ(bench.label->text, "no parameters");
    box->showPort(target, 2);
    EXPECT_EQ(bench.label->text, "n/a");
    EXPECT_FALSE(box->mouseDown(110, 105, 0));
    EXPECT_TRUE(bench.viewMan->menus.empty());
}

TEST_F(EditMenus, AFloatPropertyOfStepFiveThousandthsShowsFourDecimalsAndAWheelStepPastTheMaximumStays) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    float gain = 0.995f;
    box->showProperty(target, record(kPropertyFloat, "gain", &gain, 0, 1, 0.5f, 0.005f));
    EXPECT_EQ(box->getMode(), AM_View_EditMenus::kProperty);
    RecordingContext context(300, 200);
    box->draw(&context);
    EXPECT_NE(textsOf(context).find("text '0.9950'"), std::string::npos) << textsOf(context);
    box->mouseWheel(110, 105, 0, 1);
    // One wheel step adds the record's step: 0.995 + 0.005 = 1. The comparison allows for
    // rounding, as neither number is exact in a float.
    EXPECT_FLOAT_EQ(gain, 1.0f);
    box->mouseWheel(110, 105, 0, 1);
    EXPECT_FLOAT_EQ(gain, 1.0f) << "a step past the maximum stays at the maximum";
    // The second wheel step changes nothing, being held at 1, but it is still applied and reported
    // to the target, hence two edits.
    EXPECT_EQ(target->edits, 2);
    // A step of 0.01 or more shows two decimals; a double click gives the default.
    float size = 2.5f;
    box->showProperty(target, record(kPropertyFloat, "size", &size, 0, 10, 4, 0.5f));
    RecordingContext plain(300, 200);
    box->draw(&plain);
    EXPECT_NE(textsOf(plain).find("text '2.50'"), std::string::npos) << textsOf(plain);
    // For a number a double click writes the record's default, here 4, and needs no text entry.
    box->mouseDoubleClick(110, 105, 0);
    EXPECT_EQ(size, 4.0f);
}

// The value behind this kind is a bool, so the click has to write it as one: storing a whole
// int32_t there would run past the variable.
TEST_F(EditMenus, AYesNoPropertyTogglesOnAClick) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    bool lit = true;
    box->showProperty(target, record(kPropertyYesNo, "lit", &lit, 0, 1, 1, 1));
    box->mouseDown(110, 105, 0);
    EXPECT_FALSE(lit);
    RecordingContext context(300, 200);
    box->draw(&context);
    EXPECT_NE(textsOf(context).find("text 'NO'"), std::string::npos);
}

TEST_F(EditMenus, AnIntegerFieldDraggedUpTenPixelsRisesByTwo) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    int32_t count = 3;
    box->showProperty(target, record(kPropertyInt, "count", &count, 0, 10, 3, 1));
    // Without value names the range 0 to 10 gives a dragged number and not a menu, so the press
    // returns true and the box follows the mouse.
    EXPECT_TRUE(box->mouseDown(110, 105, 0));
    box->mouseDrag(110, 100, 0);
    EXPECT_EQ(count, 4);
    box->mouseDrag(110, 95, 0);
    EXPECT_EQ(count, 5) << "10 pixels up in all";
    // One step takes five pixels, counted from the press at y 105: 5 pixels give 4 and 10 give 5.
    // At y 93 the travel is 12 pixels, still two whole steps. The wheel's 20 steps would then
    // reach 25 and are held at 10.
    box->mouseDrag(110, 93, 0);
    EXPECT_EQ(count, 5) << "two pixels are no step";
    box->mouseWheel(110, 105, 0, 20);
    EXPECT_EQ(count, 10) << "kept within the maximum";
}

TEST_F(EditMenus, AChannelDragAtThreeQuartersOfTheWidthGives191) {
    AM_Colour *colour = bench.colour("Edited", 0x10203040u);
    auto *view = bench.add<AM_View_ColourView>({400, 400, 40, 40});
    AM_View_EditMenus *box = bench.field({100, 100, 100, 12});
    box->bindColourChannel(view, colour, 3);
    // Channel 3 is the alpha, the last byte of 0x10203040, and 0x40 is 64.
    EXPECT_EQ(box->getValue(), 64);
    EXPECT_STREQ(box->getColour(2)->getName(), "trans black");
    EXPECT_TRUE(box->mouseDown(175, 105, 0));
    // A press sets the value straight from the pointer's place in the box: (175 - 100) / 100 * 255
    // = 191.25, cut to 191. The drag to x 250 lies past the right edge and is held at 255.
    EXPECT_EQ(box->getValue(), 191);
    EXPECT_FLOAT_EQ(colour->getAlpha(), 191.0f / 255.0f);
    box->mouseDrag(250, 105, 0);
    EXPECT_EQ(box->getValue(), 255) << "held within 0..255";
    // The location channel moves the colour inside its gradient.
    box->bindColourChannel(view, colour, 4);
    box->mouseDown(150, 105, 0);
    // The middle of the box gives 127.5, cut to 127, and the colour stores that as a fraction of
    // 255.
    EXPECT_FLOAT_EQ(colour->getLocation(), 127.0f / 255.0f);
}

// The slot is changed on the target directly, without telling the box. The box finds out by
// comparing on its timer tick, so each change here is followed by one; an empty slot then shows as
// " . ".
TEST_F(EditMenus, ASlotChangedElsewhereShowsWithinOneTick) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    AM_Colour *first = bench.colour("First", 0xff0000ffu);
    AM_Colour *second = bench.colour("Second", 0x00ff00ffu);
    target->setColour(first, 1);
    box->showColourSlot(target, 1);
    EXPECT_EQ(bench.label->text, "Pointer");
    EXPECT_STREQ(box->getShownText(), "First");
    target->setColour(second, 1);
    box->timerTick();
    EXPECT_STREQ(box->getShownText(), "Second");
    target->setColour(nullptr, 1);
    box->timerTick();
    EXPECT_STREQ(box->getShownText(), " . ");
}

TEST_F(EditMenus, AColourChoiceIsCarriedOutByTheTargetsEditMenuHandling) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    AM_Colour *face = bench.colour("Face", 0x304050ffu);
    box->showColourSlot(target, 0);
    bench.viewMan->choices = {"Face"};
    box->mouseDown(110, 105, 0);
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    EXPECT_TRUE(bench.menuHas(0, "standard"));
    EXPECT_TRUE(bench.menuHas(0, "none"));
    // The target owns the menu although the box opened it. The choice therefore passes through the
    // target's own handling, and the box does not write the slot itself.
    EXPECT_EQ(bench.viewMan->getMenus().getOwner(), target);
    EXPECT_EQ(target->getColour(0), face);
    EXPECT_STREQ(box->getShownText(), "Face") << "polled once after the menu";
    bench.viewMan->choices = {"none"};
    box->mouseDown(110, 105, 0);
    EXPECT_EQ(target->getColour(0), nullptr);
}

TEST_F(EditMenus, GraphicAndPortPickersAreCarriedOutByTheTarget) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    auto *graphic = new StubGraphic(nullptr, 0xffffffffu);
    bench.viewMan->getRegistry().addGraphic(graphic);
    target->setGraphic(graphic, 1);
    box->showGraphicSlot(target, 1);
    // The graphic was made without a name, so the expected text is read back from it instead of
    // being written out here.
    EXPECT_STREQ(box->getShownText(), graphic->getName());
    bench.viewMan->choices = {"none"};
    box->mouseDown(110, 105, 0);
    EXPECT_EQ(target->slots().getGraphic(1), nullptr);
    EXPECT_STREQ(box->getShownText(), " . ");

    // The port's menu: the chosen module's parameters the port accepts.
    box->showPort(target, 0);
    EXPECT_EQ(bench.label->text, "Value");
    EXPECT_STREQ(box->getShownText(), " . ");
    const ParamInfo *first = bench.vi.findParameter("PCore", "LED");
    ASSERT_NE(first, nullptr);
    bench.viewMan->choices = {first->longName};
    box->mouseDown(110, 105, 0);
    ASSERT_EQ(bench.viewMan->menus.size(), 2u);
    // This is the second menu of the test, the first being the graphic's. Its first entry names
    // the module whose parameters follow.
    EXPECT_EQ(bench.viewMan->menus[1][0].rfind("Module: ", 0), 0u);
    ASSERT_NE(target->getParamInfo(0), nullptr);
    EXPECT_EQ(target->getParamInfo(0)->id, first->id);
    // Looks for the long name inside the shown text instead of comparing the whole, so the box may
    // show more around it.
    EXPECT_NE(std::string(box->getShownText()).find(first->longName), std::string::npos);
}

TEST_F(EditMenus, TheNameRowRenamesTheControlWithANameCleanedForTheScriptAndCutTo31Characters) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    target->setName("Old");
    target->setEditState(target->getEditState() | AM_ViewControl::kEditMode); // selected in the editor
    // As the inspector binds the name row: the control's own name field, 32 bytes.
    box->editText(target, const_cast<char *>(target->getName()), kGuiNameSize, "Control");
    EXPECT_EQ(bench.label->text, "Control");
    EXPECT_STREQ(box->getShownText(), "Old");
    box->mouseDoubleClick(110, 105, 0);
    ASSERT_EQ(bench.viewMan->textFields.size(), 1u);
    EXPECT_EQ(bench.viewMan->textFields[0].capacity, kGuiNameSize);
    // The quote, the equals sign and the tab become spaces, and the double slash is split by one.
    // The cut comes after that cleaning: the split adds a character, and the result is then
    // shortened to 31, which leaves room for the terminator in the 32 bytes.
    bench.viewMan->completeTextField("Ru'st//x=y\tz and a name far longer than that");
    EXPECT_STREQ(target->getName(), "Ru st/ /x y z and a name far lo");
    EXPECT_EQ(std::strlen(target->getName()), 31u);
    EXPECT_STREQ(box->getShownText(), target->getName());
    EXPECT_EQ(target->edits, 1);
    // The control's rename rules: a name another control has is refused.
    bench.add<Target>({200, 10, 28, 28})->setName("Twin");
    // The double click reads the field again and opens a second entry. "Twin" is taken by the
    // control added just above, so the earlier name must survive.
    box->mouseDoubleClick(110, 105, 0);
    bench.viewMan->completeTextField("Twin");
    EXPECT_STREQ(target->getName(), "Ru st/ /x y z and a name far lo");
}

TEST_F(EditMenus, ATextPropertyTakesTheRecordsMaximumAsItsCapacity) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    char label[16] = "abc";
    box->showProperty(target, record(kPropertyText, "label", label, 0, sizeof label, 0, 0));
    EXPECT_EQ(box->getMode(), AM_View_EditMenus::kText);
    box->mouseDoubleClick(110, 105, 0);
    ASSERT_EQ(bench.viewMan->textFields.size(), 1u);
    // The capacity counts the terminator: 16 bytes hold fifteen characters, so the long text is
    // cut to "a very long lab".
    EXPECT_EQ(bench.viewMan->textFields[0].capacity, 16);
    bench.viewMan->completeTextField("a very long label text");
    EXPECT_STREQ(label, "a very long lab");
    // Changed elsewhere: shown on the next tick.
    std::strcpy(label, "new");
    box->timerTick();
    EXPECT_STREQ(box->getShownText(), "new");
}

TEST_F(EditMenus, WithoutAFieldNothingIsWrittenAndValueNamesStayInsideTheirTable) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    // With a null field the box has nowhere to write, so the wheel changes a value that the box
    // holds itself. The tick must leave it at 3, as there is no field to read it from.
    box->bindInteger(target, "free", nullptr, nullptr, 0, 20);
    box->mouseWheel(110, 105, 0, 3);
    EXPECT_EQ(box->getValue(), 3) << "the box keeps its own value";
    box->timerTick();
    EXPECT_EQ(box->getValue(), 3);
    RecordingContext context(300, 200);
    box->draw(&context);
    EXPECT_NE(textsOf(context).find("text '3'"), std::string::npos) << "no table: a plain number";

    // A table shorter than the range: a value past it shows the last name, one below the first.
    NameTable names{"low", "high"};
    // Two names serve a range of ten values. Looking up 6 without a limit would read past the last
    // name, so the index is held between the first and the last.
    int32_t value = 6;
    box->bindInteger(target, "short", &value, names.table(), 0, 9);
    EXPECT_STREQ(box->valueName(6), "high");
    EXPECT_STREQ(box->valueName(-4), "low");
    bench.viewMan->choices = {"#9"};
    box->mouseDown(110, 105, 0);
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    EXPECT_EQ(bench.viewMan->menus[0].size(), 2u) << "only the names there are";
    // The scripted answer "#9" matches neither of the two entries, so the value must stay at 6.
    EXPECT_EQ(value, 6);
    // There is no default constructor, so the empty braces call the list constructor with no
    // names. The table then begins with its empty end mark, and there is no name to fall back on.
    NameTable empty{};
    box->bindInteger(target, "empty", &value, empty.table(), 0, 9);
    EXPECT_EQ(box->valueName(2), nullptr);
}

TEST_F(EditMenus, ALayerFieldSelectsTheLayerAndShowsItsName) {
    auto *pane = bench.add<guirig::StubPane>({300, 300, 100, 100});
    // Three layers keep the bound index 2 within the pane's range, so the empty text comes from
    // the missing names and not from a missing layer.
    pane->setLayers(3);
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    box->bindLayer(pane, 2);
    box->mouseDown(110, 105, 0);
    RecordingContext context(300, 200);
    box->draw(&context); // a pane without layer names draws nothing ("eeek")
    EXPECT_EQ(textsOf(context), "");
}

TEST_F(EditMenus, IterateIsWrittenReadAndCopiedButChangesNothing) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    const float point[2] = {110, 105};
    // The edit menu is opened with edit mode on, and its first entry is the box's own name.
    bench.viewMan->setEditMode(true);
    bench.viewMan->choices = {"iterate"};
    box->fillEditMenu(point, true);
    EXPECT_TRUE(box->isIterate());
    EXPECT_EQ(bench.viewMan->menus[0][0], box->getName());
    char *text = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&text, &size);
    box->writeProperties(file);
    // The stream has to be closed before the text is read, because open_memstream guarantees its
    // buffer only after a flush or close. The buffer then belongs to the caller, hence the free
    // below.
    std::fclose(file);
    EXPECT_NE(std::string(text).find("\nPROPERTY control='" + std::string(box->getName()) +
                                     "' name='iterate' id='1' value='yes'"),
              std::string::npos);
    std::free(text);
    AM_View_EditMenus *other = bench.field({100, 200, 64, 12});
    // Reading looks at the property's name and not its value, so even "no" switches the setting
    // on.
    other->readProperty("iterate", 1, "no");
    EXPECT_TRUE(other->isIterate()) << "any value sets it";
    AM_View_EditMenus *copy = bench.field({100, 300, 64, 12});
    box->copySettingsTo(copy);
    EXPECT_TRUE(copy->isIterate());
}

TEST_F(EditMenus, ADeletedTargetIsDropped) {
    AM_View_EditMenus *box = bench.field({100, 100, 64, 12});
    auto *doomed = bench.add<Target>({200, 10, 28, 28});
    box->showColourSlot(doomed, 0);
    // The control is marked as disposed before it is deleted. From then on the box must not hold
    // the old pointer, as the tick and the click below would otherwise reach freed memory.
    doomed->geometry().setDisposed(true, false);
    delete doomed;
    EXPECT_EQ(box->getTarget(), nullptr);
    box->timerTick();
    box->mouseDown(110, 105, 0);
    EXPECT_TRUE(bench.viewMan->menus.empty());
}

} // namespace

} // namespace editmenustest

namespace editmenustest {
namespace {

TEST(DesignerRegistration, TypeNamesMakeTheDesignersControlsAtTheirDefaultSizes) {
    Bench bench;
    struct Row {
        const char *type;
        float width, height;
        const char *namePrefix;
        int32_t labelOptions;
        bool timer;
    };
    // The sizes, label options and timer flag are those a control has when made by its type name
    // alone. Of the three only EditMenus runs the timer, which it needs to poll the value it
    // shows.
    for (const Row &row : {Row{"EditMenus", 64, 12, "EditMenu ", 0x1100, true},
                           Row{"ColourView", 100, 100, "ColourView ", 0x1700, false},
                           Row{"ShapeEditView", 300, 100, "ShapeView ", 0x1700, false}}) {
        SCOPED_TRACE(row.type);
        // The test owns the created control. It is declared after the bench, so it is destroyed
        // first, while the bench's view manager still exists.
        std::unique_ptr<AM_ViewControl> control(
            bench.viewMan->getRegistry().createControl(row.type, nullptr));
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->getTypeName(), row.type);
        EXPECT_EQ(control->geometry().getBounds().w, row.width);
        EXPECT_EQ(control->geometry().getBounds().h, row.height);
        // Checks the beginning only, as the rest of the name may differ from one instance to the
        // next.
        EXPECT_EQ(std::string(control->getName()).rfind(row.namePrefix, 0), 0u);
        EXPECT_EQ(control->isTimerEnabled(), row.timer);
        const AM_ControlTypeInfo *info = bench.viewMan->getRegistry().getControlTypes();
        // Walks the linked list of registered types by name. The null check ends the loop for an
        // unknown type, and the assertion below then fails instead of reading through a null
        // pointer.
        while (info && std::string(info->name) != row.type)
            info = info->next;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->labelOptions, row.labelOptions);
    }
}

} // namespace
} // namespace editmenustest
