// The time-trial list marshals.
#include "ui/controls/TimeTrialMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

constexpr uint32_t kClassFields[] = {qeUIHashName("50cc"), qeUIHashName("100cc"), qeUIHashName("150cc")};
constexpr uint32_t kMedalFields[] = {qeUIHashName("gold"), qeUIHashName("silver"), qeUIHashName("bronze")};
constexpr const char* kNoTime = "--:--.--";
constexpr const char* kNoTrack = "[Internal error - No trackDatabaseEntry]";
constexpr uint32_t kTextBytes = 64;

int32_t selectedTrack(qevo::QeUIDataBinding& binding)
{
    const auto* selection = static_cast<const qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
    return selection != nullptr ? int32_t(selection->getIndex()) : -1;
}

const game::TrackDatabaseEntry* trackAt(const TimeTrialListServices& services, int32_t track)
{
    if (services.store == nullptr || track < 0)
        return nullptr;
    return static_cast<const game::TrackDatabaseEntry*>(
        services.store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(track)));
}

} // namespace

qevo::QEerrno findTimeTrialListServices(TimeTrialListServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    TimeTrialListServices services;
    services.players = game->getPlayerSystem();
    const game::DatabasesSystem* databases = game->getDatabases();
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    *out = services;
    return qevo::QE_OK;
}

void timeTrialTimeText(uint64_t milliseconds, char* out, uint32_t capacity)
{
    const uint64_t hundredths = milliseconds / 10;
    std::snprintf(out, capacity, "%02u:%02u.%02u", unsigned(hundredths / 6000), unsigned(hundredths / 100 % 60),
                  unsigned(hundredths % 100));
}

void fastestLapText(const TimeTrialListServices& services, uint32_t field, int32_t track, char* out, uint32_t capacity)
{
    uint32_t kartClass = 0;
    for (uint32_t c = 0; c < sizeof(kClassFields) / sizeof(kClassFields[0]); ++c)
        if (kClassFields[c] == field)
            kartClass = c;
    if (services.players == nullptr) {
        std::snprintf(out, capacity, "[Internal error - No player System]");
        return;
    }
    const game::Player* player = services.players->findPlayerByLocalIndex(0);
    if (player == nullptr) {
        std::snprintf(out, capacity, "[Internal error - No Player]");
        return;
    }
    const game::TimeTrialProfileBlock* records = player->getTimeTrial();
    if (records == nullptr) {
        std::snprintf(out, capacity, "[Internal error - No Player Data Time Trial]");
        return;
    }
    uint64_t best = game::TimeTrialProfileBlock::kNoTime;
    if (track < 0 || records->getEntry(kartClass, uint32_t(track), &best) != qevo::QE_OK ||
        best == game::TimeTrialProfileBlock::kNoTime) {
        std::snprintf(out, capacity, "%s", kNoTime);
        return;
    }
    timeTrialTimeText(best & ~(uint64_t(1) << 63), out, capacity);
}

qevo::QEerrno TimeTrialFastestLapMarshal::configure(const qevo::QeUIPropertySet&)
{
    TimeTrialListServices found;
    if (findTimeTrialListServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

void TimeTrialFastestLapMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    char text[kTextBytes];
    fastestLapText(services, field, selectedTrack(binding), text, sizeof(text));
    out.assign(text);
}

qevo::QEerrno TimeTrialFastestLapMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<TimeTrialFastestLapMarshal>(module, kName, made);
}

qevo::QEerrno TimeTrialTimeMarshal::configure(const qevo::QeUIPropertySet&)
{
    TimeTrialListServices found;
    if (findTimeTrialListServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

void TimeTrialTimeMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    int32_t medal = -1;
    for (uint32_t m = 0; m < sizeof(kMedalFields) / sizeof(kMedalFields[0]); ++m)
        if (kMedalFields[m] == field)
            medal = int32_t(m);
    if (medal < 0)
        return;
    const game::TrackDatabaseEntry* track = trackAt(services, selectedTrack(binding));
    if (track == nullptr) {
        out.assign(kNoTrack);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%02u:%02u.%02u", unsigned(track->trophyMinutes[medal]) % 100u,
                  unsigned(track->trophySeconds[medal]) % 100u, unsigned(track->trophyMilliseconds[medal]) % 1000u);
    out.assign(text);
}

qevo::QEerrno TimeTrialTimeMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<TimeTrialTimeMarshal>(module, kName, made);
}

} // namespace ui
