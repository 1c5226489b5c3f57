/*
 * Registers a fixed set of marshal classes with the UI module through one table that pairs each
 * class's name with its registration function. Registering walks the table in order and puts each
 * factory at the same index in the caller's array, so an index means the same marshal in the
 * table, in that array and in the name lookup. The table is constant and the code keeps no other
 * state; the factories made are left with the caller.
 */
#include "ui/controls/ScreenMarshals.h"

#include "ui/controls/BadgeMarshals.h"
#include "ui/controls/ContentPackControls.h"
#include "ui/controls/DriverSelectMarshals.h"
#include "ui/controls/EventControls.h"
#include "ui/controls/EventDefinitionControls.h"
#include "ui/controls/EventListMarshals.h"
#include "ui/controls/LeaderboardMarshals.h"
#include "ui/controls/ResultsControls.h"
#include "ui/controls/StatsControls.h"
#include "ui/controls/TimeTrialMarshals.h"
#include "ui/controls/UnlockStampControls.h"

namespace ui {

namespace {

// The signature shared by the registerClass functions in the table; the factory comes back through
// `made`.
typedef qevo::QEerrno (*MarshalRegistrar)(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

struct ScreenMarshal {
    const char* name;
    MarshalRegistrar registrar;
};

// The bound is the header's count, so a new entry needs that count raised with it. Too many
// entries do not compile, but too few would leave a null registrar that the loop calls.
const ScreenMarshal kScreenMarshals[kScreenMarshalCount] = {
    {UIResultsMarshal::kName, &UIResultsMarshal::registerClass},
    {UIMarshalDriverSelectGrid::kName, &UIMarshalDriverSelectGrid::registerClass},
    {UIMarshalDriverSelectToggles::kName, &UIMarshalDriverSelectToggles::registerClass},
    {UIEventCardMarshal::kName, &UIEventCardMarshal::registerClass},
    {UIMarshalEventList::kName, &UIMarshalEventList::registerClass},
    {EventMarshal::kName, &EventMarshal::registerClass},
    {DLCMarshal::kName, &DLCMarshal::registerClass},
    {StatsMarshal::kName, &StatsMarshal::registerClass},
    {UIMarshallUnlockStamp::kName, &UIMarshallUnlockStamp::registerClass},
    {TimeTrialFastestLapMarshal::kName, &TimeTrialFastestLapMarshal::registerClass},
    {TimeTrialTimeMarshal::kName, &TimeTrialTimeMarshal::registerClass},
    {UIMarshalLeaderboardTrack::kName, &UIMarshalLeaderboardTrack::registerClass},
    {MarshalTimeTrial::kName, &MarshalTimeTrial::registerClass},
    {TimeTrialResultsMarshal::kName, &TimeTrialResultsMarshal::registerClass},
    {UIMarshalCareerEventList::kName, &UIMarshalCareerEventList::registerClass},
    {UIMarshalPlaylistEventList::kName, &UIMarshalPlaylistEventList::registerClass},
    {UIMarshalCustomCareerEventList::kName, &UIMarshalCustomCareerEventList::registerClass},
    {MarshalEventName::kName, &MarshalEventName::registerClass},
    {MarshalTrack::kName, &MarshalTrack::registerClass},
    {BadgeMarshal::kName, &BadgeMarshal::registerClass},
    {PlayerUnlockablesMarshal::kName, &PlayerUnlockablesMarshal::registerClass},
    {DefineEventMarshal::kName, &DefineEventMarshal::registerClass},
    {UIMarshalRaceModifier::kName, &UIMarshalRaceModifier::registerClass},
};

} // namespace

void registerScreenMarshals(qevo::QeUIModule& module, qevo::QeUIMarshalFactory* (&made)[kScreenMarshalCount])
{
    for (uint32_t i = 0; i < kScreenMarshalCount; ++i) {
        // Cleared before the call, so an entry whose registrar makes nothing reads null. The
        // result code is not looked at and the loop goes on to the next marshal.
        made[i] = nullptr;
        kScreenMarshals[i].registrar(module, &made[i]);
    }
}

const char* screenMarshalName(uint32_t index)
{
    return index < kScreenMarshalCount ? kScreenMarshals[index].name : nullptr;
}

} // namespace ui
