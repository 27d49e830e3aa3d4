#include "foundation/AM_Object.h"

#include <cstring>

#include "foundation/AM_Console.h"

AM_Object::AM_Object() : AM_Object(nullptr) {}

AM_Object::AM_Object(AM_ObjectHost *inHost) {
    myHost = inHost ? inHost : AM_ObjectHost::getDefault();
    myHost->addObject(this);
}

AM_Object::~AM_Object() {
    if (myHost)
        myHost->removeObject(this);
}

void AM_Object::setHost(AM_ObjectHost *inHost) {
    if (myHost)
        myHost->removeObject(this);
    myHost = inHost;
    if (inHost)
        inHost->addObject(this);
}

void AM_Object::notify(int32_t inMask, int32_t inMessage, int32_t inValue, void *inData) {
    if (myHost)
        myHost->broadcast(this, inMask, inMessage, inValue, inData);
}

void AM_Object::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_HostGone) {
        myHost = nullptr;
    } else if (inMessage == AM_Message_CountRequest && inSender) {
        inSender->receive(this, inValue, AM_Message_CountRequest, inData);
    }
}

// ---------------------------------------------------------------------------------------------

AM_ObjectHost::AM_ObjectHost(int32_t inCapacity) : myCapacity(inCapacity > 1 ? inCapacity : 1) {
    myEntries.reserve(static_cast<size_t>(myCapacity));
}

AM_ObjectHost::~AM_ObjectHost() {
    // Re-read the count each step: a receiver may leave the table while we walk it.
    for (int32_t i = 0; i < myCount; ++i) {
        AM_Object *object = myEntries[static_cast<size_t>(i)].object;
        object->receive(nullptr, AM_Message_HostGone, 0, this);
    }
}

void AM_ObjectHost::setName(const char *inName) {
    std::strncpy(myName, inName ? inName : "", sizeof myName - 1);
    myName[sizeof myName - 1] = 0;
}

void AM_ObjectHost::lock() {
    if (myLock)
        myLock->lock();
}

void AM_ObjectHost::unlock() {
    if (myLock)
        myLock->unlock();
}

void AM_ObjectHost::addObject(AM_Object *inObject) {
    if (!inObject)
        return;
    lock();
    if (myCount >= myCapacity - 1) {
        // The table itself grows geometrically (a vector), so thousands of file objects cost
        // linear time; the logical capacity steps by 10 and the note is printed once per host.
        if (!myGrowthReported)
            AM_Console::print("Number of Objects exceeded %d. Please increase initial size in AM_Host!\n",
                              myCapacity);
        myGrowthReported = true;
        myCapacity += 10;
    }
    myEntries.push_back({inObject, inObject->typeFlags});
    ++myCount;
    inObject->myHost = this;
    unlock();
}

void AM_ObjectHost::removeObject(AM_Object *inObject) {
    if (!inObject)
        return;
    lock();
    // Objects mostly leave in the reverse order of their arrival, so look from the end.
    for (int32_t i = myCount - 1; i >= 0; --i) {
        if (myEntries[static_cast<size_t>(i)].object == inObject) {
            myEntries[static_cast<size_t>(i)] = myEntries.back();
            myEntries.pop_back();
            --myCount;
            break;
        }
    }
    inObject->myHost = nullptr;
    unlock();
}

AM_ObjectHost::Entry AM_ObjectHost::entryAt(int32_t inIndex) {
    return myEntries[static_cast<size_t>(inIndex)];
}

void AM_ObjectHost::broadcast(AM_Object *inSender, int32_t inMask, int32_t inMessage, int32_t inValue,
                              void *inData) {
    lock();
    // Count and table are read again at every step: objects added during the broadcast are
    // reached at the end, and a removal moves the last entry into the removed place. When the
    // entry at the present place changed after its call, that place is visited again, so an
    // object moved into it by a removal still gets the message.
    for (int32_t i = 0; i < myCount; ++i) {
        Entry entry = entryAt(i);
        if (entry.object == inSender || (inMask != 0 && (entry.typeFlags & inMask) == 0))
            continue;
        entry.object->receive(inSender, inMessage, inValue, inData);
        if (i < myCount && myEntries[static_cast<size_t>(i)].object != entry.object)
            --i;
    }
    unlock();
}

AM_ObjectHost *AM_ObjectHost::getDefault() {
    static AM_ObjectHost *host = [] {
        static AM_ObjectHost instance(5000);
        instance.myLock = std::make_unique<std::recursive_mutex>();
        return &instance;
    }();
    return host;
}
