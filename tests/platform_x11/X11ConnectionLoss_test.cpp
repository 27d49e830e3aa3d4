// The X server going away under an open editor: on a private Xvfb that the test starts and kills,
// so that no other test loses its server. The editor runs in a child process: Xlib's default
// handling ends the process, and that shows here as a child that did not report back.

#include "platform/X11Windows.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace AM_Platform;

namespace {

const char *lossSkipReason() {
    if (const char *reason = std::getenv("KESTREL_XVFB_SKIP"))
        return reason;
    if (!std::getenv("KESTREL_XVFB"))
        return "run through CTest, which checks that Xvfb is there";
    return nullptr;
}

// An Xvfb of this test alone, on a display number it picks itself.
class PrivateXServer {
  public:
    ~PrivateXServer() { stop(); }

    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        myPid = fork();
        if (myPid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        char c = 0;
        while (myPid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        myName = ":" + number;
        return true;
    }

    void stop() {
        if (myPid <= 0)
            return;
        kill(myPid, SIGKILL);
        waitpid(myPid, nullptr, 0); // gone, its sockets closed
        myPid = -1;
    }

    const std::string &name() const { return myName; }

  private:
    pid_t myPid = -1;
    std::string myName;
};

enum class LossSeenBy { pump, blitThenPump, modalLoop };

struct LossRecorder {
    std::vector<WindowEvent> events;
    static void handle(const WindowEvent &inEvent, void *inUser) {
        static_cast<LossRecorder *>(inUser)->events.push_back(inEvent);
    }
    int destroyed(WindowId inWindow) const {
        int count = 0;
        for (const WindowEvent &event : events)
            count += event.type == EventType::destroy && event.window == inWindow ? 1 : 0;
        return count;
    }
};

// The editor's side, in the child process: an editor window with a timer and a dialog, "ready"
// once shown, then (after the parent killed the server) the way of noticing under test. Returns
// the first check that failed, or nothing.
std::string editorThroughLoss(const std::string &inDisplay, LossSeenBy inHow, int inReady, int inGo) {
    std::vector<std::string> lines;
    auto windows =
        openX11Windows(inDisplay.c_str(), [&lines](const char *inLine) { lines.emplace_back(inLine); });
    if (!windows)
        return "no connection";
    Display *host = XOpenDisplay(inDisplay.c_str());
    if (!host)
        return "no host connection";
    const Window root = DefaultRootWindow(host);
    XCloseDisplay(host);
    LossRecorder recorder;
    const WindowId child = windows->createChild(root, 120, 80, &LossRecorder::handle, &recorder);
    const WindowId dialog =
        child ? windows->createDialog(child, {10, 10, 60, 40}, "Dialog", &LossRecorder::handle, &recorder)
              : 0;
    if (!dialog)
        return "no windows";
    windows->show(dialog, true);
    windows->setTimer(child, 10);
    windows->pump();
    char go = 0;
    if (write(inReady, "r", 1) != 1 || read(inGo, &go, 1) != 1)
        return "no word from the test";

    const std::vector<uint8_t> pixels(120 * 80 * 4, 0x80);
    switch (inHow) {
    case LossSeenBy::pump:
        windows->pump();
        break;
    case LossSeenBy::blitThenPump:
        windows->blit(child, {pixels.data(), 120, 80, 120 * 4}, {0, 0, 120, 80});
        windows->pump();
        break;
    case LossSeenBy::modalLoop:
        if (windows->runModal(dialog) != ModalResult::cancelled)
            return "the modal loop did not end as cancelled";
        break;
    }
    if (windows->exists(child) || windows->exists(dialog))
        return "a window still exists";
    if (recorder.destroyed(child) != 1 || recorder.destroyed(dialog) != 1)
        return "not one destroy event per window";
    if (recorder.events.back().type != EventType::destroy || recorder.events.back().window != child)
        return "the dialog did not go before its owner";
    int lostLines = 0;
    for (const std::string &line : lines)
        lostLines += line.find("connection to the X server was lost") != std::string::npos ? 1 : 0;
    if (lostLines != 1)
        return "not one log line about the lost connection";
    // Later calls answer failure without reaching for the server.
    if (windows->createChild(root, 10, 10, &LossRecorder::handle, &recorder) != 0)
        return "a window was created without a server";
    if (windows->blit(child, {pixels.data(), 120, 80, 120 * 4}, {0, 0, 10, 10}))
        return "a blit without a server";
    if (windows->descriptor() != -1 || windows->pump() != 0)
        return "the connection still answers";
    windows->pointerOnScreen();
    windows->modifiers();
    windows.reset();
    return {};
}

class X11ConnectionLoss : public ::testing::TestWithParam<LossSeenBy> {};

TEST_P(X11ConnectionLoss, TheWindowsCloseAndTheProcessLivesOn) {
    if (const char *reason = lossSkipReason())
        GTEST_SKIP() << reason;
    PrivateXServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    int ready[2], go[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t editor = fork();
    ASSERT_GE(editor, 0);
    if (editor == 0) {
        close(ready[0]);
        close(go[1]);
        close(report[0]);
        const std::string failure = editorThroughLoss(server.name(), GetParam(), ready[1], go[0]);
        const std::string text = failure.empty() ? "alive" : failure;
        (void)!write(report[1], text.data(), text.size());
        _exit(failure.empty() ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    close(report[1]);
    char byte = 0;
    const bool wasReady = read(ready[0], &byte, 1) == 1;
    server.stop();
    if (wasReady) // else the child is gone, and writing would end this process
        (void)!write(go[1], "g", 1);
    close(go[1]);
    std::string reported;
    char buffer[128];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, size_t(got));
    close(report[0]);
    close(ready[0]);
    int status = 0;
    waitpid(editor, &status, 0);
    EXPECT_TRUE(wasReady) << reported;
    EXPECT_EQ(reported, "alive") << "the editor's process ended without a report (Xlib's exit?)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

std::string lossCaseName(const ::testing::TestParamInfo<LossSeenBy> &inInfo) {
    switch (inInfo.param) {
    case LossSeenBy::pump:
        return "Pump";
    case LossSeenBy::blitThenPump:
        return "BlitThenPump";
    case LossSeenBy::modalLoop:
        return "ModalLoop";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, X11ConnectionLoss,
                         ::testing::Values(LossSeenBy::pump, LossSeenBy::blitThenPump, LossSeenBy::modalLoop),
                         lossCaseName);

} // namespace
