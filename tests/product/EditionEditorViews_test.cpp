// What a musician sees in the editions' shipped editors (data/Scripts) over the real product: the
// equaliser views draw their handles at a size that fits the view, so the response curve shows;
// the step editors show as many steps as their module plays, the values it plays, and follow its
// count and running step; every meter has a display; the generated panes' labels and value texts
// fit their boxes without running into each other, and no control name is given twice.

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/editors/AM_View_GenericStep.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "platform/NativePath.h"
#include "product/ProductRig.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace editioneditorviewstest {

namespace {

struct ViewsEdition {
    const char *name;
    const char *code;
};

// An edition's editor as shipped, without a window.
struct ShippedEditor {
    std::unique_ptr<Kestrel_AudioMan> audioMan;
    std::unique_ptr<guirig::ProductViewInterface> viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;

    explicit ShippedEditor(const ViewsEdition &inEdition) {
        audioMan = productrig::makeEdition(productrig::code(inEdition.code));
        viewInterface = std::make_unique<guirig::ProductViewInterface>(*audioMan);
        viewMan = std::make_unique<AM_AGG_ViewMan>(viewInterface.get(), nullptr, nullptr, nullptr, 0);
        AM_PluginInfo info = *audioMan->getPluginInfo();
        info.hasEditor = 0;
        viewMan->setPluginInfo(info);
        viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath,
                                    (std::string(KESTREL_TEST_DATA_DIR) + "/Scripts/").c_str());
        registerGuiTypes();
        AM_Rect window{0, 0, 800, 600};
        viewMan->initGUI(window);
    }
    ~ShippedEditor() {
        viewMan.reset();
        viewInterface.reset();
    }
    AM_ViewControl *root() const { return viewMan->getRootPane(); }
};

// Every control below inFirst and its siblings, a parent before its children.
void forEachControl(AM_ViewControl *inFirst, const std::function<void(AM_ViewControl &)> &inVisit) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        inVisit(*control);
        forEachControl(control->firstChildControl(), inVisit);
    }
}

std::string keyOf(const ParamInfo &inInfo) {
    return std::string(inInfo.shortName, strnlen(inInfo.shortName, sizeof inInfo.shortName));
}

float valueOf(AM_View_Interface &inVi, const ParamInfo &inInfo) {
    const void *value = inVi.getParameterValue(inInfo.id);
    float out = -1;
    if (value)
        std::memcpy(&out, value, sizeof out);
    return out;
}

// The steps a module plays: the LFOs' "Nstp" is the count, the mappers' "Num" picks one of 18.
int playedSteps(AM_View_Interface &inVi, const std::string &inModule) {
    static const int kMapperCounts[18] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128};
    if (const ParamInfo *count = inVi.findParameter(inModule.c_str(), "Nstp"))
        return int(valueOf(inVi, *count));
    if (const ParamInfo *number = inVi.findParameter(inModule.c_str(), "Num"))
        return kMapperCounts[std::clamp(int(valueOf(inVi, *number)), 0, 17)];
    return -1;
}

class EditionEditorViews : public ::testing::TestWithParam<ViewsEdition> {};

} // namespace

// The view draws each band's handle and the output gain's at the graphic's own size, centred on the
// band's point: a handle larger than the gain range hides the curve under it.
TEST_P(EditionEditorViews, EqualiserHandlesFitTheirView) {
    ShippedEditor editor(GetParam());
    int views = 0;
    forEachControl(editor.root(), [&](AM_ViewControl &inControl) {
        if (std::string(inControl.getTypeName()) != "EQView")
            return;
        ++views;
        const AM_Rect bounds = inControl.geometry().getBounds();
        for (int slot = 1; slot <= 5; ++slot) {
            const AM_Graphic *handle = inControl.slots().getGraphic(slot);
            ASSERT_NE(handle, nullptr) << inControl.getName() << " slot " << slot << " cannot be hit";
            EXPECT_LE(handle->getWidth(), bounds.w / 12) << inControl.getName() << " slot " << slot;
            EXPECT_LE(handle->getHeight(), bounds.h / 8) << inControl.getName() << " slot " << slot;
        }
    });
    if (std::string(GetParam().name) == "Kestrel2" || std::string(GetParam().name) == "Kestrelize") {
        EXPECT_EQ(views, 2) << "EQ1 and EQ2 each have a view";
    }
}

