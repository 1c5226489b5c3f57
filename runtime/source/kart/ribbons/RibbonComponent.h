// The ribbon component ("RibbonComponent"): a trail of the template named by its object's
// "effectName" attribute, following the object's world matrix. It owns the RibbonEffect render
// interface (made at initialise, destroyed with the component) and starts and stops it for game
// code. Update thread only.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"

namespace qevo {
class QeIAllocPool;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class RibbonEffect;

class RibbonComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RibbonComponent", parent "GameComp"
    static constexpr qevo::QEerrno kNoEffectName = qevo::QE_ENOATTR;

    RibbonComponent() : listener(*this) {}
    ~RibbonComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // the transform listener
    // Makes the effect of the "effectName" template. Without the attribute the thread's error is
    // 87 and the component has no effect, yet initialise succeeds.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override; // destroys the effect

    void start(); // nothing without an effect
    void stop();
    RibbonEffect* getEffect() const { return effect; }

private:
    class Listener : public qevo::QeITransformListener {
    public:
        explicit Listener(RibbonComponent& owner) : owner(owner) {}
        void onTransformChanged(const float* worldMatrix) override;
        RibbonComponent& owner;
    };
    void destroyEffect();

    Listener listener;
    RibbonEffect* effect = nullptr;       // from effectPool
    qevo::QeIAllocPool* effectPool = nullptr;
};

// The ribbon component of a world object; null when it has none.
RibbonComponent* ribbonComponentOf(qevo::QeWorldObjectRecord* object);

extern qevo::QeComponentFactoryOf<RibbonComponent> g_ribbonComponentFactory;

} // namespace game
