// What the game's two engine modules share: the engine modules they resolve, their systems in
// creation order, the per-frame system update with the pause rule, the game clock, the online
// pump (at most once per 31 ms) and the deferred notice that the game values changed.
// initialise, update and shutdown run on the update thread; notifyGameValuesChanged may come
// from any thread and then only sets an atomic flag that the next update reads and clears.
#pragma once
#include "tasks/modules/QeModule.h"

#include <atomic>
#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeEventNodeFactoryRegistry;
class QeApplicationServices;
class QeIAllocPool;
class QeModuleSystem;
template <class T> class QeArray;
} // namespace qevo

namespace game {

class GameSubsystem;

// Traces that a module the game needs is missing or of another type; 22, recorded.
qevo::QEerrno qeGameModuleMissing(const char* name);

class GameModuleBase : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameModuleBase", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Milliseconds of a clock whose origin does not matter; only differences are read.
    typedef uint32_t (*MillisecondClock)();

    GameModuleBase();
    ~GameModuleBase() override;

    // The base list of engine modules; 22 (recorded) at the first required one missing or of
    // another type. "DebugOSD" and "Properties" are optional.
    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override;
    // Pool, types, system list (12 when it cannot be had), systems; then initialise and
    // registerComponentTypes of each system in order, whose failures do not stop the start.
    // The last registerComponentTypes result is returned.
    qevo::QEerrno initialise() override;
    // Pending values change, game clock, systems by the pause rule, frame count, online pump; 0.
    qevo::QEerrno update(const qevo::QeFrameTiming& timing) override;
    // Each system in reverse order: shutdown (a failure is recorded and returned, the walk goes
    // on), destroyed, its memory back to the pool; then the list.
    qevo::QEerrno shutdown() override;

    // Any thread: on the initialising thread the systems hear of it at once, else at the start
    // of the next update.
    void notifyGameValuesChanged();

    // Replaces the online pump's clock (tests, replays); null restores the performance counter.
    void setMillisecondClock(MillisecondClock clock);

    float getGameClock() const { return gameClock; }       // s; stands still while paused
    uint32_t getFrameCount() const { return frameCount; }
    // Both back to zero. A seeded batch race restarts them at its grid, so what hangs on them
    // (the race entry time, the karts' alternate-frame work) repeats whatever the loading took.
    void restartClocks()
    {
        gameClock = 0.0f;
        frameCount = 0;
    }
    uint32_t getSystemCount() const;
    GameSubsystem* getSystemAt(uint32_t index) const;
    // The first system of the type or a type derived from it; its index into *index. Null when none.
    GameSubsystem* findSystem(const qevo::QeObjectTypeInfo* type, uint32_t* index = nullptr) const;
    template <class T>
    T* findSystem() const
    {
        return static_cast<T*>(findSystem(&T::typeInfo));
    }
    qevo::QeIAllocPool* getPool() const { return pool; }
    qevo::QeApplicationServices* getApplication() const { return application; }
    // Engine modules resolved by type ("ViewportManager", "WorldObjects", "InputSystem"); null before
    // resolveDependencies.
    qevo::QeModule* getViewportManager() const { return viewportManager; }
    qevo::QeModule* getWorldObjects() const { return worldObjects; }
    qevo::QeModule* getInputModule() const { return inputSystem; }
    qevo::QeModule* getScriptSystem() const { return scriptSystem; } // a QeScriptSystemModule
    qevo::QeModule* getPhysicsSystem() const { return physicsSystem; } // a QePhysicsSystemModule
    qevo::QeModule* getPropertiesModule() const { return properties; } // a QePropertiesModule; optional
    // Where game systems register what the world builds: the game-object builder's component
    // factories and the event system's node factories; null until those modules have initialised.
    qevo::QeComponentFactoryList* getComponentFactories() const;
    qevo::QeEventNodeFactoryRegistry* getEventNodeRegistry() const;

protected:
    // "UPDATE_TASK" of heap context "UPDATE": 14 (recorded) without it.
    virtual qevo::QEerrno acquireModulePool();
    virtual qevo::QEerrno createSystems() = 0;
    virtual qevo::QEerrno registerTypes() { return qevo::QE_OK; }

    // Gives the system its owner and heap contexts and appends it; 12 when the list is full or
    // the system could not be made (null).
    qevo::QEerrno addSystem(GameSubsystem* system);
    void applyGameValuesChanged();

    qevo::QeIAllocPool* pool = nullptr;
    qevo::QeArray<GameSubsystem*>* systems = nullptr; // from pool

    // Found by resolveDependencies; not owned, null until then.
    qevo::QeApplicationServices* application = nullptr;
    qevo::QeModule* scriptSystem = nullptr;
    qevo::QeModule* inputSystem = nullptr;
    qevo::QeModule* gameObjectBuilder = nullptr;
    qevo::QeModule* worldObjects = nullptr;
    qevo::QeModule* viewportManager = nullptr;
    qevo::QeModule* debugOsd = nullptr;   // optional
    qevo::QeModule* properties = nullptr; // optional
    qevo::QeModule* coreRenderer = nullptr;
    qevo::QeModule* rendererModule = nullptr;
    qevo::QeModule* eventSystem = nullptr;
    qevo::QeModule* physicsSystem = nullptr;
    qevo::QeModule* morpheme = nullptr;
    qevo::QeModule* soundModule = nullptr;

private:
    // Systems looked up by type, so a lookup made every frame skips the scan. Filled from any
    // thread; emptied when a system is added, the only time an answer can change.
    struct FoundSystem {
        std::atomic<const qevo::QeObjectTypeInfo*> type{nullptr};
        std::atomic<int32_t> index{kNotStoredYet};
    };
    static constexpr int32_t kNotStoredYet = -1;
    static constexpr int32_t kNoSuchSystem = -2;
    static constexpr uint32_t kFoundSystemSlots = 256; // above the number of system types
    GameSubsystem* scanForSystem(const qevo::QeObjectTypeInfo* type, uint32_t* index) const;
    void rememberSystem(const qevo::QeObjectTypeInfo* type, int32_t index) const;
    void forgetFoundSystems();

    mutable FoundSystem foundSystems[kFoundSystemSlots];
    std::atomic<uint8_t> valuesChangedPending{0}; // written from other threads
    uint64_t initialisingThread = 0;
    uint32_t frameCount = 0;
    float gameClock = 0.0f;
    uint32_t lastOnlinePump = 0; // ms; 0 before the first
    MillisecondClock clock;
};

} // namespace game
