// The time-trial list marshals.
#include "ui/controls/TimeTrialMarshals.h"

#include "ui/controls/PlayerShownName.h"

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
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/TimeTrialResults.h"
#include "gameplay/race/RaceEventMessages.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/EventListMarshals.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

// The order is the kart class index that fastestLapText passes to getEntry, so "100cc" is class 1.
// Reordering the names would show one class's laps under another.
constexpr uint32_t kClassFields[] = {qeUIHashName("50cc"), qeUIHashName("100cc"), qeUIHashName("150cc")};
// Gold is 0, silver 1 and bronze 2. The position found here indexes the trophy arrays of the track
// entry directly and is what getTrophyTimeMs receives.
constexpr uint32_t kMedalFields[] = {qeUIHashName("gold"), qeUIHashName("silver"), qeUIHashName("bronze")};
constexpr const char* kNoTime = "--:--.--";
constexpr const char* kNoTrack = "[Internal error - No trackDatabaseEntry]";
// Room for the longest fixed message written through such a buffer: "[Internal error - No Player
// Data Time Trial]" takes 44 characters and the terminator. Longer track names are cut by
// snprintf.
constexpr uint32_t kTextBytes = 64;
constexpr uint32_t kNameField = qeUIHashName("name");
constexpr uint32_t kDescription = qeUIHashName("description");
constexpr uint32_t kFlag = qeUIHashName("flag");
constexpr uint32_t kImage = qeUIHashName("image");
constexpr uint32_t kPlayerName = qeUIHashName("player_name");
constexpr uint32_t kSessionFastest = qeUIHashName("session_fastest");
// Kept in the same order as kMedalFields, because medalOf's result indexes
// TimeTrialTargets::milliseconds.
constexpr uint32_t kTargetFields[] = {qeUIHashName("gold_target"), qeUIHashName("silver_target"),
                                      qeUIHashName("bronze_target")};

// Position of the field's hash in a three-name table, or -1 when it names no medal. Callers must
// rule out -1 before they index or cast with it.
int32_t medalOf(const uint32_t (&fields)[3], uint32_t field)
{
    for (uint32_t m = 0; m < 3; ++m)
        if (fields[m] == field)
            return int32_t(m);
    return -1;
}

// The list's choice as the track list writes it: the chosen track's 32-bit collection index.
int32_t selectedTrack(qevo::QeUIDataBinding& binding)
{
    // A binding that yields no value reads as -1, which trackAt and fastestLapText both treat as
    // no track.
    const auto* track = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    return track != nullptr ? *track : -1;
}

const game::TrackDatabaseEntry* trackAt(const TimeTrialListServices& services, int32_t track)
{
    // The sign is tested before the cast below, since -1 would otherwise become index 4294967295.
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
    // Filled locally and copied out at the end, so a failed call leaves the caller's struct as it
    // was.
    TimeTrialListServices services;
    services.players = game->getPlayerSystem();
    const game::DatabasesSystem* databases = game->getDatabases();
    // A missing player system, database or UI manager doesn't fail the call. Its pointer stays
    // null and the text methods handle a null player system or store when they are asked.
    services.store = databases != nullptr ? databases->getStore() : nullptr;
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // Points into the manager's own data and isn't owned here, so the manager has to outlive every
    // marshal that holds these services.
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    *out = services;
    return qevo::QE_OK;
}

void timeTrialTimeText(uint64_t milliseconds, char* out, uint32_t capacity)
{
    // The last digit is dropped, not rounded: 83456 ms gives 8345 hundredths, hence 1 minute, 83 %
    // 60 = 23 seconds and 45 hundredths, "01:23.45". Minutes don't wrap, so 6000000 ms prints
    // "100:00.00" and needs a wider buffer than usual.
    const uint64_t hundredths = milliseconds / 10;
    std::snprintf(out, capacity, "%02u:%02u.%02u", unsigned(hundredths / 6000), unsigned(hundredths / 100 % 60),
                  unsigned(hundredths % 100));
}

