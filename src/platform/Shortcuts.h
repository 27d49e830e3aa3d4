#pragma once
#include <string>

#include "platform/NativeErrors.h"

// Shortcut files are symbolic links on this platform: "NAME.lnk" that is a link is the shortcut.
namespace AM_Platform {

// The absolute path of the link's final target; false for a path that is not a link, a broken
// link, or a target longer than inMaxLength bytes (a target is never cut short).
bool readShortcutTarget(const char *inLinkPath, std::string &outTarget, size_t inMaxLength = 4095);

// Makes inLinkPath a link to inTarget, replacing an earlier link of that name; an entry of that
// name that is not a link stays and gives 80.
NativeErr createShortcut(const char *inLinkPath, const char *inTarget);

} // namespace AM_Platform
