#include "gameplay/weapons/WeaponPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponCleanup.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo WeaponPowerupComponent::typeInfo("WeaponPUComp", "WeaponPowerupComponent",
                                                        &QeGameComponent::typeInfo);

const QeObjectTypeInfo* WeaponPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

WeaponPowerupComponent::~WeaponPowerupComponent() = default;

QEerrno WeaponPowerupComponent::onActivate()
{
    return system != nullptr ? system->addToPool(*this) : QE_OK;
}

QEerrno WeaponPowerupComponent::onDeactivate()
{
    if (system != nullptr)
        system->removeFromPool(*this);
    return QE_OK;
}

void WeaponPowerupComponent::setUseRequest(const PowerupUseRequest& request)
{
    useRequest = request;
    ownerPlayer = request.userIndex;
    ownerPeer = request.peer;
}

void WeaponPowerupComponent::resetState()
{
    active = 0;
    killQueued = 0;
    onReset();
}

void WeaponPowerupComponent::start()
{
    active = 1;
    killQueued = 0;
    WeaponCleanup* cleanup = system != nullptr ? system->getCleanup() : nullptr;
    if (cleanup != nullptr)
        cleanup->add(*this);
    onLaunch();
}

void WeaponPowerupComponent::kill()
{
    if (active == 0)
        return;
    onKill();
    if (system != nullptr) {
        if (WeaponCleanup* cleanup = system->getCleanup())
            cleanup->remove(*this);
        system->dropCameraFocus(*this);
    }
    active = 0;
    killQueued = 0;
}

bool WeaponPowerupComponent::isOwnedLocally() const
{
    return system == nullptr || system->isLocalPeer(ownerPeer);
}

} // namespace game
