// The delays' lines exist only while a delay is switched on: an edition whose patch leaves its
// delays off holds none, a state that switches one on gives it its lines during the load (before
// the first block), and a state that switches it off takes them back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "ProductRig.h"
#include "effects/AM_KDelay.h"

namespace delaylines {

struct DelayUse {
    int delays = 0; // delay modules of the edition
    int live = 0;   // those its routing runs
    int held = 0;   // line blocks they hold
};

DelayUse delayUse(AM_AudioMan &inMan) {
    DelayUse use;
    const AM_RenderContext &context = *inMan.getRenderContext();
    for (int m = 0; m < context.moduleCount; ++m) {
        auto *delay = dynamic_cast<AM_KDelay *>(context.moduleTable[m]);
        if (!delay)
            continue;
        ++use.delays;
        AM_AudioObject *parent = delay->parentObject();
        use.live += parent && parent->isActive(delay->getModuleIndex()) ? 1 : 0;
        use.held += delay->heldLineBlocks();
    }
    return use;
}

// The full edition's effects grid with Delay1's cell switched on or off, as the editor writes it.
void switchDelay1(AM_AudioMan &ioMan, bool inOn) {
    auto *grid = dynamic_cast<AM_GridCircuit *>(ioMan.getModuleByName("GridFX"));
    ASSERT_NE(grid, nullptr);
    GridStructure structure = grid->structure();
    bool found = false;
    for (auto &row : structure.cells)
        for (GridCell &cell : row)
            if (std::strncmp(cell.shortName, "Delay1", sizeof cell.shortName) == 0) {
                cell.flags = (cell.flags & ~(GridCellFlag::kOn | GridCellFlag::kOff)) |
                             (inOn ? GridCellFlag::kOn : GridCellFlag::kOff);
                found = true;
            }
    ASSERT_TRUE(found);
    const ParamInfo *info = ioMan.findParameter("GridFX", "Grid");
    ASSERT_NE(info, nullptr);
    ioMan.setParameterValueComplex(info->id, &structure, int(sizeof structure));
}

TEST(DelayLines, EveryEditionsDefaultPatchHoldsLinesOnlyForTheDelaysItRuns) {
    for (PluginId id : {AM_Edition::kKestrel2, AM_Edition::kPipit, AM_Edition::kKestrelize}) {
        auto man = productrig::makeEdition(id);
        productrig::render(*man, 4096, 256);
        const DelayUse use = delayUse(*man);
        EXPECT_GT(use.delays, 0) << std::hex << id;
        EXPECT_EQ(use.held, use.live) << std::hex << id << ": one lane each";
    }
    // The full edition's default patch runs no delay: it holds no lines at all.
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    EXPECT_EQ(delayUse(*man).live, 0);
    EXPECT_EQ(delayUse(*man).held, 0);
}

TEST(DelayLines, AStateThatSwitchesADelayOnGivesItsLinesDuringTheLoad) {
    std::string withDelay;
    {
        auto maker = productrig::makeEdition(AM_Edition::kKestrel2);
        switchDelay1(*maker, true);
        EXPECT_EQ(delayUse(*maker).held, 1) << "a binary write off the audio thread gives them at once";
        withDelay = productrig::stateOf(*maker);
    }
    auto man = productrig::makeEdition(AM_Edition::kKestrel2);
    const std::string without = productrig::stateOf(*man);
    ASSERT_EQ(delayUse(*man).held, 0);
    man->setState(withDelay.data(), int(withDelay.size()), 0);
    EXPECT_EQ(delayUse(*man).live, 1);
    EXPECT_EQ(delayUse(*man).held, 1);
    auto *delay = dynamic_cast<AM_KDelay *>(man->getModuleByName("Delay1"));
    ASSERT_NE(delay, nullptr);
    EXPECT_NE(static_cast<const AM_KDelay::Lane *>(delay->getVoiceState())->delayMemory, nullptr)
        << "the first block runs on lines";
    productrig::render(*man, 1024, 256);
    man->setState(without.data(), int(without.size()), 0);
    EXPECT_EQ(delayUse(*man).live, 0);
    EXPECT_EQ(delayUse(*man).held, 0) << "switched off by a load: the lines are freed";
}

} // namespace delaylines
