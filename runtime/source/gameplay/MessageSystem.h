// The game message bus: named messages, identified by the djb2 hash of their upper-case name,
// delivered at once inside the sender's call to every subscription of that name, lowest
// priority value first and, among equal priorities, newest first. Everything runs on the update
// thread; there is no lock.
// Re-entrancy: a handler may subscribe or cancel any subscription, and send further messages.
// A cancelled entry is only marked while any dispatch runs; marked entries are skipped, and
// lists are compacted (an empty one released with its map entry) after the outermost dispatch,
// so no walk ever follows a freed node.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;
} // namespace qevo

namespace game {

class MessageSystem : public GameSubsystem, public GameMessageBus {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MessageSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // "RACE_DATA"
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kQueueBytes = 1024;
    static constexpr uint32_t kMaxIds = 65535;

    MessageSystem();  // becomes the instance
    ~MessageSystem() override; // the instance becomes null; later cancels do nothing

    // The bus, or null before it is built and after it is destroyed.
    static MessageSystem* getInstance() { return instance; }
    // djb2 over the name's bytes taken as signed 8-bit values, from 5381, modulo 2^32.
    static uint32_t hashName(const char* name);

    // Takes pool "RACE_DATA" of heap context "UPDATE": 14 (recorded) without it. Then the map and
    // the queue; sets the active flag.
    qevo::QEerrno initialise() override;
    // The same over a pool of the caller's (tests, tools): 12 when the map or queue cannot be had.
    qevo::QEerrno initialiseWithPool(qevo::QeIAllocPool& pool);
    qevo::QEerrno update(float timeStep) override; // flushQueue
    // Frees every listener list, the queue and the map; registered subscriptions are not visited.
    qevo::QEerrno shutdown() override;

    // Stores name and id in the subscription and inserts it by priority. 0; 12 when the list
    // cannot grow; 28 at the id limit; 17 (traced) when another name already owns this id, so a
    // handler never receives a record of another message's layout; 5 before initialise.
    qevo::QEerrno subscribe(const char* name, MessageSubscription* subscription) override;
    // Removes the first entry of id's list that is this subscription; nothing when absent.
    void unsubscribe(uint32_t id, MessageSubscription* subscription) override;
    // Writes id and size into the record's header and delivers it. A name that collides with
    // the owner of its id reaches nobody.
    void send(GameMessageHeader* record, const char* name, uint32_t size) override;
    // Delivers a record whose header is filled.
    void dispatch(const GameMessageHeader* record);
    // Delivers the queued records, then empties the queue; 0.
    qevo::QEerrno flushQueue();

    uint32_t getQueueFill() const { return queueFill; }
    // Live subscriptions of an id (marked entries excluded); 0 when it has no list.
    uint32_t countSubscriptions(uint32_t id) const;
    // Whether the id has a listener list in the map.
    bool hasList(uint32_t id) const;

private:
    struct Listeners;
    typedef qevo::QeHashMap<uint32_t, Listeners*, qevo::QeHashKeyTraits<uint32_t>> ListenerMap;

    Listeners* findList(uint32_t id) const;
    void deliver(Listeners* list, const GameMessageHeader* record);
    void compact();
    void releaseList(uint32_t id, Listeners* list);

    static MessageSystem* instance;

    qevo::QeIAllocPool* pool = nullptr; // "RACE_DATA"
    uint8_t* queue = nullptr;           // kQueueBytes
    uint32_t queueFill = 0;
    ListenerMap* listeners = nullptr;
    uint32_t dispatchDepth = 0;   // nested dispatches running now
    bool compactPending = false;  // some list holds marked entries
};

} // namespace game
