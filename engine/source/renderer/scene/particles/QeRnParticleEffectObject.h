// The render side of QeRenderParticleEffect: an object that holds at most one current effect
// instance, made from the 40-byte set-up {64-bit pack id, 32-character effect name}, and runs
// the interface's commands on it. Instances it lets go of while they still have live particles
// stay with the manager's finishing list until their last particle dies; the object remembers
// their finishing entries so that command 11 still moves them and its destructor kills them.
// Render thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeRnParticleEffectInstance;
class QeRnParticleManager;

// The kind's commands after create (0) and destroy (1).
enum QeRnParticleEffectCommand : uint32_t {
    QE_RN_PFX_SETUP = 2,       // 40-byte set-up: a new instance
    QE_RN_PFX_REBUILD = 3,     // a new instance from the stored ids
    QE_RN_PFX_RELEASE = 4,
    QE_RN_PFX_START = 5,       // primed
    QE_RN_PFX_RESUME = 6,
    QE_RN_PFX_PAUSE = 7,
    QE_RN_PFX_STOP = 8,
    QE_RN_PFX_KILL = 9,
    QE_RN_PFX_TRANSFORM = 10,  // 64-byte matrix
    QE_RN_PFX_TRANSFORM_ALL = 11, // 64-byte matrix, finishing instances too
    QE_RN_PFX_PARAMETER = 12,  // value, emitter number, kind, operation
    QE_RN_PFX_VIEWS = 13,      // bits 0-3: players 1 to 4
};
constexpr uint32_t QE_RN_PFX_SETUP_BYTES = 40;
constexpr uint32_t QE_RN_PFX_NAME_BYTES = 32;

class QeRnParticleEffectObject final : public QeRnObject {
public:
    explicit QeRnParticleEffectObject(QeRnParticleManager& manager);
    // Kills the particles of the current and the finishing instances, releases the current one
    // and detaches from the finishing entries.
    ~QeRnParticleEffectObject() override;
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    // Releases the current instance, then makes one from the set-up (none when that fails).
    void createFromSetup(const void* setup40);

    QeRnParticleEffectInstance* getInstance() const { return instance; }
    uint32_t getFinishingCount() const { return finishingList.size(); }
    uint64_t packId = 0;
    uint32_t effectId = 0; // djb2 of the lower-cased name
    QeRnParticleEffectObject* previousLive = nullptr; // the factory's list of live objects
    QeRnParticleEffectObject* nextLive = nullptr;

private:
    static void onRemoved(void* self, uint32_t index);
    static void onMoved(void* self, uint32_t newIndex, uint32_t oldIndex);
    void rebuild();
    void releaseInstance();
    void killAll();
    void adopt(QeRnParticleEffectInstance* made, uint64_t pack, uint32_t effect);

    QeRnParticleManager& manager;
    QeRnParticleEffectInstance* instance = nullptr;
    QeArray<uint32_t> finishingList; // indices into the manager's finishing list
};

class QeRnParticleEffectFactory final : public QeRnObjectFactory {
public:
    explicit QeRnParticleEffectFactory(QeRnParticleManager& manager) : manager(manager) {}
    ~QeRnParticleEffectFactory() override; // destroyAll
    QeRnObject* createObject(const void* payload) override; // null payload: an object without instance
    void destroyObject(QeRnObject* object) override;
    // Destroys every object still alive, so none outlives the manager it points to.
    void destroyAll();
    uint32_t getLiveCount() const { return liveCount; }

private:
    QeRnParticleManager& manager;
    QeRnParticleEffectObject* live = nullptr;
    uint32_t liveCount = 0;
};

} // namespace qevo
