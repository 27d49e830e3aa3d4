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

// A restart row's own first names, then "each bar", "2 bars" ... "32 bars".
template <size_t First> constexpr auto bars(const std::array<ValueNameList, First> &inFirst) {
    const auto counted = numberedNames<31>("# bars", 2);
    std::array<ValueNameList, First + 32> names{};
    size_t at = 0;
    for (const ValueNameList &name : inFirst)
        names[at++] = name;
    names[at++] = {"each bar"};
    for (const ValueNameList &name : counted)
        names[at++] = name;
    return names;
}
// The names of the restart row every LFO voice shares: off, then the bars.
inline constexpr auto kGlobalTrig = bars(std::array<ValueNameList, 1>{{{"off"}}});

} // namespace LfoNames