// Each step editor shows the steps its module plays, with the module's values; a new count reaches
// it; its meter follows the module's running step.
TEST_P(EditionEditorViews, StepEditorsShowTheStepsTheModulePlays) {
    ShippedEditor editor(GetParam());
    AM_View_Interface &vi = *editor.viewInterface;
    std::vector<AM_View_GenericStep *> editors;
    forEachControl(editor.root(), [&](AM_ViewControl &inControl) {
        if (auto *steps = dynamic_cast<AM_View_GenericStep *>(&inControl))
            editors.push_back(steps);
    });
    for (AM_View_GenericStep *view : editors) {
        const ControlPort *steps = view->ports().getPort(AM_View_GenericStep::kSteps);
        ASSERT_TRUE(steps && steps->parameter) << view->getName();
        const ModuleInfo *module = vi.getModuleInfo(steps->parameter->moduleIndex);
        ASSERT_NE(module, nullptr);
        const std::string name(module->shortName, strnlen(module->shortName, sizeof module->shortName));
        SCOPED_TRACE(name);
        EXPECT_EQ(view->activeSteps(), playedSteps(vi, name));
        // Every step at least two pixels wide, the steps across the plot.
        EXPECT_GE(view->stepWidth(), 2.0f);
        EXPECT_GE(float(view->activeSteps()) * view->stepWidth(), 0.95f * view->plotRect().w);
        const auto *played = static_cast<const float *>(vi.getParameterValue(steps->parameter->id));
        ASSERT_NE(played, nullptr);
        for (int i = 0; i < view->activeSteps(); ++i)
            EXPECT_EQ(view->values()[i], played[i]) << "step " << i;
        const ControlPort *meter = view->ports().getPort(AM_View_GenericStep::kMeter);
        ASSERT_TRUE(meter && meter->parameter) << "no running step";
        EXPECT_EQ(meter->parameter, vi.findParameter(name.c_str(), "Run"));
        const ControlPort *count = view->ports().getPort(AM_View_GenericStep::kNumSteps);
        ASSERT_TRUE(count && count->parameter) << "no step count";
        // A count the module takes: 8 steps (the mapper's list entry 6).
        const float eight = keyOf(*count->parameter) == "Nstp" ? 8.0f : 6.0f;
        vi.setParameter(count->parameter->id, &eight);
        vi.parameterChanged(count->parameter->id, vi.getParameterValue(count->parameter->id));
        EXPECT_EQ(playedSteps(vi, name), 8);
        EXPECT_EQ(view->activeSteps(), 8);
    }
    size_t rows = 0;
    for (int i = 0; i < vi.getNumParameters(); ++i)
        if (const ParamInfo *info = vi.getParameterInfo(i); info && keyOf(*info) == "Stps")
            ++rows;
    EXPECT_EQ(editors.size(), rows) << "a step editor for each step row";
}

// Every control port bound below inFirst.
void collectBound(AM_ViewControl *inFirst, std::set<const ParamInfo *> &ioBound) {
    forEachControl(inFirst, [&](AM_ViewControl &inControl) {
        for (int p = 0; const ControlPort *port = inControl.ports().getPort(p); ++p)
            if (port->parameter)
                ioBound.insert(port->parameter);
    });
}

// What the engine measures reaches the musician: every meter row of the edition is shown by a
// control (a bar, a lamp, or the editor whose playing step or phase it lights).
TEST_P(EditionEditorViews, EveryMeterHasADisplay) {
    ShippedEditor editor(GetParam());
    AM_View_Interface &vi = *editor.viewInterface;
    std::set<const ParamInfo *> bound;
    collectBound(editor.root(), bound);
    std::string missing;
    int meters = 0;
    for (int i = 0; i < vi.getNumParameters(); ++i) {
        const ParamInfo *info = vi.getParameterInfo(i);
        if (!info || paramValueType(*info) != k_meter)
            continue;
        ++meters;
        if (!bound.count(info)) {
            const ModuleInfo *module = vi.getModuleInfo(info->moduleIndex);
            missing += std::string(module ? module->shortName : "?") + ":" + keyOf(*info) + " ";
        }
    }
    EXPECT_EQ(missing, "") << "of " << meters << " meters";
}

// The generated pane a control lies in (null for the hand-laid main page).
AM_ViewControl *moduleRoomOf(AM_ViewControl *inControl) {
    for (AM_ViewControl *up = inControl->parentControl(); up; up = up->parentControl())
        if (std::string(up->getName()).rfind("pane:", 0) == 0)
            return up;
    return nullptr;
}

bool overlap(const AM_Rect &inA, const AM_Rect &inB) {
    return inA.x < inB.x + inB.w && inB.x < inA.x + inA.w && inA.y < inB.y + inB.h && inB.y < inA.y + inA.h;
}

