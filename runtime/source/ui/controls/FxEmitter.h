// "FxEmitter": a particle effect of the default pack playing at its scene element's place behind
// the menus. "activate" spawns it (playing at once with "auto_start"), "stop" and "play" toggle
// it, "deactivate" and the control's release take it out of the world. It follows its element
// each frame and stops when the element is hidden. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

// Where the emitter's effect object comes from; null: nothing spawns.
struct FxEmitterServices {
    game::ParticleEffectSpawner* spawner = nullptr;
};
// The game's world-object control; 22 without the game module.
qevo::QEerrno findFxEmitterServices(FxEmitterServices* out);

class FxEmitter final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FxEmitter"
    static constexpr uint32_t kTag = qevo::qeFourCC("FXEM");
    static constexpr uint32_t kTypeBytes = 64;
    explicit FxEmitter(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~FxEmitter() override; // the effect object leaves the world
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isFocusable() const override { return false; }
    // "emitter_type" (the effect's name) and the flag "auto_start"; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate", "deactivate", "stop", "play".
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void release() override; // the effect object leaves the world
    void configure(const FxEmitterServices& given) { services = given; }
    void setEmitterType(const char* type);
    void setAutoStart(bool on) { autoStart = on; }
    bool isSpawned() const { return spawned; }
    bool isPlaying() const { return playing; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void activate();
    bool spawnAt(const qevo::QeMatrix4& world);
    void despawn();
    void start();
    void stop();

    FxEmitterServices services;
    game::ParticleEffectTable effects{nullptr}; // one slot, the default pack
    game::ParticleEffectHandle effect;
    char emitterType[kTypeBytes] = {};
    bool autoStart = false;
    bool spawned = false;
    bool playing = false;
};

} // namespace ui
