// The colour editor: browsing the colour list by wheel, offering a colour to the followers, the
// colour menu, gradients laying out the main editor's channel fields, the listeners, info line 1
// (the packed word of the colour arithmetic) and renaming. Faults show as a swatch showing a stale
// colour, a gradient that grows without end or a name that breaks the saved script.

#include "gui/editors/DesignerRig.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace colourviewtest {

using namespace designerrig;

namespace {

// Passed as the third argument of mouseDown: with 0 the click offers the colour, with this value
// it opens the menu.
constexpr uint32_t kControlKey = 4;

// GoogleTest builds a new fixture for each test, so colours, views and recorded menus do not carry
// over inside bench. The reset in the constructor body covers class-level state, which outlives a
// fixture; it runs after bench is constructed and before a test adds its views.
class ColourView : public ::testing::Test {
  protected:
    ColourView() { AM_ViewControl::resetClassState(); }
    Bench bench;
};

TEST_F(ColourView, WheelUpOnABrowserWithoutColourShowsTheFirstColourAndDownTheLast) {
    auto *browser = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    // Created last so that it ends the colour list; another colour made before the final check
    // would take its place there.
    AM_Colour *last = bench.colour("Last", 0x123456ffu);
    browser->mouseWheel(20, 20, 0, 1);
    EXPECT_EQ(browser->getEditedColour(), bench.viewMan->getRegistry().getColours());
    browser->mouseWheel(20, 20, 0, 1);
    EXPECT_EQ(browser->getEditedColour(), bench.viewMan->getRegistry().getColours()->getNextSibling());
    browser->mouseWheel(20, 20, 0, -1);
    EXPECT_EQ(browser->getEditedColour(), bench.viewMan->getRegistry().getColours());

    // A second, still empty browser is needed: the first one now has a colour, and from there
    // wheel down steps to the previous colour instead of jumping to the end.
    auto *other = bench.add<AM_View_ColourView>({60, 10, 40, 40});
    other->mouseWheel(70, 20, 0, -1);
    EXPECT_EQ(other->getEditedColour(), last);
}

TEST_F(ColourView, APlainClickOffersTheColourToTheFollowersAndAModifiedOneOpensTheMenu) {
    AM_Colour *rust = bench.colour("Rust", 0xb7410effu);
    auto *browser = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    auto *follower = bench.add<AM_View_ColourView>({60, 10, 40, 40});
    // The main editor flag is what makes this view accept an offered colour; otherBrowser is left
    // without it as the counterexample.
    follower->setMainEditor(true);
    auto *otherBrowser = bench.add<AM_View_ColourView>({110, 10, 40, 40});
    browser->setEditedColour(rust);
    EXPECT_FALSE(browser->mouseDown(20, 20, 0));
    EXPECT_EQ(follower->getEditedColour(), rust);
    EXPECT_EQ(otherBrowser->getEditedColour(), nullptr) << "browsers ignore the offer";
    // Checked between the two clicks, so the single menu counted below must come from the modified
    // click.
    EXPECT_TRUE(bench.viewMan->menus.empty());
    browser->mouseDown(20, 20, kControlKey);
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    EXPECT_EQ(bench.viewMan->menus[0][0], "create new Colour");
    EXPECT_TRUE(bench.menuHas(0, "Rename Rust"));
}

TEST_F(ColourView, TheMenuListsNeitherImmutableColoursNorElements) {
    AM_Colour *gradient = bench.gradient("Ramp", 0xff0000ffu, {0x0000ffffu});
    auto *browser = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    browser->mouseDown(20, 20, kControlKey);
    ASSERT_EQ(bench.viewMan->menus.size(), 1u);
    EXPECT_TRUE(bench.menuHas(0, "Ramp"));
    EXPECT_TRUE(bench.menuHas(0, "WireC1"));
    EXPECT_FALSE(bench.menuHas(0, "black")) << "built in";
    EXPECT_FALSE(bench.menuHas(0, "Ramp_0")) << "an element";
    // The browser has no edited colour yet, so there is nothing to rename, even though Ramp itself
    // is listed.
    EXPECT_FALSE(bench.menuHas(0, "Rename Ramp"));
    // Choosing one edits it and hands it to the control whose slot the view shows.
    auto *target = bench.add<Target>({300, 10, 28, 28});
    // A null colour still records the sender and slot 1 while the view stays empty. The next menu
    // choice therefore has a control to write to.
    browser->receive(target, AM_Message_ColourViewSelectColour, 1, nullptr);
    // Scripts the answer to the next menu, so it has to be set before the click that opens it.
    bench.viewMan->choices = {"Ramp"};
    browser->mouseDown(20, 20, kControlKey);
    EXPECT_EQ(browser->getEditedColour(), gradient);
    EXPECT_EQ(target->getColour(1), gradient) << "message 86 set the slot";
}

// The gradient's own entry counts as a row: two elements give three rows, so the editor grows from
// 40 to 3 x 40 = 120.
TEST_F(ColourView, AGradientWithTwoElementsMakesTheMainEditorThreeWidthsTallAndBindsRowsOneToThree) {
    auto *pane = bench.add<guirig::StubPane>({100, 100, 300, 200});
    auto *editor = bench.add<AM_View_ColourView>({112, 136, 40, 40}, pane);
    editor->setMainEditor(true);
    auto *slider = bench.add<AM_View_EditMenus>({164, 136, 120, 12}, pane);
    // Fields are found by name, row first and then channel. Just 1_1 exists beforehand, so the
    // other fourteen fields of rows one to three must be created by the editor.
    slider->setName("*i*ColSlider_1_1");
    // Rows left over from a larger gradient are unbound and hidden.
    auto *stale = bench.add<AM_View_EditMenus>({164, 300, 120, 12}, pane);
    stale->setName("*i*ColSlider_4_1");
    AM_Colour *gradient = bench.gradient("Ramp", 0xff0000ffu, {0x00ff00ffu, 0x0000ffffu});
    // Bound beforehand so that the null channel colour checked later proves an unbinding and not
    // merely an untouched field.
    stale->bindColourChannel(editor, gradient, 0);

    editor->receive(nullptr, AM_Message_ColourViewSelectColour, -1, gradient);
    EXPECT_EQ(editor->geometry().getBounds().h, 120.0f);
    // The pane is fitted to the editor, shrinking as well as growing: from 300 x 200 to 196 x 168
    // here.
    EXPECT_EQ(pane->geometry().getBounds().w, 40.0f + 156.0f);
    EXPECT_EQ(pane->geometry().getBounds().h, 3 * 40.0f + 48.0f);
    for (int row = 1; row <= 3; ++row)
        for (int channel = 1; channel <= 5; ++channel) {
            const std::string name = "*i*ColSlider_" + std::to_string(row) + "_" + std::to_string(channel);
            auto *field = dynamic_cast<AM_View_EditMenus *>(bench.root->findByName(name.c_str()));
            ASSERT_NE(field, nullptr) << name;
            EXPECT_EQ(field->getMode(), AM_View_EditMenus::kColourChannel);
            EXPECT_EQ(field->getChannelColour(), gradient->getElement(row - 1)) << name;
            EXPECT_EQ(field->getIndex(), channel - 1);
            EXPECT_EQ(field->getLayerMask(), 1);
            // Rows start one swatch height apart and channels 18 apart: row 2, channel 3 lies at
            // 136 + 40 + 36 = 212.
            EXPECT_EQ(field->geometry().getBounds().y, 136.0f + 40.0f * (row - 1) + 18.0f * (channel - 1))
                << name;
        }
    EXPECT_EQ(stale->getChannelColour(), nullptr);
    EXPECT_EQ(stale->getLayerMask(), 4);
    // Row 4 keeps its one old field, but no new ones are made beyond the rows the gradient needs.
    EXPECT_EQ(bench.root->findByName("*i*ColSlider_4_2"), nullptr);

    // A plain colour afterwards: one row, the others hidden.
    editor->receive(nullptr, AM_Message_ColourViewSelectColour, -1, bench.colour("Plain", 0x808080ffu));
    EXPECT_EQ(editor->geometry().getBounds().h, 40.0f);
    // Surplus rows are hidden, not deleted. The result of the cast is dereferenced unchecked, so
    // the field must still exist.
    EXPECT_EQ(dynamic_cast<AM_View_EditMenus *>(bench.root->findByName("*i*ColSlider_2_3"))->getLayerMask(),
              4);
}

TEST_F(ColourView, TheAlphaListenerChangesTheColourAndEveryControlUsingItRedraws) {
    AM_Colour *colour = bench.colour("Glass", 0x8080ffffu);
    auto *user = bench.add<Target>({300, 10, 28, 28});
    user->setColour(colour, 0);
    auto *bystander = bench.add<Target>({350, 10, 28, 28});
    auto *view = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    guirig::StubKnob *sliders[4];
    for (int channel = 0; channel < 4; ++channel) {
        sliders[channel] = bench.add<guirig::StubKnob>({10.0f + 30 * channel, 200, 28, 28});
        sliders[channel]->setPortParameter(0, bench.vi.findParameter("PCore", "LED"));
        // The listener index is the channel: 0 to 2 follow red, green and blue, 3 follows alpha.
        // These listeners make the view a follower without the main editor flag being set.
        view->ports().setListener(channel, sliders[channel]->ports().getPort(0));
    }
    guirig::StubKnob *slider = sliders[3]; // "Alpha"
    EXPECT_TRUE(view->isFollower());
    // Taking a colour sets the followed sliders to its channels.
    view->receive(nullptr, AM_Message_ColourViewSelectColour, -1, colour);
    EXPECT_EQ(view->getEditedColour(), colour);
    EXPECT_FLOAT_EQ(sliders[0]->getValue(0), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(slider->getValue(0), 1.0f);
    // Cleared after the colour was taken, so that the counts cover the alpha change alone.
    user->redraws = bystander->redraws = 0;
    const float alpha = 0.25f;
    slider->setParameterValue(0, &alpha);
    EXPECT_FLOAT_EQ(colour->getAlpha(), 0.25f);
    EXPECT_GE(user->redraws, 1);
    EXPECT_EQ(bystander->redraws, 0);
    // Wheel steps change nothing in a follower.
    view->mouseWheel(20, 20, 0, 1);
    EXPECT_EQ(view->getEditedColour(), colour);
}

TEST_F(ColourView, InfoLineOneShowsThePackedWordOfTheColour) {
    auto *display = bench.add<guirig::StubDisplay>({0, 780, 200, 20});
    bench.viewMan->getPaint().updateDisplayChain();
    AM_Colour *colour = bench.colour("Half", 0x000000ffu);
    // The conversion truncates: 0.5 x 255 = 127.5 gives 7F, where rounding would give 80.
    colour->setRGBA(0.5f, 1.0f, 0.25f, 0.75f); // bytes int(c x 255): 127, 255, 63, 191
    auto *view = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    view->receive(nullptr, AM_Message_ColourViewSelectColour, 0, colour);
    // Must stop the test when nothing was written, because back() on an empty vector is undefined.
    ASSERT_FALSE(display->infoLines.empty());
    EXPECT_EQ(display->infoLines.back().line, 1);
    EXPECT_EQ(display->infoLines.back().title, "Half");
    EXPECT_EQ(display->infoLines.back().text, "RGBA: 7FFF3FBF");
    EXPECT_EQ(display->infoLines.back().writer, view);
}

TEST_F(ColourView, ARenamedColourLosesQuotesAndCommentStartsAndKeepsAUniqueName) {
    AM_Colour *colour = bench.colour("Old", 0x304050ffu);
    bench.colour("Taken", 0x102030ffu);
    auto *view = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    view->setEditedColour(colour);
    // The menu choice opens a text field, and the name changes when that field is completed, so
    // each rename takes a click followed by completeTextField.
    bench.viewMan->choices = {"Rename Old"};
    view->mouseDown(20, 20, kControlKey);
    ASSERT_EQ(bench.viewMan->textFields.size(), 1u);
    EXPECT_EQ(bench.viewMan->textFields[0].capacity, 32);
    bench.viewMan->completeTextField("It's//red");
    // The quote becomes a space, and a space is put between the two slashes so that they no longer
    // start a comment.
    EXPECT_STREQ(colour->getName(), "It s/ /red");
    // Chosen by position, so a change in the order of the menu entries breaks this step.
    bench.viewMan->choices = {"#4"}; // "Rename It s/ /red" (a slash would read as a submenu path)
    view->mouseDown(20, 20, kControlKey);
    bench.viewMan->completeTextField("Taken");
    // A name already in use is refused and the old one kept; no suffix is added to make it unique.
    EXPECT_STREQ(colour->getName(), "It s/ /red") << "another colour has that name";
}

TEST_F(ColourView, AnEmptySlotClearsTheViewForEveryIndex) {
    AM_Colour *colour = bench.colour("Shown", 0x304050ffu);
    auto *view = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    auto *target = bench.add<Target>({300, 10, 28, 28});
    for (int slot : {0, 1, 3, 7}) {
        // A colour is shown first in each pass, so the null that follows has something to clear.
        // The target and slot survive the clearing.
        view->receive(target, AM_Message_ColourViewSelectColour, slot, colour);
        EXPECT_EQ(view->getEditedColour(), colour);
        view->receive(target, AM_Message_ColourViewSelectColour, slot, nullptr);
        EXPECT_EQ(view->getEditedColour(), nullptr) << "slot " << slot;
        EXPECT_EQ(view->getTarget(), target);
        EXPECT_EQ(view->getTargetSlot(), slot);
    }
}

TEST_F(ColourView, AGradientTakesAtMostFifteenElements) {
    auto *view = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    bench.viewMan->choices = {"create new Gradient"};
    view->mouseDown(20, 20, kControlKey);
    AM_Colour *gradient = view->getEditedColour();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(std::string(gradient->getName()).rfind("Gradient ", 0), 0u);
    EXPECT_EQ(gradient->getElementCount(), 2);
    EXPECT_TRUE(gradient->getElement(1)->isElement());
    EXPECT_EQ(gradient->getElement(1)->getLocation(), 1.0f);
    // The count starts at 2 and includes the gradient's own entry, so fourteen additions reach 16,
    // which is fifteen elements. The remaining six passes find no entry to choose and must change
    // nothing.
    for (int i = 0; i < 20; ++i) {
        bench.viewMan->choices = {"add Gradient Element"};
        view->mouseDown(20, 20, kControlKey);
    }
    EXPECT_EQ(gradient->getElementCount(), 16);
    EXPECT_FALSE(bench.menuHas(bench.viewMan->menus.size() - 1, "add Gradient Element"));
    // The command itself refuses too.
    AM_PopupMenuItem add{"add Gradient Element", 0, (3 << 16) | 5, nullptr, 0};
    // Handed straight to the handler, since the full gradient's menu no longer offers the entry;
    // the limit has to hold in both places.
    view->handleMenuCommand(nullptr, 0, 1, &add);
    EXPECT_EQ(gradient->getElementCount(), 16);
}

TEST_F(ColourView, ANewColourIsOpaqueBlackInTheListAndTheMainEditorFlagIsSaved) {
    auto *view = bench.add<AM_View_ColourView>({10, 10, 40, 40});
    bench.viewMan->choices = {"create new Colour"};
    view->mouseDown(20, 20, kControlKey);
    AM_Colour *made = view->getEditedColour();
    ASSERT_NE(made, nullptr);
    // Alpha is the low byte of the packed word, so opaque black is 000000FF and not zero.
    EXPECT_EQ(ColourMath::packedWord(made->getValue()), 0x000000ffu);
    EXPECT_EQ(bench.viewMan->getRegistry().findColourNamed(made->getName()), made);
    const float point[2] = {20, 20};
    // Edit mode is switched on before the edit menu is filled, and the scripted choice then sets
    // the flag.
    bench.viewMan->setEditMode(true);
    bench.viewMan->choices = {"MainEditor"};
    view->fillEditMenu(point, true);
    EXPECT_TRUE(view->isMainEditor());
    char *text = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&text, &size);
    view->writeControl(file);
    // open_memstream guarantees text and size after a flush or close, so the stream is closed
    // before the buffer is read. The buffer belongs to the caller, hence the copy into a string
    // and the free.
    std::fclose(file);
    const std::string written(text);
    std::free(text);
    EXPECT_NE(written.find("name='editColour' id='0' value='" + std::string(made->getName()) + "'"),
              std::string::npos);
    EXPECT_NE(written.find("name='MainEditor' id='0' value='YES'"), std::string::npos);
}

} // namespace

} // namespace colourviewtest
