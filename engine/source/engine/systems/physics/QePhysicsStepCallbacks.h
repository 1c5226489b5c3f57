// The step-callback lists other modules hook the physics step through: pairs of a function and
// its user data, called in registration order with the frame time. A pair is listed at most
// once. Lists are filled, walked and emptied on the update thread only, so they take no lock.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// frameTime: seconds, the update task's frame time.
typedef void (*QePhysicsStepFunction)(void* userData, float frameTime);

struct QePhysicsStepCallback {
    QePhysicsStepFunction function;
    void* userData;
};

class QePhysicsStepCallbackList {
public:
    explicit QePhysicsStepCallbackList(QeIAllocPool& pool) : entries(pool) {}

    // 88 (recorded) when the same pair is listed already: nothing is added. 12 when the list
    // cannot grow.
    QEerrno add(QePhysicsStepFunction function, void* userData);
    // 2 (recorded) when the pair is not listed.
    QEerrno remove(QePhysicsStepFunction function, void* userData);
    void call(float frameTime) const;

    uint32_t size() const { return entries.size(); }

private:
    int64_t find(QePhysicsStepFunction function, void* userData) const;

    QeArray<QePhysicsStepCallback> entries;
};

} // namespace qevo
