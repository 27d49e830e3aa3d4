#pragma once
// The value names both LFOs give: the Sync rates and the bar counts of their restart rows.

#include <array>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"

namespace LfoNames {

inline constexpr ValueNameList kSync[] = {
    {"0.1s"},    {"1s"},        {"10s"},      {"1/64"},     {"1/32"},     {"1/16"},     {"1/8"},
    {"1/4"},     {"1/2"},       {"1/1"},      {"1/32 dot"}, {"1/16 dot"}, {"1/8 dot"},  {"1/4 dot"},
    {"1/2 dot"}, {"1/16 trip"}, {"1/8 trip"}, {"1/4 trip"}, {"1/2 trip"}, {"1/1 trip"}, {"2/1"},
    {"3/1"},     {"4/1"},       {"5/1"},      {"6/1"},      {"7/1"},      {"8/1"},
};

// The global LFOs' restart row: off, then "each bar", "2 bars" ... "32 bars".
inline constexpr auto kGlobalTrig = [] {
    const auto counted = numberedNames<31>("# bars", 2);
    std::array<ValueNameList, 33> names{{{"off"}, {"each bar"}}};
    for (size_t k = 0; k < counted.size(); ++k)
        names[k + 2] = counted[k];
    return names;
}();

} // namespace LfoNames
