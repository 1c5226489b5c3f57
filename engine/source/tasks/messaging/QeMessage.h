// Base of every message posted between threads. A queue keeps its own copy of a posted
// message (made with the class's copy constructor, `next` cleared) until the owner has
// dispatched it. Handlers are keyed by the type name, compared character by character.
#pragma once
#include <cstdint>

namespace qevo {

class QeMessage {
public:
    QeMessage() : next(nullptr) {}
    QeMessage(const QeMessage&) : next(nullptr) {}
    QeMessage& operator=(const QeMessage&) { return *this; }
    virtual ~QeMessage() {}
    // A constant text, e.g. "fence"; two classes with one type name share a handler.
    virtual const char* getTypeName() const = 0;

    QeMessage* next; // link inside a queue; null outside
};

// Dispatch results of a handler.
enum QeDispatchResult : uint32_t {
    QE_DISPATCH_CONTINUE = 0,      // handled; dispatch the next message
    QE_DISPATCH_STOP = 1,          // handled; stop until the next dispatch
    QE_DISPATCH_NOT_NOW = 2,       // put back at the head; first of the next dispatch
    QE_DISPATCH_HANDLED_NEXT = 3,  // as 0 (ends a multicast walk)
};

typedef uint32_t (*QeMessageCallback)(void* context, QeMessage* message);

struct QeMessageHandler {
    QeMessageCallback callback;
    void* context;
};

// The "fence" message that the frame loop posts into task queues once per frame; the owner's
// handler returns QE_DISPATCH_STOP.
class QeFenceMessage : public QeMessage {
public:
    const char* getTypeName() const override { return "fence"; }
};

} // namespace qevo
