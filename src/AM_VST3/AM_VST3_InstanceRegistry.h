#pragma once
// The process-wide registry through which the halves of one VST 3 instance (processor, controller,
// later the editor view) share one audio manager. The processor registers the manager it made and
// sends the token in the message "audioPtr" (integer attribute "ptr"); a receiver resolves the
// token here and holds a share of the manager. A token is an opaque number, never an address: a
// number the registry does not know, or whose manager has gone, resolves to nothing.
//
// Ownership is shared: the registry keeps no share itself, and the manager goes when its last
// holder lets go, on that holder's thread (a main-thread call: terminate, release). The engine's
// host callback and meter listener belong to the processor, which reports engine-side changes to
// the host as output parameter changes; a holder does not take them over.
//
// Every call takes a short lock: main threads only, never the audio thread.

#include <cstdint>
#include <memory>

#include "AudioModulesFrame/records/AM_Editions.h"

class AM_AudioMan;

class AM_VST3_InstanceRegistry {
  public:
    using Token = int64_t;
    static constexpr Token kNoToken = 0;
    // The message that carries a token, and its attribute.
    static constexpr const char *kMessageId = "audioPtr";
    static constexpr const char *kTokenKey = "ptr";

    // A new token for the manager: never kNoToken, never given twice in the process.
    static Token add(const std::shared_ptr<AM_AudioMan> &inAudioMan);
    // A share of the manager under the token, or null for an unknown or forgotten token, a
    // manager that has gone, or one of another edition than inEdition.
    static std::shared_ptr<AM_AudioMan> find(Token inToken, PluginId inEdition);
    // Forgets the token; holders keep their shares.
    static void remove(Token inToken);
};
