// The messages of the "WorldMessages" queue: requests to create and destroy world objects, posted
// from any thread and handled on the update thread by the world-object control module. A queued
// copy always owns the payload block, so a poster hands the payload over by posting and keeps no
// claim on it.
#pragma once
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace qevo {

class QeDSTAsset;
class QeGameObjectInstance;
class QeIAllocPool;

// Creation modes of "CreateInstance": bit 0 activate once built (else inactive), bit 1 the
// instance is networked, bit 2 spawned by an instances asset, bit 3 the object is built inactive
// and its saved state read from the payload (its written record), which activates it when the
// state says it was active.
enum QeCreateInstanceMode : uint32_t {
    QE_CREATE_INSTANCE_ACTIVATE = 1,
    QE_CREATE_INSTANCE_NETWORK = 2,
    QE_CREATE_INSTANCE_SPAWNED = 4,
    QE_CREATE_INSTANCE_RESTORE = 8,
    QE_CREATE_INSTANCE_FROM_ASSET = 5,           // an instances asset's instance
    QE_CREATE_INSTANCE_FROM_ASSET_NETWORKED = 7, // the same with its network flag set
};

class QeWorldMessage : public QeMessage {
public:
    QeWorldMessage();
    // Copies every field; the copy owns the payload whatever `other` says.
    QeWorldMessage(const QeWorldMessage& other);
    QeWorldMessage& operator=(const QeWorldMessage&) = delete;
    // An owned payload goes back through its allocator, once.
    ~QeWorldMessage() override;

    // What the handlers read.
    QeGameObjectInstance* instance; // the instance to build; lives in `source` (or the payload)
    QeDSTAsset* source;             // instances asset whose reference the message holds; null for none
    uint32_t* slot;                 // the source's spawned-object handle of this instance; null for none
    uint32_t handle;                // a spawned-object handle, when there is no slot

    uint8_t ownsPayload;            // set in every queued copy
    QeIAllocPool* payloadAllocator; // frees `payload`
    void* payload;                  // a block handed over with the message; null for none
    uint32_t payloadSize;           // bytes of `payload`
    uint32_t value;                 // the poster's word, passed through
};

class QeCreateInstanceMessage : public QeWorldMessage {
public:
    const char* getTypeName() const override { return "CreateInstance"; }
    uint32_t mode = QE_CREATE_INSTANCE_FROM_ASSET; // QeCreateInstanceMode bits
};

class QeDestroyInstanceMessage : public QeWorldMessage {
public:
    const char* getTypeName() const override { return "DestroyInstance"; }
};

} // namespace qevo
