// The base of every game system the game module creates: two flags that decide whether the
// module updates it, its owner, and the operations the module calls in a fixed order, always on
// the update thread: initialise, registerComponentTypes, then update each frame while active
// (onGameValuesChanged on every tuning load), shutdown once before the system is destroyed.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeMemoryContextTable;
class QeObjectTypeInfo;
} // namespace qevo

namespace game {

class GameModule;

// One pool a system takes in its initialise: a heap context ("UPDATE", "APPLICATION", "RENDER")
// and the pool's name.
struct GameSubsystemPool {
    const char* context;
    const char* name;
};
// A system class's pool list (static data; count 0 for a system that takes none).
struct GameSubsystemPools {
    const GameSubsystemPool* list;
    uint32_t count;
};

class GameSubsystemBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameSubsystemBase", parent the root
    virtual const qevo::QeObjectTypeInfo* getType() const;
    virtual ~GameSubsystemBase() = default;

    virtual qevo::QEerrno initialise() = 0;
    virtual qevo::QEerrno registerComponentTypes() = 0;
    virtual void onGameValuesChanged() = 0;   // re-reads tuning values
    virtual qevo::QEerrno update(float timeStep) = 0; // seconds; the module ignores the result
    virtual qevo::QEerrno shutdown() = 0;
};

class GameSubsystem : public GameSubsystemBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameSubsystem", parent GameSubsystemBase
    const qevo::QeObjectTypeInfo* getType() const override;

    GameSubsystem() = default;
    GameSubsystem(const GameSubsystem&) = delete;
    GameSubsystem& operator=(const GameSubsystem&) = delete;

    // Each default does nothing and answers 0.
    qevo::QEerrno initialise() override;
    qevo::QEerrno registerComponentTypes() override;
    void onGameValuesChanged() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // The heap contexts the system takes its pools from; set by its creator (the game module
    // passes its application's) before initialise. Not owned.
    void setMemoryContexts(const qevo::QeMemoryContextTable* table) { memoryContexts = table; }

    uint8_t runWhilePaused = 0; // also updated while the game is paused
    uint8_t active = 0;         // the module updates only active systems
    GameModule* owner = nullptr; // set by the module right after construction

protected:
    // A named pool of a heap context ("UPDATE", "APPLICATION", "RENDER"); null when absent.
    qevo::QeIAllocPool* findPool(const char* context, const char* pool) const;
    // Every listed pool into out[0 .. count-1]; 14 (recorded) at the first that is missing.
    qevo::QEerrno takePools(const GameSubsystemPools& pools, qevo::QeIAllocPool** out) const;

private:
    const qevo::QeMemoryContextTable* memoryContexts = nullptr;
};

// The branch of the type tree for systems that belong to rendering; no operations of its own.
class GameRenderSubsystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameRenderSubsystem", parent GameSubsystemBase
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace game
