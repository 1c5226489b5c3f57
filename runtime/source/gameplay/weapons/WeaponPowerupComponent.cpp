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

WeaponPowerupComponent::~WeaponPowerupComponent()
{
    releaseUseRequest();
}

void WeaponPowerupComponent::releaseUseRequest()
{
    if (heldRequest != nullptr)
        heldRequest->release();
    heldRequest = nullptr;
}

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

void WeaponPowerupComponent::setUseRequest(PowerupUseRequest& request)
{
    releaseUseRequest();
    if (request.allocator != nullptr) {
        heldRequest = &request;
        request.retain();
    }
    useRequest = request;
    useRequest.allocator = nullptr; // the copy is the weapon's own record, never counted
    useRequest.refCount = 0;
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
    releaseUseRequest();
}

bool WeaponPowerupComponent::isOwnedLocally() const
{
    return system == nullptr || system->isLocalPeer(ownerPeer);
}

} // namespace game
