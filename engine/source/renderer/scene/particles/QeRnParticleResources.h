// Effect prototypes and their cache. A prototype is one effect of one pack in simulation form,
// built on the first request for it and shared by every instance of that effect; its reference
// count is the number of instances built from it, and the release that brings it to 0 frees it
// through its release callback. The cache keeps one record per pack that has prototypes; a
// record holds a reference on its pack, so the pack outlives the prototypes made from it, and
// goes with its last prototype. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "renderer/scene/particles/QeRnParticleDesc.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnParticleManager;
class QeRnParticleResourcePack;
class QeRnResourceLookup;
struct QeRnParticleEffectEntry;

class QeRnParticleEffectPrototype {
public:
    typedef void (*ReleaseCallback)(void* context, QeRnParticleEffectPrototype* prototype);

    QeRnParticleEffectPrototype(QeRnParticleManager* manager, QeIAllocPool& pool);
    QeRnParticleEffectPrototype(const QeRnParticleEffectPrototype&) = delete;
    QeRnParticleEffectPrototype& operator=(const QeRnParticleEffectPrototype&) = delete;

    void addReference() { ++refCount; }
    // At 0, with a callback or context set, hands the prototype to the callback.
    void release();

    uint32_t emitterCount() const { return simple.size() + advanced.size(); }
    bool loops() const { return loopFlag != 0; }

    QeRnParticleManager* manager;
    ReleaseCallback releaseCallback = nullptr;
    void* releaseContext = nullptr;
    uint32_t effectId = 0;
    uint32_t refCount = 0;
    QeArray<QeRnSimpleEmitterDesc> simple;
    QeArray<QeRnAdvancedEmitterDesc> advanced;
    QeArray<QeRnParticleCurve> curves; // advanced descriptions' ranges point in here
    QeArray<uint32_t> order;           // position (simple first) of emitter number i
    uint8_t loopFlag = 0;
};

class QeRnParticleResources {
public:
    // `lookup` finds packs by asset id; prototypes and records come from `pool`.
    QeRnParticleResources(QeRnParticleManager* manager, QeRnResourceLookup* lookup, QeIAllocPool& pool);
    ~QeRnParticleResources(); // clear()
    QeRnParticleResources(const QeRnParticleResources&) = delete;
    QeRnParticleResources& operator=(const QeRnParticleResources&) = delete;

    // The cached prototype of the effect, else a new one (reference count 0; the instance built
    // from it takes the first). Null with 2 when the id names no particle pack or the effect is
    // not in it, 12 out of memory.
    QeRnParticleEffectPrototype* findPrototypeByName(uint64_t packId, const char* lowerCaseName);
    QeRnParticleEffectPrototype* findPrototypeById(uint64_t packId, uint32_t effectId);
    // As findPrototypeById, recording no error.
    QeRnParticleEffectPrototype* findEffectPrototype(uint64_t packId, uint32_t effectId);
    bool containsEmitter(uint64_t packId, uint32_t effectId);
    bool holdsPack(uint64_t packId) { return findPack(packId) != nullptr; }
    // The prototypes' release callback (context: the cache).
    static void releasePrototype(void* context, QeRnParticleEffectPrototype* prototype);
    // Frees every prototype and every pack record.
    void clear();

    uint32_t getPackRecordCount() const;  // records in use
    uint32_t getPrototypeCount() const;   // over all records

private:
    struct PackRecord {
        QeRnParticleResourcePack* pack; // reference held
        QeArray<QeRnParticleEffectPrototype*> prototypes;
    };

    QeRnParticleResourcePack* findPack(uint64_t packId);
    QeRnParticleEffectPrototype* findCached(const QeRnParticleResourcePack& pack, uint32_t effectId);
    QeRnParticleEffectPrototype* lookUp(uint64_t packId, uint32_t effectId, const char* name);
    QeRnParticleEffectPrototype* build(QeRnParticleResourcePack& pack, const QeRnParticleEffectEntry& entry);
    QEerrno addToRecord(QeRnParticleResourcePack& pack, QeRnParticleEffectPrototype* prototype);
    void destroy(QeRnParticleEffectPrototype* prototype);
    void freeRecord(uint32_t slot);

    QeRnParticleManager* manager;
    QeRnResourceLookup* lookup;
    QeIAllocPool& pool;
    QeArray<PackRecord*> records; // a null slot is free and reused before the array grows
};

} // namespace qevo
