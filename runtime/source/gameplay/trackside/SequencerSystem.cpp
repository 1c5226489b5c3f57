#include "gameplay/trackside/SequencerSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueBindings.h"
#include "gameplay/presentation/PodiumComponent.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo SequencerSystem::typeInfo("SequencerSystem", "SequencerSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "SEQUENCER"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools SequencerSystem::pools = {s_pools, 2};

SequencerSystem::SequencerSystem() = default;

SequencerSystem::~SequencerSystem()
{
    shutdown();
}

const QeObjectTypeInfo* SequencerSystem::getType() const
{
    return &typeInfo;
}

QEerrno SequencerSystem::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    if (podiums == nullptr)
        podiums = qeNewFromPool<QeArray<PodiumComponent*>>(taken[1], *taken[1]);
    return podiums != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno SequencerSystem::shutdown()
{
    qeDeleteFromPoolAndNull(taken[1], podiums);
    return QE_OK;
}

QEerrno SequencerSystem::registerPodium(PodiumComponent* podium)
{
    if (podiums == nullptr)
        return qeSetErrno(QE_EFAULT);
    return podiums->pushBack(podium);
}

void SequencerSystem::unregisterPodium(PodiumComponent* podium)
{
    if (podiums == nullptr || podiums->find(podium) < 0)
        return;
    podiums->removeValue(podium);
    if (podiums->isEmpty())
        podiums->setCapacity(0, QE_NO_MAXIMUM);
}

void SequencerSystem::lightPodiums(const QeVector4 colours[4])
{
    for (uint32_t i = 0; i < getPodiumCount(); ++i) {
        PodiumComponent* podium = (*podiums)[i];
        const int32_t place = podium->getPlatformPosition();
        podium->light(colours[place >= 1 && place <= 3 ? place - 1 : 3]);
    }
}

void SequencerSystem::hidePodiums()
{
    for (uint32_t i = 0; i < getPodiumCount(); ++i)
        (*podiums)[i]->hide();
}

SequencerMarker* SequencerSystem::readMarker(QeIAllocPool& pool, QeIXmlReader& reader)
{
    SequencerMarker values;
    QeValueBindings<8> bindings;
    bindings.add(QE_BIND_TEXT_BUFFER, "type", values.type, false, sizeof(values.type));
    bindings.add(QE_BIND_FLOAT, "time", &values.time);
    bindings.add(QE_BIND_TEXT_BUFFER, "camera", values.camera, false, sizeof(values.camera));
    bindings.add(QE_BIND_FLOAT, "length", &values.length);
    bindings.add(QE_BIND_INT, "animID", &values.animId);
    bindings.add(QE_BIND_FLOAT, "randomMin", &values.randomMin);
    bindings.add(QE_BIND_FLOAT, "randomMax", &values.randomMax);
    bindings.add(QE_BIND_INT, "relative_track_id", &values.relativeTrackId);
    uint32_t found = 0;
    if (bindings.parseEight(reader, &found) != QE_OK)
        return nullptr;
    return qeNewFromPool<SequencerMarker>(&pool, values);
}

} // namespace game