void fastestLapText(const TimeTrialListServices& services, uint32_t field, int32_t track, char* out, uint32_t capacity)
{
    // Stays at class 0 when no name matches, so an unknown field still yields a lap text.
    uint32_t kartClass = 0;
    for (uint32_t c = 0; c < sizeof(kClassFields) / sizeof(kClassFields[0]); ++c)
        if (kClassFields[c] == field)
            kartClass = c;
    // The chain from player system to player to records is checked link by link, and each missing
    // link has its own message, so the screen tells which one failed.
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
    // The negative track is ruled out first because getEntry takes an unsigned index. A failed
    // lookup and a stored "no time" both end in the same placeholder.
    if (track < 0 || records->getEntry(kartClass, uint32_t(track), &best) != qevo::QE_OK ||
        best == game::TimeTrialProfileBlock::kNoTime) {
        std::snprintf(out, capacity, "%s", kNoTime);
        return;
    }
    // Bit 63 of the stored value isn't part of the time and is cleared before formatting. The
    // comparison with kNoTime above has to see the value unmasked.
    timeTrialTimeText(best & ~(uint64_t(1) << 63), out, capacity);
}

qevo::QEerrno TimeTrialFastestLapMarshal::configure(const qevo::QeUIPropertySet&)
{
    TimeTrialListServices found;
    if (findTimeTrialListServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Assigned only after the lookup succeeded, so a failed configure keeps the earlier services.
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
    // An unknown field leaves the string untouched. This comes before the track lookup, so the
    // missing-track message appears only for a medal field.
    if (medal < 0)
        return;
    const game::TrackDatabaseEntry* track = trackAt(services, selectedTrack(binding));
    if (track == nullptr) {
        out.assign(kNoTrack);
        return;
    }
    char text[16];
    // The remainders bound the width: two digits, two digits and at most three, which with
    // separators and terminator is 10 bytes of the 16.
    std::snprintf(text, sizeof(text), "%02u:%02u.%02u", unsigned(track->trophyMinutes[medal]) % 100u,
                  unsigned(track->trophySeconds[medal]) % 100u, unsigned(track->trophyMilliseconds[medal]) % 1000u);
    out.assign(text);
}

qevo::QEerrno TimeTrialTimeMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<TimeTrialTimeMarshal>(module, kName, made);
}

// ---- MarshalTimeTrial

qevo::QEerrno MarshalTimeTrial::configure(const qevo::QeUIPropertySet&)
{
    TimeTrialListServices found;
    if (findTimeTrialListServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

uint32_t MarshalTimeTrial::getItemCount(qevo::QeUIDataBinding&)
{
    // Rows count playable tracks only, so a row number is not a collection index. playableTrackAt
    // converts between the two in getObject.
    return playableTrackCount(services.data);
}

void MarshalTimeTrial::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // The text follows the bound track, not the row being read, whereas getObject works from rows.
    const game::TrackDatabaseEntry* track = trackAt(services, selectedTrack(binding));
    const int32_t medal = medalOf(kMedalFields, field);
    // Past this test a field that is neither name nor description has a medal of 0 to 2, which
    // makes the cast in the last branch below valid.
    if (field != kNameField && field != kDescription && medal < 0)
        return;
    if (track == nullptr) {
        out.assign(kNoTrack);
        return;
    }
    char text[kTextBytes];
    // The description is a key derived from the track name: a track named "harbour" gives
    // "harbour_desc".
    if (field == kNameField)
        std::snprintf(text, sizeof(text), "%s", track->getTrackName());
    else if (field == kDescription)
        std::snprintf(text, sizeof(text), "%s_desc", track->getTrackName());
    else
        timeTrialTimeText(track->getTrophyTimeMs(uint32_t(medal)), text, 16);
    out.assign(text);
}

void MarshalTimeTrial::getObject(uint32_t* out, qevo::QeUIDataBinding&, uint32_t field)
{
    // A place in the playable list, not a collection index. The flag keeps the current row, while
    // the image replaces it with the quadrant's selection if that is valid.
    int32_t place = currentRow;
    const char* prefix = "LocationFlag.";
    if (field == kImage) {
        prefix = "LocationImage.";
        // A selection that is negative or past the end of the list falls back to the current row.
        // The sign test must precede the unsigned comparison.
        if (selected[quadrant] >= 0 && uint32_t(selected[quadrant]) < playableTrackCount(services.data))
            place = selected[quadrant];
    } else if (field != kFlag) {
        return;
    }
    const game::TrackDatabaseEntry* track = trackAt(services, playableTrackAt(services.data, place));
    // Without a track the output is left unwritten, so the caller's earlier value stands.
    if (track == nullptr)
        return;
    char name[kTextBytes];
    // The object is named by the hash of prefix and override id, for example "LocationFlag."
    // followed by the id. The id is used here, not the track name that getText shows.
    std::snprintf(name, sizeof(name), "%s%s", prefix, track->getOverrideId());
    *out = qeUIHashName(name);
}

// With 5 playable tracks the flag shows for rows 0 to 4 and is hidden for -1 and 5, the rows for
// which getObject has no flag to give.
void MarshalTimeTrial::adjustVisible(qevo::QeUIDataBinding&, uint32_t field, bool* visible)
{
    *visible = field != kFlag || (currentRow >= 0 && uint32_t(currentRow) < playableTrackCount(services.data));
}

void MarshalTimeTrial::onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index)
{
    // Stores the chosen row's track in the binding, where selectedTrack reads it back for getText.
    writeBoundTrack(binding, services.data, index);
}

