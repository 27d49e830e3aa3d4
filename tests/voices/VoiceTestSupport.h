#pragma once
// What the voice-module tests share: the stored-table check and a reader of one module row.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"

namespace voicetest {

// One row of a module's stored table as the preset format relies on it.
struct Row {
    const char *key;
    const char *name;
    uint32_t type;
    float min, max, def;
    uint32_t flags;
};

// Every row of the module, in order, against the expected table; and no row beyond it.
inline void expectTable(AM_AudioObject &inModule, const std::vector<Row> &inRows) {
    ASSERT_EQ(inModule.getNumParams(), static_cast<int>(inRows.size()));
    for (size_t i = 0; i < inRows.size(); ++i) {
        const ParamInfo *info = inModule.getParamInfo(static_cast<int>(i));
        ASSERT_NE(info, nullptr) << i;
        const Row &row = inRows[i];
        EXPECT_EQ(info->id, static_cast<int32_t>(i));
        EXPECT_STREQ(info->shortName, row.key) << i;
        EXPECT_STREQ(info->longName, row.name) << i;
        EXPECT_EQ(info->type, row.type) << row.key;
        EXPECT_EQ(info->minValue, row.min) << row.key;
        EXPECT_EQ(info->maxValue, row.max) << row.key;
        EXPECT_EQ(info->defaultValue, row.def) << row.key;
        EXPECT_EQ(info->flags, row.flags) << row.key;
    }
    EXPECT_EQ(inModule.getParamInfo(static_cast<int>(inRows.size())), nullptr);
    EXPECT_EQ(inModule.getParamInfo(-1), nullptr);
}

// The value names of a list row, joined with "|".
inline std::string valueNames(AM_AudioObject &inModule, int inRow) {
    const ValueNameList *first = nullptr;
    const int count = inModule.getValueNames(inRow, &first);
    std::string joined;
    for (int k = 0; k < count; ++k)
        joined += (k ? "|" : "") + std::string(first[k].name);
    return joined;
}

} // namespace voicetest
