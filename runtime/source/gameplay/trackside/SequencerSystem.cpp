#include "gameplay/trackside/SequencerSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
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

void SequencerSystem::podiumColours(int32_t teamMode, const int32_t teamOrder[3], QeVector4 out[4])
{
    static const char* const kPlaceColours[3] = {"teams.podium_colours.1st_colour", "teams.podium_colours.2nd_colour",
                                                 "teams.podium_colours.3rd_colour"};
    constexpr float kByte = 0.003921569f;
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = QeVector4{1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t place = 0; place < 3; ++place) {
        char name[48];
        if (teamMode == 0) {
            qeStringCopy(name, kPlaceColours[place], sizeof(name));
        } else if (teamMode >= 1 && teamMode <= 4 && teamOrder != nullptr && teamOrder[place] >= 0) {
            qeStringFormat(name, sizeof(name), "teams.colours.team_id_%i", int(teamOrder[place]));
        } else {
            continue;
        }
        GameValue* value = getGameValue(name);
        GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
        if (payload == nullptr || payload->getType() != GAME_VALUE_COLOUR)
            continue;
        const GameValueRgba c = static_cast<GameValueColour*>(payload)->getPacked();
        out[place] = QeVector4{float(c.r) * kByte, float(c.g) * kByte, float(c.b) * kByte, float(c.a) * kByte};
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
