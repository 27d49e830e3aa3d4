// The editor's object model at the size of the full product: 2,500 parameters in 70 modules and
// 600 bound knob ports, beside the budgets:
//   ParameterChangedThreePorts  one engine change reaching the three ports that show it (2 µs);
//   FindParameterInTableOrder   a look-up by module and key, walking the table in order (0.3 µs);
//   SetViewMan                  linking a view interface to its manager: listener rows, the module
//                               map, meta and target counts, the core rows (2 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

namespace guimodelbench {

namespace {

using benchsupport::budgetNs;

constexpr int kModules = 70;
constexpr int kParameters = 2500;
constexpr int kBoundPorts = 600;

std::vector<guirig::FakeViewInterface::Row> productRows(std::vector<std::string> &outNames) {
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    const int perModule = (kParameters - static_cast<int>(rows.size())) / (kModules - 3) + 1;
    outNames.reserve(2 * kParameters);
    for (int m = 0; static_cast<int>(rows.size()) < kParameters; ++m) {
        char module[8], key[8];
        std::snprintf(module, sizeof module, "M%d", m);
        outNames.emplace_back(module);
        const char *moduleName = outNames.back().c_str();
        for (int k = 0; k < perModule && static_cast<int>(rows.size()) < kParameters; ++k) {
            std::snprintf(key, sizeof key, "P%d", k);
            outNames.emplace_back(key);
            rows.push_back({moduleName, outNames.back().c_str(), "Param", k_float, 0, 100, 50, 0x5});
        }
    }
    return rows;
}

struct Model {
    std::vector<std::string> names;
    guirig::FakeViewInterface vi{productRows(names)};
    std::unique_ptr<guirig::HeadlessViewMan> viewMan;
    Model() {
        viewMan = std::make_unique<guirig::HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        auto *root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 1600, 1200});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        // 200 parameters shown by three knobs each.
        for (int k = 0; k < kBoundPorts; ++k) {
            auto *knob =
                new guirig::StubKnob(viewMan.get(), AM_Rect{float(k % 40) * 40, float(k / 40) * 40, 28, 28});
            root->addChildControl(knob, -1, false);
            knob->setPortParameter(0, vi.getParameterInfo(100 + (k / 3) * 7));
        }
    }
};

void ParameterChangedThreePorts(benchmark::State &state) {
    Model model;
    const int id = 100 + 7 * 50;
    float value = 1.0f;
    for (auto _ : state) {
        value = value < 99.0f ? value + 1.0f : 0.0f;
        model.vi.parameterChanged(id, &value);
    }
    budgetNs(state, 2000);
}
BENCHMARK(ParameterChangedThreePorts);

void FindParameterInTableOrder(benchmark::State &state) {
    Model model;
    const int count = model.vi.getNumParameters();
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < count; ++i) {
        const ParamInfo *info = model.vi.getParameterInfo(i);
        keys.emplace_back(model.vi.getModuleInfo(info->moduleIndex)->shortName,
                          std::string(info->shortName, 0, 7));
    }
    int64_t found = 0;
    for (auto _ : state) {
        for (const auto &key : keys)
            found += model.vi.findParameter(key.first.c_str(), key.second.c_str()) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    state.counters["per_lookup"] = benchmark::Counter(
        double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetNs(state, 300);
}
BENCHMARK(FindParameterInTableOrder);

void SetViewMan(benchmark::State &state) {
    Model model;
    for (auto _ : state)
        model.vi.setViewMan(model.viewMan.get());
    budgetNs(state, 2e6);
}
BENCHMARK(SetViewMan)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guimodelbench