std::string rectText(const AM_Rect &inRect) {
    return std::to_string(int(inRect.x)) + "," + std::to_string(int(inRect.y)) + " " +
           std::to_string(int(inRect.w)) + "x" + std::to_string(int(inRect.h));
}

// Texts measured in the font the editor draws with, Debian's Vera as the build copies it.
struct VeraMeasure {
    AM_Context &context;
    explicit VeraMeasure(AM_Context &inContext) : context(inContext) {
        AM_AGG_Context::setFontFolder(
            (AM_Platform::fromNativeSeparators("/usr/share/fonts/truetype/ttf-bitstream-vera") + "\\")
                .c_str());
    }
    ~VeraMeasure() { AM_AGG_Context::resetFontsForTests(); }
    float width(const char *inText, float inSize) {
        context.setFontSize(inSize);
        return context.getTextWidth(inText);
    }
};

// Opening the editor renames no control (every name is given once), and in the module panes no
// two labels share a pixel, no label's text is wider than its box and no display's value texts
// are wider than the display.
TEST_P(EditionEditorViews, LabelsFitTheirCellsAndNamesAreUnique) {
    LogCapture log;
    ShippedEditor editor(GetParam());
    EXPECT_FALSE(log.contains("the name is taken")) << "a control was renamed while the editor opened";
    VeraMeasure measure(*editor.viewMan->getContext());
    ASSERT_GT(measure.width("M", 9), 0.0f) << "no font to measure with";
    std::map<AM_ViewControl *, std::vector<AM_View_Label *>> labels;
    std::string cut, crowded;
    int displays = 0;
    forEachControl(editor.root(), [&](AM_ViewControl &inControl) {
        AM_ViewControl *room = moduleRoomOf(&inControl);
        if (!room)
            return;
        if (auto *label = dynamic_cast<AM_View_Label *>(&inControl)) {
            if (measure.width(label->getText(), label->getTextSize()) > label->geometry().getBounds().w)
                cut +=
                    std::string(label->getText()) + " in " + rectText(label->geometry().getBounds()) + "; ";
            labels[room].push_back(label);
        } else if (auto *display = dynamic_cast<AM_View_Display *>(&inControl)) {
            ++displays;
            for (int i = 0; i < display->texts().size(); ++i)
                if (measure.width(display->texts().entry(i), display->textLayout().size) >
                    display->geometry().getBounds().w)
                    cut += std::string(display->getName()) + " '" + display->texts().entry(i) + "'; ";
        }
    });
    for (const auto &[room, list] : labels)
        for (size_t a = 0; a < list.size(); ++a)
            for (size_t b = a + 1; b < list.size(); ++b)
                if (overlap(list[a]->geometry().getBounds(), list[b]->geometry().getBounds()))
                    crowded += std::string(list[a]->getText()) + " / " + list[b]->getText() + " in " +
                               room->getName() + "; ";
    EXPECT_GT(displays, 0);
    EXPECT_EQ(cut, "") << "texts wider than their boxes";
    EXPECT_EQ(crowded, "") << "labels over each other";
}

// The parameter core's housekeeping rows are no knobs on a module page, and the host still sets
// them.
TEST_P(EditionEditorViews, HousekeepingIsNoKnobOnAPage) {
    ShippedEditor editor(GetParam());
    AM_View_Interface &vi = *editor.viewInterface;
    auto *pages = dynamic_cast<AM_ViewControl *>(editor.root()->findByName("Pages"));
    ASSERT_NE(pages, nullptr);
    std::set<const ParamInfo *> onPages;
    collectBound(pages->firstChildControl(), onPages);
    for (const char *key : {"GScale", "Rev", "LED", "PAGE", "PagesOn"}) {
        const ParamInfo *info = vi.findParameter("PCore", key);
        ASSERT_NE(info, nullptr) << key;
        EXPECT_FALSE(onPages.count(info)) << key << " has a control on a page";
        const float value = std::min(info->minValue + 1.0f, info->maxValue); // the revision has one
        editor.audioMan->setParameter(info->id, value, false);
        EXPECT_EQ(valueOf(vi, *info), value) << key << " as the host set it";
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionEditorViews,
                         ::testing::Values(ViewsEdition{"Kestrel2", "QXT2"}, ViewsEdition{"Pipit", "QXT3"},
                                           ViewsEdition{"Kestrelize", "QXF2"}, ViewsEdition{"KRev", "vrQ0"},
                                           ViewsEdition{"KestrelVX", "QXVX"}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

} // namespace editioneditorviewstest
