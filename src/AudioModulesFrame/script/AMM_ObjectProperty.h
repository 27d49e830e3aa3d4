#pragma once
// A property accessor: a value of the sound engine that a script reads and writes through an
// object path. The machine copies the path's subscripts into the accessor before every access.

#include <cstdint>

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"

class AMM_ObjectProperty : public AMM_ObjectAccessor {
  public:
    virtual int32_t getInt() = 0;
    virtual float getFloat() = 0;
    virtual void setInt(int32_t inValue) = 0;
    virtual void setFloat(float inValue) = 0;
};
