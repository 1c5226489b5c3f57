// World messages: the payload rule of queued copies.
#include "engine/systems/world/objects/QeWorldMessages.h"

#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Settles who frees a message's payload: a new message starts with ownsPayload 0 and its
// destructor leaves the block alone, while each copy starts with 1 and frees it.
QeWorldMessage::QeWorldMessage()
    : instance(nullptr), source(nullptr), slot(nullptr), handle(0), ownsPayload(0), payloadAllocator(nullptr),
      payload(nullptr), payloadSize(0), value(0)
{
}

// Two copies of one message would both own the same block, so a message with a payload is to be
// posted once.
QeWorldMessage::QeWorldMessage(const QeWorldMessage& other)
    : QeMessage(other), instance(other.instance), source(other.source), slot(other.slot), handle(other.handle),
      ownsPayload(1), payloadAllocator(other.payloadAllocator), payload(other.payload),
      payloadSize(other.payloadSize), value(other.value)
{
}

QeWorldMessage::~QeWorldMessage()
{
    if (ownsPayload != 0 && payloadAllocator != nullptr && payload != nullptr) {
        ownsPayload = 0;
        payloadAllocator->deallocate(payload);
        payload = nullptr;
    }
}

} // namespace qevo
