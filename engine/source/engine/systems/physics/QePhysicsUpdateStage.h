// The seven physics update stages: small modules the update schedule places between other
// modules, so the step's jobs run on the "physics" workers while those modules work. Within a
// frame they run in the order 1 to 7: stage 1 starts the step, stages 2 to 6 advance it, stage 7
// finishes it (with fewer stages between, stage 7 runs what is left). Update thread only.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QePhysicsSystemModule;
class QePhysicsWorld;

class QePhysicsUpdateStage : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Finds "PhysicsSystem"; 22 when it is missing or no QePhysicsSystemModule.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Takes the module's world; 14 when it has none.
    QEerrno initialise() override;
    // Never called: every stage's work is its scheduler entry. 88.
    QEerrno update(const QeFrameTiming& timing) override;

protected:
    QePhysicsSystemModule* physicsModule = nullptr;
    QePhysicsWorld* world = nullptr;
};

// Prepares the step, runs the pre-step callbacks and starts the step.
class QePhysicsUpdateStage1 : public QePhysicsUpdateStage {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage1", parent "PhysicsUpdateStage"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
};

// Advances the step, then runs the mid-step callbacks (jobs may still run).
class QePhysicsUpdateStage2 : public QePhysicsUpdateStage {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage2"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
};

// Advances the step; stages 4 to 6 are the same with their own records.
class QePhysicsUpdateStage3 : public QePhysicsUpdateStage {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage3"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
};

class QePhysicsUpdateStage4 : public QePhysicsUpdateStage3 {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage4"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

class QePhysicsUpdateStage5 : public QePhysicsUpdateStage3 {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage5"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

class QePhysicsUpdateStage6 : public QePhysicsUpdateStage3 {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage6"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

// Finishes the step (waits for its jobs), runs the post-step callbacks and the world's
// post-step bookkeeping.
class QePhysicsUpdateStage7 : public QePhysicsUpdateStage {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsUpdateStage7"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
};

} // namespace qevo
