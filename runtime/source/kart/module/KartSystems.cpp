// Type records, pools and flags of the kart subsystem's systems.
#include "kart/module/KartSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo KickUpSubSystem::typeInfo("KickUpSubSystem", "KickUpSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kickUpSubSystemPools[] = {{"UPDATE", "KICKUP"}};
const GameSubsystemPools KickUpSubSystem::pools = {s_kickUpSubSystemPools, 1};

const qevo::QeObjectTypeInfo* KickUpSubSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno KickUpSubSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo KartSkidMarksSubSystem::typeInfo("KartSkidMarksSubSystem", "KartSkidMarksSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kartSkidMarksSubSystemPools[] = {{"RENDER", "ROR_ERIRERAR"}};
const GameSubsystemPools KartSkidMarksSubSystem::pools = {s_kartSkidMarksSubSystemPools, 1};

const qevo::QeObjectTypeInfo* KartSkidMarksSubSystem::getType() const
{
    return &typeInfo;
}

KartSkidMarksSubSystem::KartSkidMarksSubSystem() : trails()
{
}

qevo::QEerrno KartSkidMarksSubSystem::initialise()
{
    return takePools(pools, taken);
}

qevo::QEerrno KartSkidMarksSubSystem::update(float timeStep)
{
    for (Trail& trail : trails) {
        if (trail.active != 0)
            trail.age += timeStep;
    }
    return qevo::QE_OK;
}

void KartSkidMarksSubSystem::clearTrails()
{
    for (Trail& trail : trails)
        trail.active = 0;
}

int32_t KartSkidMarksSubSystem::allocateTrail(const void* owner, int32_t style)
{
    int32_t chosen = -1;
    for (uint32_t i = 0; i < kTrails && chosen < 0; ++i) {
        if (trails[i].active == 0)
            chosen = int32_t(i);
    }
    if (chosen < 0) {
        float oldest = 0.0f;
        for (uint32_t i = 0; i < kTrails; ++i) {
            if (trails[i].age > oldest) {
                oldest = trails[i].age;
                chosen = int32_t(i);
            }
        }
        if (chosen < 0)
            return -1;
    }
    Trail& trail = trails[chosen];
    trail.count = 0;
    trail.age = 0.0f;
    trail.owner = owner;
    trail.style = style;
    trail.active = 1;
    return chosen;
}

void KartSkidMarksSubSystem::addPoint(int32_t index, const qevo::QeVector4& position, const qevo::QeVector4&,
                                      const qevo::QeVector4& side, float sideSign)
{
    if (index < 0 || uint32_t(index) >= kTrails)
        return;
    Trail& trail = trails[index];
    if (trail.count == kTrailPoints) {
        for (uint32_t i = 1; i < kTrailPoints; ++i)
            trail.points[i - 1] = trail.points[i];
        trail.count = kTrailPoints - 1;
    }
    const TrailPoint point = {position, qevo::QeVector4{side.x * sideSign, side.y * sideSign, side.z * sideSign, 0.0f}};
    bool append = trail.count < 2;
    if (!append) {
        const qevo::QeVector4 d = qevo::qeVec4Subtract(trail.points[trail.count - 1].position,
                                                       trail.points[trail.count - 2].position);
        append = qevo::qeVec3Dot(d, d) > 0.25f;
    }
    if (append)
        trail.points[trail.count++] = point;
    else
        trail.points[trail.count - 1] = point;
}

} // namespace game
