// The game message bus as the game's lower libraries see it: the record header, a subscription
// record embedded in its owner, and the bus's interface. The bus itself (MessageSystem) lives with
// the game module above; it registers here while it exists, so code below it (the kart library)
// subscribes and sends without linking upward. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

// The start of every message record; the payload follows.
struct GameMessageHeader {
    uint32_t id;   // the djb2 hash of the message name
    uint32_t size; // bytes of the whole record, header included (8 without payload)
};

// The record as `Record` when it is at least that long, else null: a sender may post a shorter
// record under the same name, and a handler must not read past what was sent.
template <class Record>
const Record* messageAs(const GameMessageHeader* record)
{
    return record != nullptr && record->size >= sizeof(Record) ? reinterpret_cast<const Record*>(record) : nullptr;
}

// One object's subscription to one message name, embedded in the object. Its owner cancels it
// before the memory goes away.
struct MessageSubscription {
    typedef void (*Handler)(void* target, const GameMessageHeader* record);

    const char* name = nullptr; // static text, not copied
    uint32_t id = 0;            // written by the bus's subscribe
    uint16_t priority = 65535;  // lower values are called earlier
    Handler handler = nullptr;
    void* target = nullptr;

    // Calls target->Method(record) on delivery.
    template <class T, void (T::*Method)(const GameMessageHeader*)>
    void bind(T* object)
    {
        target = object;
        handler = [](void* t, const GameMessageHeader* record) { (static_cast<T*>(t)->*Method)(record); };
    }
    // Unsubscribes from the bus when one exists; otherwise, or when not subscribed, nothing.
    void cancel();
};

class GameMessageBus {
public:
    // The bus while one exists, else null.
    static GameMessageBus* get() { return current; }

    virtual qevo::QEerrno subscribe(const char* name, MessageSubscription* subscription) = 0;
    virtual void unsubscribe(uint32_t id, MessageSubscription* subscription) = 0;
    // Writes id and size into the record's header and delivers it before returning.
    virtual void send(GameMessageHeader* record, const char* name, uint32_t size) = 0;

protected:
    GameMessageBus();          // becomes the current bus
    virtual ~GameMessageBus(); // the current bus becomes null when it was this one

private:
    static GameMessageBus* current;
};

} // namespace game
