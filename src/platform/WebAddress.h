#pragma once
// Opens a web address in the desktop's browser, or a local folder in its file browser. Only "http://" and "https://" addresses of
// printable characters are accepted; the opener is started with an argument vector, never through
// a shell. Anything else is refused and reported on the debugger output.

#include <string>
#include <vector>

namespace AM_Platform {
// True when the address may be handed to the browser.
bool isOpenableWebAddress(const char *inAddress);
// Starts the opener; false for a refused address or when it could not be started.
bool openWebAddress(const char *inAddress);
// Opens an existing local folder (an absolute path without control characters) in the desktop's
// file browser through the same opener; false for anything else or when it could not be started.
bool openLocalFolder(const char *inPath);

// Tests replace the start of the opener: the hook receives the argument vector instead.
using WebOpenerHook = bool (*)(const std::vector<std::string> &inArguments);
WebOpenerHook setWebOpenerHook(WebOpenerHook inHook);
} // namespace AM_Platform
