/*
 * Maps process-unique tokens to weak references of audio managers under one mutex: add hands out a
 * token, find turns it back into a share while the manager lives, remove drops the entry.
 */
#include "AM_VST3/AM_VST3_InstanceRegistry.h"

#include <mutex>
#include <unordered_map>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"

namespace {

struct Registry {
    std::mutex mutex;
    AM_VST3_InstanceRegistry::Token last = 0;
    std::unordered_map<AM_VST3_InstanceRegistry::Token, std::weak_ptr<AM_AudioMan>> entries;
};

Registry &registry() {
    static Registry theRegistry;
    return theRegistry;
}

} // namespace

AM_VST3_InstanceRegistry::Token
AM_VST3_InstanceRegistry::add(const std::shared_ptr<AM_AudioMan> &inAudioMan) {
    if (!inAudioMan)
        return kNoToken;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Entries whose manager went without a remove are swept here, so dead ones do not pile up.
    std::erase_if(r.entries, [](const auto &inEntry) { return inEntry.second.expired(); });
    // Counts up before use: the first token is 1, so kNoToken is not handed out.
    const Token token = ++r.last;
    r.entries.emplace(token, inAudioMan);
    return token;
}

std::shared_ptr<AM_AudioMan> AM_VST3_InstanceRegistry::find(Token inToken, PluginId inEdition) {
    Registry &r = registry();
    // Declared outside the locked block: should this share become the last one, the manager is
    // destroyed with the mutex free.
    std::shared_ptr<AM_AudioMan> found;
    {
        std::lock_guard lock(r.mutex);
        const auto entry = r.entries.find(inToken);
        if (entry != r.entries.end())
            found = entry->second.lock();
    }
    if (found && found->getPluginId() != inEdition)
        return nullptr;
    return found;
}

void AM_VST3_InstanceRegistry::remove(Token inToken) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.erase(inToken);
}
