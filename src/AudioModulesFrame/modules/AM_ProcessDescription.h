#pragma once
#include <cstdint>

// Describes one processing run to a module host; the rest of the product reads only its version.
class AM_ProcessDescription {
  public:
    // 2.4.6: the layout version a default-built description carries.
    static constexpr uint32_t kVersion = 0x00020406;

    uint32_t getVersion() const { return myVersion; }

  private:
    uint32_t myVersion = kVersion;
};
