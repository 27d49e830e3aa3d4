// An Xvfb server for the benchmarks' X11 figures, started on a free display the first time it is
// asked for and stopped when the program ends; its display is empty when Xvfb is not installed or
// did not start.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/X11Windows.h"

extern char **environ;

namespace benchx11 {

class Xvfb {
  public:
    static Xvfb &instance() {
        static Xvfb server;
        return server;
    }
    const std::string &display() const { return myDisplay; }
    ~Xvfb() {
        if (myPid > 0) {
            kill(myPid, SIGTERM);
            waitpid(myPid, nullptr, 0);
        }
    }

  private:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              "1920x1200x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        if (posix_spawnp(&myPid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ) != 0)
            myPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[32] = {};
        size_t length = 0;
        while (myPid > 0 && length < sizeof(number) - 1) {
            const ssize_t got = read(fds[0], number + length, 1);
            if (got <= 0 || number[length] == '\n')
                break;
            ++length;
        }
        close(fds[0]);
        if (length > 0)
            myDisplay = ":" + std::string(number, length);
    }
    pid_t myPid = -1;
    std::string myDisplay;
};

// The opener an editor is given for windows on the server.
inline std::shared_ptr<AM_Platform::WindowSystem> openXvfb(AM_Platform::WindowLog inLog) {
    return AM_Platform::openX11Windows(Xvfb::instance().display().c_str(), std::move(inLog));
}

} // namespace benchx11
