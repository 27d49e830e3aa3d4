/*
 * Checks an address or folder path and passes it to xdg-open as one argument. Both open functions
 * validate first, log a refusal, and then call the hook if one is set or else startOpener. The
 * hook is a plain global without locking.
 */
#include "platform/WebAddress.h"

#include "platform/AM_DebugOutput.h"

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace AM_Platform {
namespace {
WebOpenerHook gHook = nullptr;

bool startOpener(const std::vector<std::string> &inArguments) {
    std::vector<char *> argv;
    // The pointers borrow from inArguments, which must stay unchanged until the spawn; the cast is
    // there because posix_spawnp takes char pointers.
    for (const std::string &argument : inArguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // The desktop opener hands the address over and returns at once.
    int status = 0;
    // Collects the child so that it does not stay a zombie, and blocks until it exits. A non-zero
    // exit code or death by signal counts as failure.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

bool isOpenableWebAddress(const char *inAddress) {
    if (!inAddress)
        return false;
    const size_t length = std::strlen(inAddress);
    const bool web = (length > 7 && std::strncmp(inAddress, "http://", 7) == 0) ||
                     (length > 8 && std::strncmp(inAddress, "https://", 8) == 0);
    if (!web || length > 2048)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up (UTF-8 text) are not taken for negative values and
        // refused.
        const unsigned char c = static_cast<unsigned char>(inAddress[i]);
        if (c <= 0x20 || c == 0x7f)
            return false; // no spaces or control characters: one argument, one address
    }
    return true;
}

bool openWebAddress(const char *inAddress) {
    if (!isOpenableWebAddress(inAddress)) {
        const std::string message =
            std::string("refused to open '") + (inAddress ? inAddress : "") + "': not a web address\n";
        writeDebuggerOutput(message.c_str());
        return false;
    }
    const std::vector<std::string> arguments = {"xdg-open", inAddress};
    return gHook ? gHook(arguments) : startOpener(arguments);
}

bool openLocalFolder(const char *inPath) {
    struct stat info {};
    // The null test must come first. stat follows links, so a link to a folder is accepted.
    bool usable = inPath && inPath[0] == '/' && std::strlen(inPath) < 4096 && stat(inPath, &info) == 0 &&
                  S_ISDIR(info.st_mode);
    // Testing usable first keeps a null inPath from being read; spaces are allowed here, unlike in
    // addresses.
    for (size_t i = 0; usable && inPath[i]; ++i)
        usable = static_cast<unsigned char>(inPath[i]) >= 0x20 && inPath[i] != 0x7f;
    if (!usable) {
        const std::string message =
            std::string("refused to open '") + (inPath ? inPath : "") + "': not a folder\n";
        writeDebuggerOutput(message.c_str());
        return false;
    }
    const std::vector<std::string> arguments = {"xdg-open", inPath};
    return gHook ? gHook(arguments) : startOpener(arguments);
}

// Returns the earlier hook so the caller can put it back; null restores the real opener.
WebOpenerHook setWebOpenerHook(WebOpenerHook inHook) {
    WebOpenerHook previous = gHook;
    gHook = inHook;
    return previous;
}
} // namespace AM_Platform
