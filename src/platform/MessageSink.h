#pragma once

// Messages to the user ("t-ka Error 1", "t-ka Error 3"). They can arise on any thread, the audio
// thread included, so they are never shown from here: each one is handed to a callback that the
// editor registers (it posts the text to its own thread to show it). A message that arrives while
// no callback is registered is kept (the latest per title, a few titles) and handed over when one
// is registered.
namespace AM_Platform {

using UserMessageCallback = void (*)(const char *inTitle, const char *inText, void *inUser);

// Registers (or, with null, removes) the callback; pending messages go to it at once.
void setUserMessageCallback(UserMessageCallback inCallback, void *inUser);

// Hands one message on; never blocks for longer than copying it.
void postUserMessage(const char *inTitle, const char *inText);

// Drops pending messages (tests).
void clearPendingUserMessages();

} // namespace AM_Platform
