#pragma once
// Filling a control's property records: one call per record, in the record order the control
// keeps (scripts and the inspector address them by name).

#include "foundation/AM_STD.h"
#include "gui/AM_ControlProperty.h"

struct PropertyRecordWriter {
    ControlProperty *records;
    int count;

    void add(int32_t inKind, const char *inName, void *inValue, float inMinimum, float inMaximum,
             float inDefault, float inStep, const char *inValueNames = nullptr) {
        if (count >= kMaxControlProperties)
            return;
        ControlProperty &record = records[count++];
        record = {};
        record.kind = inKind;
        AM_STD::copyCut(record.name, sizeof record.name, inName);
        record.valueNames = inValueNames;
        record.value = inValue;
        record.minimum = inMinimum;
        record.maximum = inMaximum;
        record.defaultValue = inDefault;
        record.step = inStep;
    }
    void addFloat(const char *inName, float *inValue, float inMinimum, float inMaximum, float inDefault,
                  float inStep) {
        add(kPropertyFloat, inName, inValue, inMinimum, inMaximum, inDefault, inStep);
    }
};
