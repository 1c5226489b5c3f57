// A request to the "SaveSystem" worker: save one collection ("Ghost", "Profile") of a local
// user's storage slot. The worker calls `complete` exactly once per request with its result, on
// the worker's own thread, so whoever waits counts completions atomically.
#pragma once
#include "base/core/QeErrno.h"
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace game {

class SaveRequest : public qevo::QeMessage {
public:
    static constexpr uint32_t kCollectionBytes = 16;
    typedef void (*Completion)(void* object, qevo::QEerrno result);

    const char* getTypeName() const override { return "saveRequest"; }
    // Zero-padded, cut to 15 characters.
    void setCollection(const char* name);

    int32_t storageSlot = -1;
    int32_t localIndex = -1;
    char collection[kCollectionBytes] = {};
    Completion complete = nullptr;
    void* completeObject = nullptr; // not owned
    const void* data = nullptr;     // what is saved (the player); not owned, outlives the request
    uint8_t flag = 1;
    uint8_t profile = 0; // 1 for "Profile", 0 for "Ghost"
};

// A request to load one collection of a local user's storage slot into `data`; answered as a save.
class LoadRequest : public SaveRequest {
public:
    const char* getTypeName() const override { return "loadRequest"; }
};

} // namespace game
