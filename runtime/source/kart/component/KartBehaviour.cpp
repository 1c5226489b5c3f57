// Behaviour bases and the small kinds.
#include "kart/component/KartBehaviour.h"

#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

namespace game {

// Links small behaviour objects to a kart and carries out what the ghost, material and hat kinds
// do to it. The kinds keep their own state and reach the kart through the stored pointer, so
// attaching has to come before their effects show. A state change goes through apply for collision
// or switchTo for materials.
KartBehaviour::~KartBehaviour() = default;

void KartBehaviour::attach(Kart& owner)
{
    kart = &owner;
}

void KartBehaviour::update(float) {}

void KartBehaviour::reset() {}

void KartBehaviour::detach()
{
    kart = nullptr;
}

void KartBehaviour::attachAndReset(Kart& owner)
{
    // The owner is stored first because reset is virtual and may act on the kart:
    // KartStateMachine::reset ends in apply, which does nothing without one.
    kart = &owner;
    reset();
}

void KartStateMachine::update(float dt)
{
    if ((state & (kGhosted | kTimed)) != (kGhosted | kTimed))
        return;
    timer -= dt;
    if (timer <= 0.0f) {
        // Only the timer bit goes. State 3 with 0.02 s left and a step of 0.03 s becomes state 1
        // with timer 0, so the kart stays ghosted until something else clears bit 0.
        state &= ~kTimed;
        timer = 0.0f;
        apply();
    }
}

void KartStateMachine::reset()
{
    state = 0;
    timer = 0.0f;
    apply();
}

void KartStateMachine::apply()
{
    if (kart == nullptr)
        return;
    if ((state & kGhosted) != 0) {
        kart->physics.setAllCollisionGroups(kGhostCollisionGroup);
    } else if (state == 0) {
        if (kart->onTrackObject != 0) {
            kart->physics.setWheelCollisionGroup(kMoverWheelGroup);
            if (kart->owner != nullptr)
                kart->owner->setKartCameraValue(*kart, kMoverCameraValue);
        } else {
            kart->resetWheelCollision();
        }
    }
}

static const char* materialName(KartMaterialState::Material material)
{
    switch (material) {
    case KartMaterialState::kGhost:
        return "ghost";
    case KartMaterialState::kChrome:
        return "chrome";
    default:
        return "default";
    }
}

void KartMaterialState::attach(Kart& owner)
{
    kart = &owner;
    switchTo(kDefault);
}

void KartMaterialState::reset()
{
    switchTo(kDefault);
}

void KartMaterialState::switchTo(Material material)
{
    state = material;
    select(materialName(material), materialName(material));
}

void KartMaterialState::select(const char* switchName, const char* value)
{
    if (kart == nullptr)
        return;
    if (kart->modelComponent != nullptr)
        kart->modelComponent->setMaterialSwitch(switchName, value);
    for (qevo::QeModelComponent* model : kart->driverModels) {
        if (model != nullptr)
            model->setMaterialSwitch(switchName, value);
    }
}

void KartMaterialState::choose(bool ghosted, bool invincible, bool onTrackObject, float dt)
{
    // The three checks run in order on the updated state. Ghosted beats invincible, and a ghosted
    // kart on a track object ends in default, whatever the earlier checks picked.
    if (state != kGhost && ghosted && !onTrackObject)
        switchTo(kGhost);
    if (state != kChrome && invincible && !ghosted)
        switchTo(kChrome);
    if ((state != kDefault && !invincible && !ghosted) || (ghosted && onTrackObject))
        switchTo(kDefault);
    update(dt);
}

void KartCarriedHat::reset()
{
    if (carrying != 0 && hat != nullptr)
        hat->releaseFromKart();
    carrying = 0;
    hat = nullptr;
}

KartHatLink::~KartHatLink() = default;

} // namespace game
