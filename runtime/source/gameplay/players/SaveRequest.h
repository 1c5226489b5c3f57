// The messages of the "SaveSystem" queue: "SavePlease" and "LoadPlease" ask for one collection
// ("Ghost", "Profile") of a local player to be saved or loaded; "SignoutPlease" withdraws one
// quadrant's requests, "ResetPlease" and "PS3Shutdown" every request. The worker calls `complete`
// exactly once per request it keeps, on the update thread, with a completion code
// (SaveCompletion); a request dropped by a full queue completes at once with
// kSaveCompletionQueueFull.
#pragma once
#include "base/core/QeErrno.h"
#include "tasks/messaging/QeMessage.h"

#include <cstdint>

namespace game {

// What a requester hears.
enum SaveCompletion : uint32_t {
    kSaveCompletionOk = 0,
    kSaveCompletionNoData = 1,     // nothing stored yet, or the user chose to start afresh
    kSaveCompletionFailed = 2,
    kSaveCompletionCancelled = 3,  // by a reset, a sign-out or a shutdown
    kSaveCompletionSwitchedOff = 4, // saving is off for that player
    kSaveCompletionQueueFull = 12   // eight requests wait already; nothing was queued
};

class SaveRequest : public qevo::QeMessage {
public:
    static constexpr uint32_t kCollectionBytes = 16;
    static constexpr int32_t kModeSwitchOn = 3; // turns the quadrant's saving back on first
    typedef void (*Completion)(void* object, qevo::QEerrno result);

    const char* getTypeName() const override { return "SavePlease"; }
    // Zero-padded, cut to 15 characters.
    void setCollection(const char* name);

    int32_t storageSlot = -1; // the requester's platform user index, handed to the records
    int32_t localIndex = -1;  // the local player's quadrant, 0 to 3
    char collection[kCollectionBytes] = {};
    Completion complete = nullptr;
    void* completeObject = nullptr; // not owned
    const void* data = nullptr;     // the player whose data is saved or loaded; not owned
    uint8_t flag = 1;               // carried to the collection, not read
    uint8_t profile = 0;            // 1 for "Profile", 0 for "Ghost"
    int32_t mode = 0;
};

class LoadRequest : public SaveRequest {
public:
    const char* getTypeName() const override { return "LoadPlease"; }
};

class SignoutRequest : public qevo::QeMessage {
public:
    const char* getTypeName() const override { return "SignoutPlease"; }
    int32_t quadrant = -1;
};

class ResetRequest : public qevo::QeMessage {
public:
    const char* getTypeName() const override { return "ResetPlease"; }
};

class ShutdownRequest : public qevo::QeMessage {
public:
    const char* getTypeName() const override { return "PS3Shutdown"; }
};

} // namespace game
