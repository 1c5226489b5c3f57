// The particle system's side of live editing. Two things are edited: the prototype, a private
// effect the player builds from the tool's description and plays at a fixed point (its own
// prototype record and one instance of the particle manager), and the effect prototypes of the
// loaded particle packs, whose every instance is rebuilt after an emitter is added or removed.
// Each edited effect keeps one editor per emitter in emitter order. Emitter numbers are positions
// in the effect's order list; -1 selects the first. Statuses are QePfxEditStatus numbers. Inactive
// until activate(); deactivate() destroys the prototype and forgets every pack edit. Render
// thread only, like the particle manager it edits.
#pragma once
#include "base/core/containers/QeArray.h"
#include "renderer/scene/particles/QePfxEmitterEditor.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnParticleEffectInstance;
class QeRnParticleEffectPrototype;
class QeRnParticleManager;

struct QePfxLiveEditSettings {
    uint32_t maxSimpleEmitters = 8;   // "Renderer.PFX.LiveEdit.maxSimpleEmitters"
    uint32_t maxAdvancedEmitters = 8; // "Renderer.PFX.LiveEdit.maxAdvancedEmitters"
    float position[3] = {};           // "Renderer.PFX.LiveEdit.positionX/Y/Z": where the prototype plays
};

// One edited effect: its prototype (a reference held on a pack's) and its emitters' editors.
class QePfxEffectEdit {
public:
    QePfxEffectEdit(QeIAllocPool& pool, QeRnParticleEffectPrototype* prototype, bool ownsCurves);
    ~QePfxEffectEdit(); // destroys the editors
    QePfxEffectEdit(const QePfxEffectEdit&) = delete;
    QePfxEffectEdit& operator=(const QePfxEffectEdit&) = delete;

    // Gives the prototype's lists their edit capacities and one editor per emitter; 12 out of memory.
    QEerrno bind(const QePfxLiveEditSettings& settings);
    int32_t setEmitterParameter(int32_t emitter, int32_t number, const QePfxValue& value);
    // False when the index is past the end, the complexity is neither kind or a list is full.
    bool createEmitter(int32_t emitter, uint32_t complexity);
    bool removeEmitter(int32_t emitter);
    QePfxEmitterEditor* editor(int32_t emitter) const;

    QeRnParticleEffectPrototype* prototype; // not owned
    uint64_t packId = 0;                    // 0 for the player's prototype

private:
    QeIAllocPool& pool;
    bool ownsCurves;
    QeArray<QePfxEmitterEditor*> editors; // from pool, in emitter order
};

class QePfxLiveEditPlayer {
public:
    QePfxLiveEditPlayer(QeIAllocPool& pool, const QePfxLiveEditSettings& settings);
    ~QePfxLiveEditPlayer(); // deactivate()
    QePfxLiveEditPlayer(const QePfxLiveEditPlayer&) = delete;
    QePfxLiveEditPlayer& operator=(const QePfxLiveEditPlayer&) = delete;

    void activate(QeRnParticleManager* manager);
    void deactivate();
    bool isActive() const { return active; }

    // The prototype.
    bool createPrototype(int32_t effectHash); // destroys the current one first
    void destroyPrototype();
    bool playPrototype(int32_t effectHash);
    // Stops (kill: also empties and counts the particles back); false without a prototype instance.
    bool stopPrototype(bool kill);
    int32_t setPrototypeEffectParameter(int32_t effectHash, int32_t number, const QePfxValue& value);
    int32_t setPrototypeEmitterParameter(int32_t effectHash, int32_t emitter, int32_t number, const QePfxValue& value);
    int32_t setPrototypeEmitterEnabled(int32_t effectHash, int32_t emitter, bool enabled);
    int32_t createPrototypeEmitter(int32_t effectHash, int32_t emitter, uint32_t complexity);
    int32_t removePrototypeEmitter(int32_t effectHash, int32_t emitter);
    QeRnParticleEffectInstance* getPrototypeInstance() const { return instance; }
    QePfxEffectEdit* getPrototypeEdit() const { return prototypeEdit; }

    // The loaded packs' effects; a pack the resources do not hold is skipped with 0.
    int32_t setEffectParameter(uint64_t packId, int32_t effectHash, int32_t number, const QePfxValue& value);
    int32_t setEmitterParameter(uint64_t packId, int32_t effectHash, int32_t emitter, int32_t number,
                                const QePfxValue& value);
    int32_t createEmitter(uint64_t packId, int32_t effectHash, int32_t emitter, uint32_t complexity);
    int32_t removeEmitter(uint64_t packId, int32_t effectHash, int32_t emitter);
    // True when the pack is held and holds the effect.
    bool isEffectAvailable(uint64_t packId, int32_t effectHash);
    // The edit of (pack, effect), made on first use; null when the effect is not in the pack.
    QePfxEffectEdit* findEffectEdit(uint64_t packId, int32_t effectHash);
    uint32_t getEffectEditCount() const { return edits.size(); }

private:
    int32_t checkPrototype(int32_t effectHash) const;
    int32_t checkPack(uint64_t packId, int32_t effectHash, QePfxEffectEdit** edit);
    // Rebuilds every instance of the manager made from `prototype` after its emitters changed.
    void refreshInstances(QeRnParticleEffectPrototype* prototype);
    void destroyEdit(QePfxEffectEdit* edit);

    QeIAllocPool& pool;
    QePfxLiveEditSettings settings;
    QeRnParticleManager* manager = nullptr; // set by activate
    QeRnParticleEffectPrototype* prototype = nullptr; // the player's own, from pool
    QePfxEffectEdit* prototypeEdit = nullptr;         // from pool
    QeRnParticleEffectInstance* instance = nullptr;   // of the manager
    int32_t prototypeHash = -1;
    QeArray<QePfxEffectEdit*> edits; // the packs' effects, from pool
    bool active = false;
};

} // namespace qevo
