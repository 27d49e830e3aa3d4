#pragma once
// The base of every engine and editor object, and the message host through which objects talk to
// each other by number and type mask without knowing each other.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class AM_ObjectHost;

// Type-flag bits of the audio side (the editor uses 0x800, 0x1000 and 0x2000 for its own masks).
enum AM_TypeFlag : int32_t {
    AM_Type_AudioMan = 0x1,
    AM_Type_AudioObject = 0x2,
    AM_Type_SecondIndex = 0x4,
    AM_Type_AudioModule = 0x10,
    AM_Type_ModSource = 0x20,
    AM_Type_SideChain = 0x40,
    AM_Type_GuiManager = 0x200,
    AM_Type_EventReceiver = 0x20000,
    AM_Type_PerVoice = 0x40000,
    AM_Type_Switchable = 0x1000000,
    AM_Type_AlwaysActive = 0x2000000,
    AM_Type_GridHintA = 0x4000000,
    AM_Type_GridHintB = 0x8000000,
};

// Message numbers of the audio side.
enum AM_Message : int32_t {
    AM_Message_HostGone = 0,
    AM_Message_FillModuleInfo = 2,
    AM_Message_NumberModOutputs = 3,
    AM_Message_NumberModSlots = 4,
    AM_Message_CollectModOutputNames = 5,
    AM_Message_NumberModules = 6,
    AM_Message_RegisterModule = 7,
    AM_Message_RefreshRouting = 8,
    AM_Message_CountReply = 15,
    AM_Message_NumberSecondIndex = 16,
    AM_Message_FillSecondIndexTable = 17,
    AM_Message_DataDiagnostics = 18,
    AM_Message_CountRequest = 19,
    AM_Message_LfoCycle = 60,
    AM_Message_LfoHalfCycle = 61,
    AM_Message_FirstVoiceStarted = 62,
    AM_Message_LastVoiceStopped = 63,
    AM_Message_StateSave = 68,
    AM_Message_StateLoad = 69,
    AM_Message_LoadModulePreset = 70,
    AM_Message_PatchVersion = 76,
    AM_Message_RenderModeChanged = 88,
};

class AM_Object {
  public:
    // Registers with the default host.
    AM_Object();
    // Registers with the given host, or the default host when it is null.
    explicit AM_Object(AM_ObjectHost *inHost);
    virtual ~AM_Object();

    AM_Object(const AM_Object &) = delete;
    AM_Object &operator=(const AM_Object &) = delete;

    // Leaves the present host (even when it is the same) and registers with the new one.
    virtual void setHost(AM_ObjectHost *inHost);
    // Broadcasts through the host to the objects whose stored flags share a bit with the mask
    // (every object for mask 0), never back to this one. Nothing happens without a host.
    virtual void notify(int32_t inMask, int32_t inMessage, int32_t inValue, void *inData);
    // Message 0 forgets the host; message 19 answers the sender. Overrides end by calling it.
    virtual void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData);
    virtual const char *getName() const { return "Object"; }

    AM_ObjectHost *getHost() const { return myHost; }
    int32_t getTypeFlags() const { return typeFlags; }

    int32_t typeFlags = 0;

  protected:
    // For objects that never take part in messages (file objects): they stay off every host,
    // since they are made on any thread, the audio thread included, and in large numbers.
    struct Unhosted {};
    explicit AM_Object(Unhosted) {}

    friend class AM_ObjectHost;
    AM_ObjectHost *myHost = nullptr;
};

class AM_ObjectHost {
  public:
    struct Entry {
        AM_Object *object;
        int32_t typeFlags;
    };

    explicit AM_ObjectHost(int32_t inCapacity);
    // Tells every registered object that the host is gone; the objects stay alive.
    virtual ~AM_ObjectHost();

    AM_ObjectHost(const AM_ObjectHost &) = delete;
    AM_ObjectHost &operator=(const AM_ObjectHost &) = delete;

    // Appends the object with its present type flags and sets its host link. No duplicate check.
    virtual void addObject(AM_Object *inObject);
    // Removes the object's entry (the last entry takes its place) and clears its host link.
    virtual void removeObject(AM_Object *inObject);
    virtual void broadcast(AM_Object *inSender, int32_t inMask, int32_t inMessage, int32_t inValue,
                           void *inData);

    int32_t getCount() const { return myCount; }
    int32_t getCapacity() const { return myCapacity; }
    const char *getName() const { return myName; }
    // Owners label their host ("AudioHost", "ViewHost"); cut to 31 characters.
    void setName(const char *inName);

    // The process-wide host every object is born on (capacity 5000, "ObjectHost"). Objects are
    // created on several threads, so its add, remove and broadcast are serialised.
    static AM_ObjectHost *getDefault();

  private:
    Entry entryAt(int32_t inIndex);
    void lock();
    void unlock();

    std::vector<Entry> myEntries;
    int32_t myCount = 0;
    int32_t myCapacity = 0;
    char myName[32] = "ObjectHost";
    bool myGrowthReported = false;
    std::unique_ptr<std::recursive_mutex> myLock; // only the default host has one
};

inline AM_ObjectHost *getDefaultObjectHost() {
    return AM_ObjectHost::getDefault();
}
