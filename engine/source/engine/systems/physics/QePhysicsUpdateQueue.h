// The physics module's update-once queue: objects queued between two module updates are each
// called once at the next update (after the step), however often they were queued. Update
// thread only.
#pragma once

namespace qevo {

class QePhysicsUpdateObject {
public:
    virtual ~QePhysicsUpdateObject() {}
    virtual void physicsUpdate(float frameTime) = 0; // frameTime: s
};

class QePhysicsUpdateQueue {
public:
    virtual ~QePhysicsUpdateQueue() {}
    // Moves the object to the end of the queue (appends it when it is not queued).
    virtual void queueUpdate(QePhysicsUpdateObject* object) = 0;
};

} // namespace qevo