qevo::QEerrno MarshalTimeTrial::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<MarshalTimeTrial>(module, kName, made);
}

// ---- TimeTrialResultsMarshal

TimeTrialResultsMarshal::~TimeTrialResultsMarshal()
{
    // Both subscriptions are bound to this object, so they must be cancelled before it goes, or
    // the bus could call into a destroyed marshal.
    cancelSubscriptions();
}

qevo::QEerrno TimeTrialResultsMarshal::configure(const qevo::QeUIPropertySet&)
{
    TimeTrialServices found;
    if (findTimeTrialServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    setServices(found);
    return qevo::QE_OK;
}

void TimeTrialResultsMarshal::setServices(const TimeTrialServices& given)
{
    // Cancelling first lets the services be set repeatedly without subscribing the same members
    // twice.
    cancelSubscriptions();
    services = given;
    // A lap seen under the previous services doesn't carry over. The panel shows the placeholder
    // until the next lap message.
    sessionFastest = kNoLap;
    game::GameMessageBus* bus = game::GameMessageBus::get();
    // Without a bus the services still apply and subscribed stays false. The session time then
    // remains at kNoLap, while names and targets keep working.
    if (bus == nullptr)
        return;
    // The handlers are bound before subscribing, so the bus never holds a subscription without a
    // target.
    laps.bind<TimeTrialResultsMarshal, &TimeTrialResultsMarshal::onLap>(this);
    raceStarts.bind<TimeTrialResultsMarshal, &TimeTrialResultsMarshal::onRaceInitialise>(this);
    bus->subscribe("TIMETRIALLAP", &laps);
    bus->subscribe("RACE_FLOW_INITIALISE", &raceStarts);
    subscribed = true;
}

void TimeTrialResultsMarshal::cancelSubscriptions()
{
    // Makes the call harmless when nothing was subscribed or when it is repeated, as in
    // setServices followed by the destructor.
    if (!subscribed)
        return;
    laps.cancel();
    raceStarts.cancel();
    subscribed = false;
}

void TimeTrialResultsMarshal::onLap(const game::GameMessageHeader* record)
{
    // A record that doesn't convert to a lap message leaves the shown time unchanged.
    const game::TimeTrialLapMessage* lap = game::messageAs<game::TimeTrialLapMessage>(record);
    if (lap != nullptr)
        sessionFastest = int64_t(lap->lapTimeMs);
}

void TimeTrialResultsMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding&, uint32_t field)
{
    char text[kTextBytes];
    // Answered before the event targets are queried, so the name also shows when there is no
    // event. Without a lead player the string is left untouched.
    if (field == kPlayerName) {
        const game::Player* lead = services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
        if (lead != nullptr) {
            playerShownName(services.players, *lead, text, sizeof(text));
            out.assign(text);
        }
        return;
    }
    const int32_t medal = medalOf(kTargetFields, field);
    if (field != kSessionFastest && medal < 0)
        return;
    game::TimeTrialTargets targets;
    // Required for the session time as well: without event targets neither the lap nor the
    // placeholder is written.
    if (services.eventTargets == nullptr || !services.eventTargets(services.eventTargetsContext, &targets))
        return;
    if (field == kSessionFastest) {
        // Negative means no lap since the services were set or a race was initialised. It must be
        // caught before the unsigned cast, which would turn -1 into an enormous time.
        if (sessionFastest < 0)
            std::snprintf(text, sizeof(text), "%s", kNoTime);
        else
            timeTrialTimeText(uint64_t(sessionFastest), text, sizeof(text));
    } else {
        timeTrialTimeText(targets.milliseconds[medal], text, 16);
    }
    out.assign(text);
}

qevo::QEerrno TimeTrialResultsMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<TimeTrialResultsMarshal>(module, kName, made);
}

} // namespace ui
