// The particle effect component ("ParticleEffect"): plays one named effect of a particle pack at
// its object's world matrix through a QeRenderParticleEffect. It starts and stops on the object
// events "start" and "stop" (through the object's event component, when it has one), may start by
// itself on activation, and game code starts, stops and resets it directly. Update thread.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"

#include <cstdint>

namespace qevo {

class QeEventComponent;
class QeRenderParticleEffect;
class QeWorldObjectNode;

class QeParticleEffectComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "ParticleEffect", parent "GameComp"
    static constexpr uint32_t kAutoStart = 0x1;
    static constexpr uint32_t kAlternativeMatrix = 0x2; // post the transform as command 11

    QeParticleEffectComponent() : listener(*this) {}
    ~QeParticleEffectComponent() override;
    const QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const QeObjectTypeInfo* type) override; // the transform listener
    // 87 when the pack id or the effect name is missing, 5 for a name of another value type or
    // when the render effect cannot be made; no render effect then.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    // Handles "start" and "stop" from now on, then starts when auto-start is set.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override; // stops

    // Start: rebuilds the effect from its set-up first while that is still pending, then shows
    // it. Stop hides it (live particles run out); reset kills every live particle. Nothing
    // without a render effect.
    void start();
    void stop();
    void reset();
    void setAlternativeMatrix(bool on);

    QeRenderParticleEffect* getRenderEffect() const { return effect; }
    uint32_t flags = kAutoStart;

private:
    class Listener : public QeITransformListener {
    public:
        explicit Listener(QeParticleEffectComponent& owner) : owner(owner) {}
        void onTransformChanged(const float* worldMatrix) override;
        QeParticleEffectComponent& owner;
    };
    static void onEvent(void* self, uint32_t eventId, QeWorldObjectNode& node);

    Listener listener;
    QeEventComponent* events = nullptr;       // the object's; may be null
    QeRenderParticleEffect* effect = nullptr; // from effectPool
    QeIAllocPool* effectPool = nullptr;
};

extern QeComponentFactoryOf<QeParticleEffectComponent> g_particleEffectComponentFactory;

} // namespace qevo
