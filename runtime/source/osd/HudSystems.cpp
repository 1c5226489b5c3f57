// Type records, pools and flags of the HUD's systems.
#include "osd/HudSystems.h"
#include "base/core/QeTrace.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo HudAudioSystem::typeInfo("HudAudioSystem", "HudAudioSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_hudAudioSystemPools[] = {{"UPDATE", "AUDIO_GAME"}};
const GameSubsystemPools HudAudioSystem::pools = {s_hudAudioSystemPools, 1};

const qevo::QeObjectTypeInfo* HudAudioSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno HudAudioSystem::initialise()
{
    return takePools(pools, taken);
}

void HudAudioSystem::playCue(uint32_t cue)
{
    lastCue = cue;
    ++cueCount;
    if (cue < kCues)
        ++playedCount[cue];
    qevo::qeTraceChannel("GAME", "HUD cue %u\n", cue);
}

const qevo::QeObjectTypeInfo OsdModule::typeInfo("OsdModule", "OsdModule", &GameSubsystem::typeInfo);
const GameSubsystemPools OsdModule::pools = {nullptr, 0};

const qevo::QeObjectTypeInfo* OsdModule::getType() const
{
    return &typeInfo;
}

} // namespace game
